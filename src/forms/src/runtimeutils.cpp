/*
 * Small helpers for files, waiting, text and the end of a report. The file helpers answer 1 or 0,
 * and a file system error counts as 0.
 */
#include "vt/forms/runtimeutils.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>

#include "vt/context.h"
#include "vt/forms/windows.h"
#include "vt/latin1.h"
#include "vt/messages/statusline.h"
#include "vt/ui.h"
#include "vt/xml/writer.h"

namespace vt::forms {

int QOFileExist(std::string_view file) {
  std::error_code ec;
  const auto st = std::filesystem::status(std::string(file), ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st) ? 1 : 0;
}

int QODeleteFile(std::string_view file) {
  const std::filesystem::path p{std::string(file)};
  std::error_code ec;
  const auto st = std::filesystem::symlink_status(p, ec);
  // The link itself is examined, so a dangling link can be deleted and a link to a directory is
  // not taken for a directory.
  if (ec || !std::filesystem::exists(st) || std::filesystem::is_directory(st)) return 0;
  return std::filesystem::remove(p, ec) && !ec ? 1 : 0;
}

void Sleep(double seconds) {
  // Written as a negation so that NaN returns here too; infinity has no value in clock ticks.
  if (!(seconds > 0) || !std::isfinite(seconds)) return;
  using clock = std::chrono::steady_clock;
  const auto until = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
  while (true) {
    ui::current().process_events();
    const auto now = clock::now();
    if (now >= until) return;
    // Sleeps at most 10 ms between rounds of event handling; with 3 ms left it sleeps just those.
    std::this_thread::sleep_for(std::min<clock::duration>(until - now, std::chrono::milliseconds(10)));
  }
}

std::string StrReplace(std::string_view source, std::string_view find, std::string_view replacement) {
  if (find.empty()) return std::string(source);
  return vt::replace_all(source, find, replacement);
}

int LoadAndCloseXML(WebRequestClient& client, xml::XmlWriter& writer) {
  const int rc = writer.close();
  if (rc != 0) return rc;
  client.addstring(writer.resulting_string());
  return 0;
}

void ReleaseReport() {
  if (auto tb = qotb()) tb->ClearMessageValue();
  // While a form is open, the message is cleared but the bar and the application stay.
  if (!open_forms().empty()) return;
  if (FormWindows* w = form_windows()) w->schedule_exit();
  if (auto tb = qotb()) {
    tb->HideSB();
    (void)rt().release_var("qotb");
  }
}

}  // namespace vt::forms
