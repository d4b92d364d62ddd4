/*
 * Offers the user prompts and table tools of the older programs: yes/no questions, popup menus, a
 * table browser and a format file editor with a pick list on F4. The two table tools check the
 * table name, need an installed ToolWindows, and get their rows through open_for_tool, from a
 * table file or over the legacy connection. An Area closes what was opened for the tool. The
 * editor publishes its window and cursor through current_edit(), which is where the F4 handler
 * finds them.
 */
#include "vt/components/prompts.h"

#include <filesystem>
#include <memory>

#include "vt/components/legacy.h"
#include "vt/components/legacypaths.h"
#include "vt/components/treeview.h"
#include "vt/context.h"
#include "vt/data/passthrough.h"
#include "vt/forms/menu.h"
#include "vt/forms/runtime.h"
#include "vt/forms/windows.h"
#include "vt/latin1.h"
#include "vt/localtable/table.h"
#include "vt/log.h"
#include "vt/messages/messages.h"
#include "vt/numfmt.h"
#include "vt/registry.h"
#include "vt/ui.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kConfirm = "Confirmaci\xF3n de usuario";
constexpr std::string_view kPickHandler = "xEditFmt.picklist";
constexpr std::string_view kPickPrompt = "Siempre o s\xF3lo papel Blanco (S|B) -> ";

ToolWindows*& installed_tools() {
  static ToolWindows* w = nullptr;
  return w;
}

int ask(std::string_view message, ui::Buttons buttons) {
  ui::MessageBox b;
  b.text = std::string(message);
  b.title = std::string(kConfirm);
  b.buttons = buttons;
  b.icon = ui::Icon::Question;
  b.default_button = 2;
  return static_cast<int>(ui::current().message_box(b));
}

// Answers -1 when the variable is missing or not a number.
int legacy_handle() {
  auto v = rt().get_var("xhandler");
  return v && v->is_number() ? static_cast<int>(v->number()) : -1;
}

// A work area opened for a tool, closed when this goes.
struct Area {
  // Zero means nothing to close. open_for_tool fills it only after a successful open, so a failed
  // open leaves it at 0.
  int area = 0;
  ~Area() {
    if (area > 0)
      if (auto c = lt::session().close(area); !c) log::warn("tools: " + c.error().message);
  }
};

// Opens the table for a tool: the open table again, the table file of the
// legacy folder, or the statement's rows over the legacy connection.
Result<lt::Cursor*> open_for_tool(const std::string& table, const std::string& sql, Area& owned) {
  lt::Session& s = lt::session();
  if (isdbf()) {
    const int area = s.select_free();
    // A placeholder: both branches below assign c or return.
    Result<lt::Cursor*> c = Error{0, ""};
    if (lt::Cursor* open = s.cursor(table)) {
      // Opening the table a second time in its own area keeps the tool's order and position apart
      // from those of the cursor already open. In area 7 the alias is XB7.
      c = s.open_again(open->table(), "XB" + std::to_string(area), area);
    } else {
      auto path = find_nocase(legacy_folder(), table + ".dbf");
      if (!path) return Error{1, "No existe la tabla " + table};
      c = s.open_dbf(*path, "XB" + std::to_string(area), lt::OpenMode::ReadOnly, area);
    }
    if (!c) return c.error();
    owned.area = (*c)->area();
    // The first tag, when there is one, sets the order in which the rows appear. The sql argument
    // plays no part in this table file branch.
    if (!(*c)->tags().empty()) (void)(*c)->set_order((*c)->tags().front().name);
    (void)(*c)->go_top();
    return *c;
  }
  if (sqlexec(legacy_handle(), sql, table) < 0) return Error{2, sql_last_error()};
  lt::Cursor* c = sql_cursor(table);
  if (!c) return Error{2, "no rows came back"};
  owned.area = c->area();
  (void)c->go_top();
  return c;
}

// The edit in progress (one at a time: the editor is modal).
struct Edit {
  ToolWindows* windows = nullptr;
  lt::Cursor* table = nullptr;
};
Edit*& current_edit() {
  static Edit* e = nullptr;
  return e;
}

// Runs as the F4 handler during w->edit. It picks a row, asks for a letter, and types the code
// built from the row's first and fourth fields into the editor. Outside an edit it does nothing.
void pick_list() {
  Edit* e = current_edit();
  if (!e || !e->table) return;
  auto& keys = forms::forms_state().keys;
  (void)keys.unbind("F4");
  if (auto rec = e->windows->pick(*e->table)) {
    const char answer = e->windows->ask_key(kPickPrompt);
    if (e->table->go(*rec)) {
      const auto& r = e->table->record();
      if (r.size() >= 4) e->windows->type(fmt_code_text(r[0], r[3], answer));
      else log::warn("xEditFmt: the table has fewer than four fields");
    }
  }
  keys.bind("F4", kPickHandler);
}

}  // namespace

int askYN(std::string_view message) { return ask(message, ui::Buttons::YesNo); }
int askYNC(std::string_view message) { return ask(message, ui::Buttons::YesNoCancel); }

int msgnw(const Value& text) {
  qo_msgw(text);
  return 0;
}

// A name that matches a defined popup shows that menu; any other name is called as a handler.
void xPopUp(std::string_view menu) {
  const std::string name = alltrim(menu);
  auto& sm = forms::forms_state().menu;
  if (const forms::MenuPopup* p = sm.popup(name)) {
    forms::FormWindows* w = forms::form_windows();
    if (!w) {
      qo_errmw(Value("No hay interfaz de ventanas para mostrar el men\xFA " + name));
      return;
    }
    std::vector<std::string> entries;
    // Runs parallel to entries, because skipped bars make list positions differ from bar numbers.
    // With bars 1, 2 (a separator) and 3, the choice at position 1 is bar 3.
    std::vector<int> bars;
    for (const auto& b : p->bars)
      if (!b.separator && b.enabled) {
        entries.push_back(b.prompt);
        bars.push_back(b.number);
      }
    const int chosen = w->popup_menu(entries);
    if (chosen >= 0 && chosen < static_cast<int>(bars.size()))
      (void)sm.choose(name, bars[static_cast<std::size_t>(chosen)]);
    return;
  }
  Args args;
  auto r = handlers().call(name, args);
  if (!r) qo_errmw(Value(r.error().message));
}

// The tools join the name into SQL text and a file name, so only ASCII letters, digits and
// underscores pass, with no leading digit and at most 128 characters. For example, "_a1" passes
// while "1a" and "a b" do not.
bool is_table_identifier(std::string_view n) {
  if (n.empty() || n.size() > 128) return false;
  auto ascii_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!ascii_letter(n[0]) && n[0] != '_') return false;
  for (char c : n)
    if (!ascii_letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
  return true;
}

// The pointer is stored as is and not deleted here, so the object must stay alive while it is
// installed; null uninstalls it.
void set_tool_windows(ToolWindows* w) { installed_tools() = w; }
ToolWindows* tool_windows() { return installed_tools(); }

bool xbrowse(std::string_view table) {
  const std::string name = alltrim(table);
  if (!is_table_identifier(name)) {
    qo_errmw(Value("xbrowse: nombre de tabla no v\xE1lido: " + log::quote(name)));
    return false;
  }
  ToolWindows* w = tool_windows();
  if (!w) {
    qo_errmw(Value("xbrowse: no hay ventana para mostrar " + name));
    return false;
  }
  // Declared before the Area so that it is destroyed after it, once the tool's area has been
  // closed.
  lt::SelectionGuard keep;
  Area owned;
  auto c = open_for_tool(name, "select * from " + name, owned);
  if (!c) {
    qo_errmw(Value("xbrowse: " + c.error().message));
    return false;
  }
  w->browse(**c, name);
  return true;
}

bool xEditFmt(std::string_view format, std::string_view table) {
  const std::string name = alltrim(table);
  if (!is_table_identifier(name)) {
    qo_errmw(Value("xEditFmt: nombre de tabla no v\xE1lido: " + log::quote(name)));
    return false;
  }
  ToolWindows* w = tool_windows();
  if (!w) {
    qo_errmw(Value("xEditFmt: no hay editor"));
    return false;
  }
  // The format file, found whatever its letter case when it exists.
  std::string path = alltrim(format) + ".fmt";
  {
    // An absolute path is searched from "/" with its leading slash removed, any other from the
    // current folder. If nothing matches, the editor receives the path as typed.
    auto found =
        !path.empty() && path[0] == '/' ? find_nocase("/", path.substr(1), false) : find_nocase(".", path, false);
    if (found) path = *found;
  }
  auto& keys = forms::forms_state().keys;
  // From here on, each way out must unbind F4 and pop the keys, as both the failure branch and the
  // normal end do.
  keys.push();
  ScopedHandlers handler(kPickHandler, [](Args&) {
    pick_list();
    return Value();
  });
  keys.bind("F4", kPickHandler);
  lt::SelectionGuard keep;
  Area owned;
  lt::Cursor* cursor = nullptr;
  if (lt::Cursor* open = lt::session().cursor(name); open && isdbf()) {
    // A table file already open is used directly. The Area stays at 0, so the caller's cursor is
    // not closed at the end.
    cursor = open;
    if (!open->tags().empty()) (void)open->set_order(open->tags().front().name);
  } else {
    auto c = open_for_tool(name, "select * from " + name + " order by codigo", owned);
    if (!c) {
      log::warn("xEditFmt: " + c.error().message);
      (void)ui::current().message_box(ui::MessageBox::from_type("No se pudo traer la informaci\xF3n", 16, "xEditFmt"));
      (void)keys.unbind("F4");
      (void)keys.pop();
      return false;
    }
    cursor = *c;
  }
  Edit edit{w, cursor};
  // Points at a local variable, so it must be set back to null before this function returns.
  current_edit() = &edit;
  w->edit(path);
  current_edit() = nullptr;
  (void)keys.unbind("F4");
  (void)keys.pop();
  return true;
}

// Builds the bracketed code, with square brackets for S or s and round ones for any other answer.
// A length of 4 or more counts the brackets: code "AB" with length 5 and answer S gives "[AB ]".
// Shorter lengths take the code as a number without padding, so 7 with length 3 and answer B gives
// "(7)".
std::string fmt_code_text(const Value& code, const Value& length, char answer) {
  const double len = length.is_number() ? length.number() : literal_number(length.text());
  const bool always = answer == 'S' || answer == 's';
  const std::string open = always ? "[" : "(", close = always ? "]" : ")";
  if (len >= 4) {
    const std::string text = code.is_text() ? code.text() : value_as_text(code);
    return open + padr(text, static_cast<std::size_t>(len - 2)) + close;
  }
  const double n = code.is_number() ? code.number() : literal_number(code.text());
  return open + format_plain(n) + close;
}

}  // namespace vt
