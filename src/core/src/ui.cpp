#include "vt/ui.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "vt/latin1.h"

namespace vt::ui {

FontMetrics UserInterface::font_metrics(std::string_view family, double points, bool bold) const {
  // At 96 pixels per inch.  The sans-serif fonts that the named fonts resolve
  // to (DejaVu Sans, Liberation Sans) average about 0.5 em per character and
  // take about 1.17 em of line height; bold is about a tenth wider.
  (void)family;
  const double em = points * 96.0 / 72.0;
  FontMetrics m;
  m.avg_width = std::max(1.0, std::round(em * (bold ? 0.55 : 0.5)));
  m.height = std::max(1.0, std::ceil(em * 1.17));
  return m;
}

MessageBox MessageBox::from_type(std::string text, int type, std::string title, int timeout_ms) {
  MessageBox b;
  b.text = std::move(text);
  b.title = std::move(title);
  b.timeout_ms = timeout_ms;
  const int buttons = type & 0x0F;
  b.buttons = buttons <= 5 ? static_cast<Buttons>(buttons) : Buttons::Ok;
  const int icon = type & 0xF0;
  b.icon = (icon == 16 || icon == 32 || icon == 48 || icon == 64) ? static_cast<Icon>(icon) : Icon::None;
  const int def = type & 0xF00;
  b.default_button = def == 256 ? 2 : def == 512 ? 3 : 1;
  return b;
}

std::vector<Answer> MessageBox::answers() const {
  switch (buttons) {
    case Buttons::Ok: return {Answer::Ok};
    case Buttons::OkCancel: return {Answer::Ok, Answer::Cancel};
    case Buttons::AbortRetryIgnore: return {Answer::Abort, Answer::Retry, Answer::Ignore};
    case Buttons::YesNoCancel: return {Answer::Yes, Answer::No, Answer::Cancel};
    case Buttons::YesNo: return {Answer::Yes, Answer::No};
    case Buttons::RetryCancel: return {Answer::Retry, Answer::Cancel};
  }
  return {Answer::Ok};
}

Answer MessageBox::default_answer() const {
  const auto a = answers();
  const std::size_t i = static_cast<std::size_t>(default_button - 1);
  return i < a.size() ? a[i] : a.front();
}

void UserInterface::report_line(std::string_view text) {
  const std::string u = latin1_to_utf8(text) + "\n";
  std::fwrite(u.data(), 1, u.size(), stderr);
  std::fflush(stderr);
}

std::string button_text(Answer a, std::string_view language) {
  // Ok, Cancel, Abort, Retry, Ignore, Yes, No.
  struct Texts {
    const char* t[7];
  };
  static const Texts spa{{"&Aceptar", "&Cancelar", "&Anular", "&Reintentar", "&Ignorar", "&S\xed", "&No"}};
  static const Texts por{{"&OK", "&Cancelar", "&Anular", "&Repetir", "&Ignorar", "&Sim", "&N\xe3o"}};
  static const Texts ita{{"&OK", "&Annulla", "&Interrompi", "&Riprova", "I&gnora", "&S\xec", "&No"}};
  static const Texts eng{{"&OK", "&Cancel", "&Abort", "&Retry", "&Ignore", "&Yes", "&No"}};
  const Texts& texts = language == "spa" ? spa : language == "por" ? por : language == "ita" ? ita : eng;
  const int i = static_cast<int>(a) - static_cast<int>(Answer::Ok);
  return i >= 0 && i < 7 ? texts.t[i] : std::string();
}

namespace {

// Until a program installs its implementation: standard error, default buttons.
class FallbackUi : public UserInterface {
 public:
  const char* kind() const override { return "fallback"; }
  void status_message(std::string_view text) override {
    if (!text.empty()) std::fprintf(stderr, "%s\n", latin1_to_utf8(text).c_str());
  }
  void status_mode(std::string_view) override {}
  void status_visible(bool) override {}
  Answer message_box(const MessageBox& box) override {
    std::fprintf(stderr, "%s%s%s\n", latin1_to_utf8(box.title).c_str(), box.title.empty() ? "" : ": ",
                 latin1_to_utf8(box.text).c_str());
    return box.default_answer();
  }
  int wait_key(int timeout_ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0));
    return kKeyNone;
  }
};

std::unique_ptr<UserInterface>& installed() {
  static std::unique_ptr<UserInterface> ui;
  return ui;
}

}  // namespace

UserInterface& current() {
  static FallbackUi fallback;
  auto& u = installed();
  return u ? *u : static_cast<UserInterface&>(fallback);
}

std::unique_ptr<UserInterface> install(std::unique_ptr<UserInterface> ui) {
  auto prev = std::move(installed());
  installed() = std::move(ui);
  return prev;
}

void ScriptedUi::status_message(std::string_view text) {
  message = std::string(text);
  events.push_back({"message", message, {}});
}

void ScriptedUi::status_mode(std::string_view text) {
  mode = std::string(text);
  events.push_back({"mode", mode, {}});
}

void ScriptedUi::status_mode_enabled(bool enabled) { events.push_back({"mode_enabled", enabled ? "1" : "0", {}}); }

void ScriptedUi::status_visible(bool v) {
  visible = v;
  events.push_back({"visible", v ? "1" : "0", {}});
}

void ScriptedUi::status_progress(int done, int total, std::string_view text) {
  events.push_back({"progress", std::string(text), std::to_string(done) + "/" + std::to_string(total)});
}

void ScriptedUi::report_line(std::string_view text) { events.push_back({"report", std::string(text), {}}); }

void ScriptedUi::show_help(std::string_view help_file, std::string_view topic) {
  events.push_back({"help", std::string(help_file), std::string(topic)});
}

Answer ScriptedUi::message_box(const MessageBox& box) {
  boxes.push_back(box);
  events.push_back({"box", box.text, box.title});
  if (answers.empty()) return box.default_answer();
  Answer a = answers.front();
  answers.pop_front();
  return a;
}

void ScriptedUi::window_open(std::string_view name, int rows, int cols) {
  events.push_back({"open", std::string(name), std::to_string(rows) + "x" + std::to_string(cols)});
}

void ScriptedUi::window_write(std::string_view name, std::string_view line) {
  events.push_back({"write", std::string(name), std::string(line)});
}

void ScriptedUi::window_close(std::string_view name) { events.push_back({"close", std::string(name), {}}); }

int ScriptedUi::wait_key(int timeout_ms) {
  events.push_back({"wait_key", std::to_string(timeout_ms), {}});
  if (keys.empty()) return kKeyNone;
  int k = keys.front();
  keys.pop_front();
  return k;
}

void ScriptedUi::window_define(const WindowLayout& layout) {
  defined.push_back(layout);
  events.push_back({"define", layout.name, std::to_string(layout.rows) + "x" + std::to_string(layout.cols)});
}

void ScriptedUi::window_show(std::string_view name, bool v) {
  events.push_back({"show", std::string(name), v ? "1" : "0"});
}

void ScriptedUi::window_draw(std::string_view name, const Drawing& drawing) {
  drawings.emplace_back(std::string(name), drawing);
  events.push_back({"draw", std::string(name), std::to_string(drawing.strokes.size())});
}

std::vector<ScriptedUi::Event> ScriptedUi::of(std::string_view what) const {
  std::vector<Event> r;
  for (const auto& e : events)
    if (e.what == what) r.push_back(e);
  return r;
}

// ---- Common dialogs ---------------------------------------------------------

namespace {

std::string trim_blanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// "*.txt", ".txt", "txt" -> "txt"; "*" and "*.*" -> "*".
std::string bare_extension(std::string_view e) {
  std::string t = trim_blanks(e);
  if (t == "*" || t == "*.*") return "*";
  if (t.rfind("*.", 0) == 0) t.erase(0, 2);
  else if (!t.empty() && t.front() == '.') t.erase(0, 1);
  return t;
}

std::vector<std::string> split_any(std::string_view s, std::string_view seps) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (seps.find(c) != std::string_view::npos) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::vector<FileFilter> FileRequest::filters() const {
  std::vector<FileFilter> out;
  FileFilter bare;
  for (const std::string& entry : split_any(extensions, ";|")) {
    const std::size_t colon = entry.find(':');
    if (colon != std::string::npos) {
      FileFilter f;
      f.description = trim_blanks(entry.substr(0, colon));
      for (const std::string& e : split_any(entry.substr(colon + 1), ",")) {
        std::string x = bare_extension(e);
        if (!x.empty()) f.extensions.push_back(x);
      }
      if (!f.extensions.empty()) out.push_back(std::move(f));
    } else {
      for (const std::string& e : split_any(entry, ",")) {
        std::string x = bare_extension(e);
        if (!x.empty()) bare.extensions.push_back(x);
      }
    }
  }
  if (!bare.extensions.empty()) out.insert(out.begin(), std::move(bare));
  return out;
}

bool FileRequest::accepts(std::string_view file_name) const {
  const auto list = filters();
  if (list.empty()) return true;
  const std::size_t slash = file_name.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  for (const FileFilter& f : list) {
    for (const std::string& e : f.extensions) {
      if (e == "*") return true;
      if (base.size() <= e.size() || base[base.size() - e.size() - 1] != '.') continue;
      bool same = true;
      for (std::size_t i = 0; i < e.size() && same; ++i) {
        same = ascii_lower(base[base.size() - e.size() + i]) == ascii_lower(e[i]);
      }
      if (same) return true;
    }
  }
  return false;
}

std::string FontChoice::style() const {
  if (bold && italic) return "BI";
  if (bold) return "B";
  if (italic) return "I";
  return "N";
}

namespace {
template <class T>
std::optional<T> next_answer(std::deque<std::optional<T>>& q) {
  if (q.empty()) return std::nullopt;
  std::optional<T> a = std::move(q.front());
  q.pop_front();
  return a;
}
}  // namespace

std::optional<std::string> ScriptedUi::choose_file(const FileRequest& request) {
  file_requests.push_back(request);
  events.push_back({"file", request.caption, request.folder});
  return next_answer(files);
}

std::optional<std::string> ScriptedUi::choose_folder(std::string_view start, std::string_view caption) {
  events.push_back({"folder", std::string(caption), std::string(start)});
  return next_answer(folders);
}

std::optional<Rgb> ScriptedUi::choose_colour(Rgb start) {
  events.push_back({"colour", std::to_string(start.r + 256 * start.g + 65536 * start.b), {}});
  return next_answer(colours);
}

std::optional<FontChoice> ScriptedUi::choose_font(const FontChoice& start) {
  events.push_back({"font", start.family, start.style()});
  return next_answer(fonts);
}

std::optional<int> ScriptedUi::choose_item(const ChoiceRequest& request) {
  choice_requests.push_back(request);
  events.push_back({"choice", request.caption, std::to_string(request.items.size())});
  auto a = next_answer(items);
  if (a && (*a < 0 || *a >= static_cast<int>(request.items.size()))) return std::nullopt;
  return a;
}

void ScriptedUi::block_input(bool on) {
  input_blocked = on;
  events.push_back({"block_input", on ? "1" : "0", {}});
}

}  // namespace vt::ui
