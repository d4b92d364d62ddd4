/*
 * Shows the common dialogs and copies files for generated programs, turning their loosely typed
 * values into requests and the answers back into values. File, folder, colour, font and printer
 * choices go to the current user interface, while the calculator and calendar go to the forms
 * library's dialog service, with the dialog object placed in the shared forms state while it is
 * shown. The functions end in finish, which stores the status and returns it, so the two cannot
 * differ. Copying shows no dialog; a failure is logged with its reason.
 */
#include "vt/dialogs/qocomdlg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "vt/components/rawprint.h"
#include "vt/context.h"
#include "vt/forms/calendar.h"
#include "vt/forms/host.h"
#include "vt/forms/runtime.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/ui.h"

namespace vt::dialogs {
namespace {

std::string text_of(const Value& v) { return v.is_text() ? v.text() : std::string(); }

int finish(Value& status, int s) {
  status = Value(s);
  return s;
}

// A file dialog's answer into the by-reference argument.
int file_answer(Value& file, Value& status, const std::optional<std::string>& chosen) {
  // The argument is overwritten even when the user cancels, so its former value is lost. A chosen
  // but empty name counts as cancelled, which keeps status 0 and empty text together.
  file = Value(chosen ? *chosen : std::string());
  return finish(status, chosen && !chosen->empty() ? 1 : 0);
}

std::string number_text(double d) {
  char buf[32];
  // Whole numbers are written without a decimal point or exponent, 12 as "12"; others take the
  // short form, 10.5 as "10.5". The 1e15 limit keeps the first form well within the buffer.
  if (d == std::floor(d) && std::fabs(d) < 1e15) std::snprintf(buf, sizeof buf, "%.0f", d);
  else std::snprintf(buf, sizeof buf, "%g", d);
  return buf;
}

bool write_all(int fd, const char* p, std::size_t n) {
  // A write may take only part of the data, so the loop goes on from where it stopped. An
  // interrupted call is repeated; a result of 0 counts as failure, since it would otherwise loop
  // without end.
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Copies source to target through a temporary file beside the target.
bool copy_whole(const std::string& source, std::string target, std::string* why) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (source.empty() || target.empty()) {
    *why = "no file named";
    return false;
  }
  // With the folder "/tmp/out" as target, "/home/x.txt" is copied to "/tmp/out/x.txt". An error
  // while looking counts as not being a folder.
  if (fs::is_directory(target, ec)) target = (fs::path(target) / fs::path(source).filename()).string();
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *why = "cannot read " + source + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // Asks about the open descriptor, not the path, so the file checked is the one that is read. A
  // folder can be opened for reading and is turned away here, as are devices and pipes.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    *why = source + " is not a file";
    return false;
  }
  // The temporary file must be in the target's own folder because rename cannot cross file
  // systems. A bare name such as "x.txt" has no parent and uses the current folder.
  const fs::path dir = fs::path(target).parent_path().empty() ? fs::path(".") : fs::path(target).parent_path();
  std::random_device rd;
  std::string tmp;
  int out = -1;
  for (int attempt = 0; attempt < 16 && out < 0; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".vtcopy-%08x", static_cast<unsigned>(rd()));
    tmp = (dir / (fs::path(target).filename().string() + suffix)).string();
    // O_EXCL makes the call fail if the name exists, even as a link, so no other file is
    // overwritten. Only that case is tried again with a new suffix, up to 16 names in all; another
    // error ends the loop. The new file asks for the source's permission bits, which the umask may
    // reduce.
    out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    ::close(in);
    *why = "cannot write in " + dir.string() + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  std::string buf(1 << 16, '\0');
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = "reading " + source + " failed: " + std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!write_all(out, buf.data(), static_cast<std::size_t>(n))) {
      *why = "writing " + target + " failed: " + std::strerror(errno);
      ok = false;
      break;
    }
  }
  ::close(in);
  // The data is forced to disk before the rename, so that after a crash the target's name does not
  // stand for a file whose contents were never written.
  if (ok && ::fsync(out) != 0) {
    *why = "writing " + target + " failed: " + std::strerror(errno);
    ok = false;
  }
  // The descriptor is closed in every case, but its error counts only when nothing failed before,
  // so that the first reason is the one reported.
  if (::close(out) != 0 && ok) {
    *why = "writing " + target + " failed: " + std::strerror(errno);
    ok = false;
  }
  if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) {
    *why = "cannot replace " + target + ": " + std::strerror(errno);
    ok = false;
  }
  // After any failure the partial copy is removed, and an existing target keeps its old contents
  // because only the rename replaces it.
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

int QOCALC(Value& value, Value& status) {
  forms::DialogService* d = forms::dialog_service();
  if (!d) {
    log::warn("dialogs: no calculator dialog in this user interface");
    return finish(status, 0);
  }
  auto& st = forms::forms_state();
  auto calc = std::make_shared<forms::QOCalculator>(value.is_number() ? value.number() : 0.0);
  // The forms state holds the calculator while it is shown. The local pointer keeps it alive until
  // the answer has been read, after which the shared one is cleared.
  st.qoocalculator = calc;
  calc->qocalcobj.showcalc(d);
  const forms::CalculatorAnswer a = calc->answer();
  st.qoocalculator.reset();
  if (!a.valid) return finish(status, 0);
  // Cancelling has already returned with the value untouched. A result equal to the number passed
  // in leaves the argument as it was too.
  if (!value.is_number() || value.number() != a.result) value = Value(a.result);
  return finish(status, 1);
}

int QOCALENDAR(Value& date, const Value& top, const Value& left, Value& status) {
  forms::DialogService* d = forms::dialog_service();
  if (!d) {
    log::warn("dialogs: no calendar dialog in this user interface");
    return finish(status, 0);
  }
  auto& st = forms::forms_state();
  const int t = top.is_number() ? static_cast<int>(top.number()) : 0;
  const int l = left.is_number() ? static_cast<int>(left.number()) : 0;
  auto cal = std::make_shared<forms::QoCalendar>(t, l, date.is_date() ? date.date() : Date());
  st.qoocalendar = cal;
  d->calendar(*cal);
  const forms::CalendarAnswer a = cal->answer();
  st.qoocalendar.reset();
  // Takes the dialog's date whatever the status is. Only when there is no dialog service does the
  // argument stay unchanged.
  date = Value(a.date);
  return finish(status, a.error == 1 ? 1 : 0);
}

int QOCOPYFILE(const Value& source, const Value& target, Value& status) {
  std::string why;
  if (!copy_whole(text_of(source), text_of(target), &why)) {
    log::warn("dialogs: copying " + text_of(source) + " to " + text_of(target) + " failed: " + why);
    return finish(status, 0);
  }
  return finish(status, 1);
}

int QOSELCOLOR(Value& colour, const Value& default_colour, Value& status) {
  long long start = default_colour.is_number() ? static_cast<long long>(default_colour.number()) : 0;
  // A default outside 0 to 0xFFFFFF starts the dialog at black. Otherwise the low byte is red, the
  // next green and the third blue: 33023 is 255 + 256 * 128 and gives red 255, green 128, blue 0.
  if (start < 0 || start > 0xFFFFFF) start = 0;
  const ui::Rgb rgb{static_cast<int>(start & 0xFF), static_cast<int>((start >> 8) & 0xFF),
                    static_cast<int>((start >> 16) & 0xFF)};
  auto chosen = ui::current().choose_colour(rgb);
  if (!chosen) {
    colour = Value(-1);
    return finish(status, 0);
  }
  colour = Value(static_cast<double>(colour_number(chosen->r, chosen->g, chosen->b)));
  return finish(status, 1);
}

int QONEWFILE(Value& file, const Value& folder, const Value& default_name, const Value& extensions,
              const Value& caption, Value& status) {
  ui::FileRequest r;
  r.kind = ui::FileRequest::Kind::New;
  r.folder = text_of(folder);
  r.name = text_of(default_name);
  r.extensions = text_of(extensions);
  r.caption = text_of(caption);
  r.button_type = 1;
  return file_answer(file, status, ui::current().choose_file(r));
}

int QOSELDIR(Value& folder, const Value& default_folder, const Value& caption, Value& status) {
  auto chosen = ui::current().choose_folder(text_of(default_folder), text_of(caption));
  return file_answer(folder, status, chosen);
}

int QOSELFILE(Value& file, const Value& folder, const Value& extensions, const Value& caption,
              const Value& button_caption, const Value& button_type, Value& status) {
  ui::FileRequest r;
  r.kind = ui::FileRequest::Kind::Open;
  r.folder = text_of(folder);
  r.extensions = text_of(extensions);
  r.caption = text_of(caption);
  r.button = text_of(button_caption);
  r.button_type = button_type.is_number() ? static_cast<int>(button_type.number()) : 0;
  return file_answer(file, status, ui::current().choose_file(r));
}

int QOSELPICT(Value& file, const Value& folder, const Value& extensions, const Value& caption,
              const Value& button_caption, Value& status) {
  ui::FileRequest r;
  r.kind = ui::FileRequest::Kind::Picture;
  r.folder = text_of(folder);
  r.extensions = text_of(extensions);
  r.caption = text_of(caption);
  r.button = text_of(button_caption);
  return file_answer(file, status, ui::current().choose_file(r));
}

int QOSELFONT(Value& name, Value& size, Value& style, Value& status) {
  ui::FontChoice start;
  start.family = alltrim(text_of(name));
  if (start.family.empty()) start.family = rt().qo_font;
  start.size = rt().qo_sfont;
  // The size may come as text or as a number. Text that is no number reads as 0, and a size of 0
  // or less keeps the run time's default.
  if (size.is_text() && std::atof(size.text().c_str()) > 0) start.size = std::atof(size.text().c_str());
  else if (size.is_number() && size.number() > 0) start.size = size.number();
  const std::string st = upper(text_of(style));
  // The two letters are looked for separately and in either case, so "bi" gives bold and italic;
  // "N" or empty text gives neither.
  start.bold = st.find('B') != std::string::npos;
  start.italic = st.find('I') != std::string::npos;

  auto chosen = ui::current().choose_font(start);
  // The dialog's answer as the run time gives it: name,size,style.
  const std::string answer =
      chosen && !chosen->family.empty() ? chosen->family + "," + number_text(chosen->size) + "," + chosen->style() : "";
  // For "Sans,12,BI" the commas are at 4 and 7, giving "Sans", "12" and "BI". A cancelled dialog
  // leaves the answer empty, no comma is found, and the three parts are empty.
  const std::size_t c1 = answer.find(',');
  const std::size_t c2 = c1 == std::string::npos ? std::string::npos : answer.find(',', c1 + 1);
  const std::string n = answer.substr(0, c1);
  const std::string s = c1 == std::string::npos ? "" : answer.substr(c1 + 1, c2 - c1 - 1);
  const std::string y = c2 == std::string::npos ? "" : answer.substr(c2 + 1);
  // Arguments that are not text keep their value, so a size passed as a number is used as the
  // start but not updated. After a cancel, those passed as text become empty.
  if (name.is_text()) name = Value(n);
  if (size.is_text()) size = Value(s);
  if (style.is_text()) style = Value(y);
  return finish(status, n.empty() ? 0 : 1);
}

int QOSELPRN(Value& printer, Value& status) {
  ui::ChoiceRequest r;
  r.caption = "Impresora";
  r.items = printer_names();
  const std::string wanted = alltrim(text_of(printer));
  std::string selected = wanted;
  // The default printer is looked up only when the caller names none.
  if (selected.empty()) {
    auto d = default_printer();
    if (d) selected = *d;
  }
  for (std::size_t i = 0; i < r.items.size(); ++i) {
    // Letter case is ignored in the comparison. If the wanted printer is not in the list, the
    // request keeps its initial selection.
    if (iequals(r.items[i], selected)) r.current = static_cast<int>(i);
  }
  // The dialog is shown even without printers, with this text as the explanation.
  if (r.items.empty()) r.prompt = "No hay impresoras disponibles.";
  auto chosen = ui::current().choose_item(r);
  if (!chosen) {
    printer = Value(std::string());
    return finish(status, 0);
  }
  // Hands back the name as the list spells it, which may differ in letter case from the one passed
  // in.
  printer = Value(r.items[static_cast<std::size_t>(*chosen)]);
  return finish(status, 1);
}

}  // namespace vt::dialogs
