/*
 * Sends printed text either straight to a queue or into a spool file that becomes one job later.
 * xPrint closes the open spool and may start another, lpr appends to the open spool or else prints
 * at once on the default queue, and xxprint asks for a queue and bypasses the spool. The open
 * spool and the last job id live in one object held by a runtime variable and reached through
 * state(). Failed printing is logged, shown to the user and reported as false.
 */
#include "vt/components/printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "vt/components/rawprint.h"
#include "vt/context.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/settings.h"
#include "vt/ui.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStateVar = "_vt_printed_text";

class PrintState : public Object {
 public:
  std::string class_name() const override { return "PrintedText"; }
  std::optional<SpoolTarget> spool;
  int last_job = 0;
};

// The reference is valid while the runtime variable holds the object. A missing variable, or one
// holding another kind of object, gets a fresh state with no spool and job 0.
PrintState& state() {
  auto v = rt().get_var(kStateVar);
  if (v)
    if (auto s = v->object_as<PrintState>()) return *s;
  auto s = std::make_shared<PrintState>();
  (void)rt().set_var(kStateVar, Value(ObjectRef(s)));
  return *s;
}

void show_failure(const std::string& text) {
  log::warn("print: " + text);
  (void)ui::current().message_box(ui::MessageBox::from_type(text, 16, "KEL"));
}

std::string spool_folder() {
  if (auto s = settings().get("print.spool_folder"); s && !s->empty()) return *s;
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is passed over; with /data the folder is /data/veltrana/spool.
  if (data && *data == '/') return std::string(data) + "/veltrana/spool";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/veltrana/spool";
}

// A new spool file (mkstemp, 0600) for the printer; its path, or "" after a
// failure (shown).
std::string new_spool() {
  const std::string folder = spool_folder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  std::string tmpl = folder + "/print-XXXXXX";
  // mkstemp writes the final name into tmpl, so tmpl is the path to return. A folder that could
  // not be created also surfaces here, as a failed mkstemp.
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    show_failure("No se pudo crear el archivo de impresi\xF3n en " + folder + ": " + std::strerror(errno));
    return {};
  }
  ::close(fd);
  return tmpl;
}

bool append(const std::string& path, std::string_view bytes) {
  // Without O_CREAT a spool file that has vanished is an error instead of a new file, and
  // O_NOFOLLOW refuses a symbolic link in its place.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool ok = true;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    // write may take fewer bytes than asked: if 6 of 10 go out, the next round sends the other 4.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ::close(fd) == 0 && ok;
}

// Sends the open spool and forgets it; the file is deleted once the
// scheduler took it, kept (and the failure shown) otherwise.
bool finish_spool() {
  PrintState& s = state();
  if (!s.spool) return true;
  const SpoolTarget t = *s.spool;
  // Forgotten before sending, so a failed job is not tried again by the next xPrint; t keeps the
  // path and printer for the rest.
  s.spool.reset();
  std::error_code ec;
  // A spool nobody wrote to is dropped without a job. If the size cannot be read, the code goes on
  // to print_raw_file, which reports an unreadable file.
  if (fs::file_size(t.path, ec) == 0 && !ec) {
    fs::remove(t.path, ec);
    return true;
  }
  auto job = print_raw_file(t.printer, t.path, "Veltrana");
  if (!job) {
    show_failure("No se pudo imprimir en " + t.printer + ": " + job.error().message + "\nLo impreso queda en " +
                 t.path);
    return false;
  }
  s.last_job = *job;
  fs::remove(t.path, ec);
  return true;
}

}  // namespace

std::optional<SpoolTarget> current_spool() { return state().spool; }
int last_print_job() { return state().last_job; }

bool lpr(std::string_view text) {
  PrintState& s = state();
  if (s.spool) {
    if (append(s.spool->path, text)) return true;
    show_failure("No se pudo escribir en " + s.spool->path + ": " + std::strerror(errno));
    return false;
  }
  // The empty queue name makes send_job pick the default printer.
  auto job = print_raw("", text, "Veltrana");
  if (!job) {
    show_failure("No se pudo imprimir: " + job.error().message);
    return false;
  }
  s.last_job = *job;
  return true;
}

std::optional<std::string> choose_printer(std::string_view caption) {
  ui::ChoiceRequest r;
  r.caption = std::string(caption);
  r.items = printer_names();
  if (r.items.empty()) {
    show_failure("No hay impresoras disponibles.");
    return std::nullopt;
  }
  if (auto d = default_printer())
    for (std::size_t i = 0; i < r.items.size(); ++i)
      if (iequals(r.items[i], *d)) r.current = static_cast<int>(i);
  auto chosen = ui::current().choose_item(r);
  if (!chosen || *chosen < 0 || *chosen >= static_cast<int>(r.items.size())) return std::nullopt;
  return r.items[static_cast<std::size_t>(*chosen)];
}

bool xxprint(std::string_view text) {
  auto printer = choose_printer();
  if (!printer) return false;
  auto job = print_raw(*printer, text, "Veltrana");
  if (!job) {
    show_failure("No se pudo imprimir en " + *printer + ": " + job.error().message);
    return false;
  }
  state().last_job = *job;
  return true;
}

// The result tells whether the previous spool went out, even when a new one is opened; a new spool
// that cannot be created gives false. An empty name just ends spooling.
bool xPrint(std::string_view printer) {
  const std::string name = alltrim(printer);
  // Whatever comes next, a spool already open goes to its printer first.
  const bool sent = finish_spool();
  if (name.empty()) return sent;
  auto queue = find_printer(name);
  if (!queue) {
    log::info("print: no printer named " + name + "; printed text goes to the default printer");
    return sent;
  }
  const std::string path = new_spool();
  if (path.empty()) return false;
  state().spool = SpoolTarget{path, *queue};
  return sent;
}

}  // namespace vt
