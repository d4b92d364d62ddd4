#include "vt/dialogs/qoshellf.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "vt/components/rawprint.h"
#include "vt/kernel/files.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/process.h"
#include "vt/settings.h"
#include "vt/ui.h"

namespace vt::dialogs {
namespace {

std::string text_of(const Value& v) { return v.is_text() ? alltrim(v.text()) : std::string(); }

void tell(const std::string& text) {
  log::warn("shell: " + text);
  (void)ui::current().message_box(ui::MessageBox::from_type(text, 48, "KEL"));
}

bool exists(const std::string& p, bool* is_dir = nullptr) {
  struct stat st {};
  if (p.empty() || ::stat(p.c_str(), &st) != 0) return false;
  if (is_dir) *is_dir = S_ISDIR(st.st_mode);
  return true;
}

std::string absolute(const std::string& p) {
  std::error_code ec;
  auto a = std::filesystem::absolute(p, ec);
  return ec ? p : a.lexically_normal().string();
}

// "scheme:" at the start, as addresses have (a one-letter scheme is a drive).
std::string scheme_of(std::string_view s) {
  const std::size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon < 2) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = s[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
  }
  return lower(s.substr(0, colon));
}

bool sound_address(std::string_view s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 32 || u == 127) return false;
  }
  return true;
}

std::vector<std::string> opener() { return split_command_line(settings().get_or("shell.opener", "xdg-open")); }

// What the opener is given for a file or address; "" (after telling the
// user) when nothing is to be opened.
std::string target_for(const std::string& name, bool* missing) {
  *missing = false;
  if (name.empty()) {
    tell("No se indic\xF3 ning\xFAn archivo.");
    *missing = true;
    return {};
  }
  if (exists(name)) return absolute(name);
  const std::string scheme = scheme_of(name);
  if (!scheme.empty()) {
    if ((scheme == "http" || scheme == "https" || scheme == "mailto") && sound_address(name)) return name;
    tell("No se abren direcciones de este tipo: " + name);
    return {};
  }
  *missing = true;
  return {};
}

bool start_opener(const std::string& target) {
  auto argv = opener();
  if (argv.empty()) {
    tell("No hay un programa para abrir documentos (valor shell.opener).");
    return false;
  }
  argv.push_back(target);
  auto pid = start_detached(argv);
  if (!pid) {
    tell("No se pudo abrir " + target + " con " + argv.front() + ": " + pid.error().message);
    return false;
  }
  return true;
}

struct GFree {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};

std::string content_type(const std::string& path) {
  std::unique_ptr<GFile, GFree> f(g_file_new_for_path(path.c_str()));
  GError* err = nullptr;
  std::unique_ptr<GFileInfo, GFree> info(
      g_file_query_info(f.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, &err));
  if (err) g_error_free(err);
  if (!info) return {};
  const char* t = g_file_info_get_content_type(info.get());
  return t ? t : "";
}

// The argument vector of an application's command line for one file: the
// Exec line's words with %f, %F, %u, %U standing for the file (appended
// when the line names none), the other field codes dropped.
std::vector<std::string> app_argv(GAppInfo* app, const std::string& file) {
  std::vector<std::string> out;
  const char* line = g_app_info_get_commandline(app);
  if (!line) return out;
  gint argc = 0;
  gchar** words = nullptr;
  if (!g_shell_parse_argv(line, &argc, &words, nullptr)) return out;
  bool placed = false;
  for (gint i = 0; i < argc; ++i) {
    std::string w = words[i];
    if (w == "%f" || w == "%F" || w == "%u" || w == "%U") {
      out.push_back(file);
      placed = true;
      continue;
    }
    std::string clean;
    for (std::size_t k = 0; k < w.size(); ++k) {
      if (w[k] == '%' && k + 1 < w.size()) {
        if (w[k + 1] == '%') clean += '%';
        ++k;
        continue;
      }
      clean += w[k];
    }
    if (!clean.empty()) out.push_back(clean);
  }
  g_strfreev(words);
  if (!out.empty() && !placed) out.push_back(file);
  return out;
}

}  // namespace

std::string default_application(const std::string& path) {
  const std::string type = content_type(path);
  if (type.empty()) return {};
  std::unique_ptr<GAppInfo, GFree> app(g_app_info_get_default_for_type(type.c_str(), FALSE));
  if (!app) return {};
  const char* id = g_app_info_get_id(app.get());
  return id ? id : g_app_info_get_name(app.get());
}

bool QODCLSHL() {
  auto argv = opener();
  if (argv.empty()) return false;
  auto p = find_program(argv.front());
  if (!p) log::warn("shell: the opener " + log::quote(argv.front()) + " cannot be found");
  return static_cast<bool>(p);
}

int ExploreFolder(const Value& folder, const Value& window) {
  (void)window;
  const std::string f = text_of(folder);
  bool dir = false;
  if (!exists(f, &dir) || !dir) {
    tell("No existe la carpeta " + f);
    return 0;
  }
  return start_opener(absolute(f)) ? 1 : 0;
}

int OpenDocument(const Value& file) {
  const std::string name = text_of(file);
  bool missing = false;
  const std::string target = target_for(name, &missing);
  if (target.empty()) {
    if (missing && !name.empty()) tell("No existe el archivo " + name);
    return 0;
  }
  return start_opener(target) ? 1 : 0;
}

int Shell(const Value& file, const Value& modal, const Value& window) {
  (void)window;
  const bool wait = (modal.is_number() && modal.number() == 1) || (modal.is_logical() && modal.logical());
  if (wait) {
    (void)QOShellModal(file);
    return 0;
  }
  const std::string name = text_of(file);
  bool missing = false;
  const std::string target = target_for(name, &missing);
  if (target.empty()) {
    if (missing) log::info("shell: " + log::quote(name) + " does not exist");
    return 1;
  }
  return start_opener(target) ? 0 : 1;
}

int PrintDocument(const Value& file, const Value& window) {
  (void)window;
  const std::string name = text_of(file);
  bool dir = false;
  if (!exists(name, &dir) || dir) {
    tell("No existe el archivo " + name);
    return 0;
  }
  const std::string path = absolute(name);
  auto job = print_file("", path, std::filesystem::path(path).filename().string());
  if (!job) {
    tell("No se pudo imprimir " + name + ": " + job.error().message);
    return 0;
  }
  return *job;
}

int QOShellModal(const Value& command_line) {
  const std::string line = text_of(command_line);
  std::vector<std::string> argv;
  if (exists(line)) argv.push_back(absolute(line));
  else argv = split_command_line(line);
  if (argv.empty()) {
    tell("No se indic\xF3 ning\xFAn programa.");
    return -1;
  }
  ProcessOptions o;
  o.input = ProcessOptions::Input::Null;
  auto child = start_process(argv, o);
  if (!child) {
    tell("No se pudo ejecutar " + argv.front() + ": " + child.error().message);
    return -1;
  }
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Result<ProcessResult> result = Error{-1, "not waited"};
  std::thread waiter([&] {
    auto r = child->wait();
    std::lock_guard<std::mutex> lock(mu);
    result = std::move(r);
    done = true;
    cv.notify_one();
  });
  ui::UserInterface& u = ui::current();
  u.block_input(true);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mu);
      if (cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return done; })) break;
    }
    u.process_events();
  }
  waiter.join();
  u.block_input(false);
  u.process_events();
  if (!result) {
    log::warn("shell: waiting for " + log::quote(argv.front()) + " failed: " + result.error().message);
    return -1;
  }
  return result->status();
}

std::string long2str(double n) {
  const auto v = static_cast<std::uint32_t>(static_cast<std::int64_t>(n));
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

double str2long(std::string_view bytes) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i)
    v |= std::uint32_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return static_cast<double>(static_cast<std::int32_t>(v));
}

int ShellDoc(const Value& file) {
  const std::string name = text_of(file);
  bool dir = false;
  if (!exists(name, &dir) || dir) {
    tell("No existe el archivo " + name);
    return 0;
  }
  const std::string path = absolute(name);
  if (!default_application(path).empty()) return start_opener(path) ? 1 : 0;

  // No program is associated with the type: Open With.
  const std::string type = content_type(path);
  GList* apps = type.empty() ? nullptr : g_app_info_get_all_for_type(type.c_str());
  if (!apps) apps = g_app_info_get_all();
  std::vector<GAppInfo*> list;
  ui::ChoiceRequest r;
  r.caption = "Abrir con";
  r.prompt = std::filesystem::path(path).filename().string();
  for (GList* l = apps; l; l = l->next) {
    auto* a = static_cast<GAppInfo*>(l->data);
    if (!g_app_info_should_show(a) || !g_app_info_get_commandline(a)) continue;
    list.push_back(a);
    r.items.push_back(utf8_to_latin1_lossy(g_app_info_get_name(a)));
  }
  int started = 0;
  if (r.items.empty()) {
    tell("Ning\xFAn programa puede abrir " + r.prompt);
  } else if (auto chosen = ui::current().choose_item(r)) {
    auto argv = app_argv(list[static_cast<std::size_t>(*chosen)], path);
    if (argv.empty()) {
      tell("El programa elegido no se puede iniciar.");
    } else if (auto pid = start_detached(argv); !pid) {
      tell("No se pudo abrir " + r.prompt + " con " + argv.front() + ": " + pid.error().message);
    } else {
      started = 1;
    }
  }
  g_list_free_full(apps, g_object_unref);
  return started;
}

}  // namespace vt::dialogs
