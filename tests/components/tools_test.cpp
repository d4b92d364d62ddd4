/*
 * Exercises the question boxes, pop-up menus, table browser, format editor, keystroke timer, form
 * lookup by tag and twips conversion against fakes that record what they are asked. The ToolsTest
 * fixture supplies a ScriptedUi and a fresh directory set as legacy.folder, where codes_table can
 * leave a DBF for the tools to find. FakeTools takes the place of the windows, and its edit call
 * runs a callback, so a test can press F4 while the editor counts as open. Tool windows, timer
 * service and key poster are borrowed as raw pointers and must be unset before they go out of
 * scope.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_windows.h"
#include "vt/components/kelui.h"
#include "vt/components/legacy.h"
#include "vt/components/prompts.h"
#include "vt/context.h"
#include "vt/data/passthrough.h"
#include "vt/forms/form.h"
#include "vt/forms/runtime.h"
#include "vt/localtable/dbf.h"
#include "vt/localtable/table.h"
#include "vt/registry.h"
#include "vt/settings.h"
#include "vt/tempdir.h"
#include "vt/testdb.h"
#include "vt/ui.h"

namespace fs = std::filesystem;

namespace {

using vt::Value;

class ToolsTest : public ::testing::Test {
 protected:
  ToolsTest() : ui_(std::make_unique<vt::ui::ScriptedUi>()) {
    ui = static_cast<vt::ui::ScriptedUi*>(&vt::ui::current());
    static int n = 0;
    root_ = *vt::private_temp_dir() + "/tools-" + std::to_string(++n);
    fs::create_directories(root_);
    // Copied before legacy.folder is changed, otherwise the destructor would put the temporary
    // path back.
    saved_ = vt::settings();
    vt::settings().set("legacy.folder", root_);
  }
  ~ToolsTest() override {
    // Tables are closed before their directory is deleted, since an open file can block the
    // removal on Windows.
    vt::lt::session().close_all();
    vt::set_settings(saved_);
    fs::remove_all(root_);
  }
  // codigo (text), descripcion, a third field, longitud: the format codes.
  void codes_table(const std::string& file) {
    // The table is built as a cursor, written out and closed again, so that only the file remains
    // and the tool under test has to find and open it itself.
    auto& s = vt::lt::session();
    vt::lt::SelectionGuard keep;
    auto c = s.create("codes_fixture",
                      {*vt::lt::make_field("codigo", 'C', 6), *vt::lt::make_field("descrip", 'C', 20),
                       *vt::lt::make_field("otro", 'N', 3), *vt::lt::make_field("longitud", 'N', 3)},
                      s.select_free());
    ASSERT_TRUE(c.ok());
    // Append order matters: the tests pick AB as record 1 and 7 as record 2. Both codes are stored
    // as text.
    ASSERT_TRUE((*c)->append({Value("AB"), Value("Importe"), Value(0), Value(6)}).ok());
    ASSERT_TRUE((*c)->append({Value("7"), Value("Fecha"), Value(0), Value(2)}).ok());
    ASSERT_TRUE(vt::lt::write_dbf(**c, root_ + "/" + file).ok());
    ASSERT_TRUE(s.close("codes_fixture").ok());
  }
  std::vector<std::string> boxes() const {
    std::vector<std::string> b;
    for (const auto& m : ui->boxes) b.push_back(m.text);
    return b;
  }
  // Built in this order and destroyed in reverse, so the scripted UI exists before the constructor
  // body asks for the current one and is still there while the destructor body closes tables.
  vt::ContextScope scope_;
  vt::ui::UiScope ui_;
  vt::ui::ScriptedUi* ui = nullptr;
  std::string root_;
  vt::Settings saved_;
};

// The browse window and the editor, scripted.
struct FakeTools : vt::ToolWindows {
  struct Browsed {
    std::string title;
    long long rows = 0;
    std::vector<std::string> fields;
  };
  std::vector<Browsed> browsed;
  std::vector<std::string> edited, typed, prompts;
  // Called from inside edit, the one point at which a test can act while xEditFmt is still
  // running.
  std::function<void()> while_editing;
  std::optional<long long> pick_answer;
  char key_answer = 0;
  void browse(vt::lt::Cursor& t, std::string_view title) override {
    // Everything is copied out because the cursor may be closed once browse returns. A failed
    // count is recorded as -1, which no row count can equal.
    Browsed b{std::string(title), t.count().value_or(-1), {}};
    for (const auto& f : t.structure()) b.fields.push_back(f.name);
    browsed.push_back(b);
  }
  void edit(const std::string& path) override {
    edited.push_back(path);
    if (while_editing) while_editing();
  }
  void type(std::string_view text) override { typed.emplace_back(text); }
  std::optional<long long> pick(vt::lt::Cursor&) override { return pick_answer; }
  char ask_key(std::string_view prompt) override {
    prompts.emplace_back(prompt);
    return key_answer;
  }
};

// The tools member is complete before the constructor body passes its address on, and the
// destructor body clears that pointer before the member is destroyed.
struct InstalledTools {
  InstalledTools() { vt::set_tool_windows(&tools); }
  ~InstalledTools() { vt::set_tool_windows(nullptr); }
  FakeTools tools;
};

TEST_F(ToolsTest, Questions) {
  // The literal is split because B is a hexadecimal digit: written in one piece, the escape would
  // swallow it and read \xBFB. In \xBFGrabar the G ends the escape by itself.
  EXPECT_EQ(vt::askYN("\xBF"
                      "Borrar?"),
            7);  // Enter takes the default: No
  // One queued answer serves one box. The results are the Windows MessageBox numbers: 6 for Yes, 7
  // for No, 2 for Cancel.
  ui->answers.push_back(vt::ui::Answer::Yes);
  EXPECT_EQ(vt::askYN("\xBF"
                      "Borrar?"),
            6);
  ui->answers.push_back(vt::ui::Answer::Cancel);
  EXPECT_EQ(vt::askYNC("\xBFGrabar?"), 2);
  ASSERT_EQ(ui->boxes.size(), 3u);
  for (const auto& b : ui->boxes) {
    EXPECT_EQ(b.title, "Confirmaci\xF3n de usuario");
    EXPECT_EQ(b.icon, vt::ui::Icon::Question);
    EXPECT_EQ(b.default_button, 2);
  }
  EXPECT_EQ(ui->boxes[0].buttons, vt::ui::Buttons::YesNo);
  EXPECT_EQ(ui->boxes[2].buttons, vt::ui::Buttons::YesNoCancel);
  EXPECT_EQ(vt::msgnw(Value("Procesando")), 0);
  EXPECT_EQ(ui->message, "Procesando");
}

TEST_F(ToolsTest, PopUpMenusByName) {
  vt::forms::test::FakeWindows windows;
  auto& menu = vt::forms::forms_state().menu;
  std::vector<int> ran;
  menu.define_popup("ACCIONES");
  for (int b = 1; b <= 3; ++b) {
    vt::forms::MenuBar bar;
    bar.number = b;
    bar.prompt = "Opci\xF3n " + std::to_string(b);
    bar.separator = b == 2;
    bar.action = [&ran, b] { ran.push_back(b); };
    menu.define_bar("ACCIONES", bar);
  }
  windows.menu_answers.push_back(1);  // the second entry shown: bar 3 (bar 2 is a separator)
  // Found only if blanks around the name and letter case are ignored, since the popup was defined
  // as ACCIONES.
  vt::xPopUp("  acciones ");
  ASSERT_EQ(windows.menus.size(), 1u);
  EXPECT_EQ(windows.menus[0], (std::vector<std::string>{"Opci\xF3n 1", "Opci\xF3n 3"}));
  EXPECT_EQ(ran, std::vector<int>{3});
  // A menu program by name, and an unknown one.
  int programs = 0;
  vt::ScopedHandlers h("menu_clientes", [&](vt::Args&) {
    ++programs;
    return Value();
  });
  vt::xPopUp("menu_clientes");
  EXPECT_EQ(programs, 1);
  vt::xPopUp("no_existe");
  // Compares the whole list of boxes, so it also shows that the two menus found above raised none.
  EXPECT_EQ(boxes(), std::vector<std::string>{"Unknown routine: no_existe"});
}

// The cases pin the rule: an ASCII letter or underscore first, then letters, digits or
// underscores. An empty name, a blank, a dot and an accented letter are refused.
TEST_F(ToolsTest, TableNamesAreIdentifiers) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {{"clientes", true}, {"_tmp1", true},           {"C2024", true}, {"", false},        {"1abc", false},
               {"a b", false},     {"x;drop table y", false}, {"a.b", false},  {"caf\xE9", false}, {"t--", false}};
  for (const auto& c : cases) EXPECT_EQ(vt::is_table_identifier(c.name), c.ok) << c.name;

  InstalledTools installed;
  int sent = 0;
  for (const char* bad : {"clientes; drop table clientes", "x'y", "a b"}) {
    EXPECT_FALSE(vt::xbrowse(bad));
    EXPECT_FALSE(vt::xEditFmt(root_ + "/f", bad));
    sent += static_cast<int>(installed.tools.browsed.size() + installed.tools.edited.size());
  }
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(ui->boxes.size(), 6u);
}

TEST_F(ToolsTest, BrowseLocalTable) {
  codes_table("CODIGOS.DBF");
  InstalledTools installed;
  auto& s = vt::lt::session();
  s.select(5);
  // The file on disk is CODIGOS.DBF, so the lookup has to ignore case; the title keeps the name as
  // it was passed in.
  ASSERT_TRUE(vt::xbrowse("codigos"));
  ASSERT_EQ(installed.tools.browsed.size(), 1u);
  EXPECT_EQ(installed.tools.browsed[0].title, "codigos");
  EXPECT_EQ(installed.tools.browsed[0].rows, 2);
  EXPECT_EQ(installed.tools.browsed[0].fields.front(), "CODIGO");
  EXPECT_TRUE(s.aliases().empty());  // closed when the window closed
  EXPECT_EQ(s.selected(), 5);
  EXPECT_FALSE(vt::xbrowse("nada"));
  EXPECT_EQ(boxes().size(), 1u);
}

TEST_F(ToolsTest, FormatEditorPickList) {
  codes_table("codigos.dbf");
  std::ofstream(root_ + "/FACTURA.FMT") << "[AB  ] total\n";
  InstalledTools installed;
  FakeTools& t = installed.tools;
  auto& keys = vt::forms::forms_state().keys;
  keys.bind("F9", "something_of_the_program");
  const std::size_t depth = keys.depth();
  std::vector<std::string> f4_bound;
  t.pick_answer = 1;  // the record AB, length 6
  t.key_answer = 'B';
  // Presses F4 three times while the editor is open: AB, then 7, then Esc. Capturing by reference
  // works because xEditFmt calls this before it returns.
  t.while_editing = [&] {
    f4_bound.push_back(keys.find("F4") ? "F4" : "-");
    EXPECT_EQ(keys.depth(), depth + 1);  // the program's bindings are saved (and stay bound)
    EXPECT_TRUE(keys.dispatch(vt::forms::fkey(4)));
    t.pick_answer = 2;  // the numeric code 7, length 2
    t.key_answer = 's';
    EXPECT_TRUE(keys.dispatch(vt::forms::fkey(4)));
    t.pick_answer = std::nullopt;  // Esc: nothing typed, no question
    EXPECT_TRUE(keys.dispatch(vt::forms::fkey(4)));
    f4_bound.push_back(keys.find("F4") ? "F4" : "-");
  };
  // Given without extension and in lower case; the path handed to the editor must be the existing
  // FACTURA.FMT.
  ASSERT_TRUE(vt::xEditFmt(root_ + "/factura", "codigos"));
  EXPECT_EQ(t.edited, std::vector<std::string>{root_ + "/FACTURA.FMT"});
  EXPECT_EQ(t.typed, (std::vector<std::string>{"(AB  )", "[7]"}));
  EXPECT_EQ(t.prompts.size(), 2u);
  EXPECT_EQ(t.prompts[0], "Siempre o s\xF3lo papel Blanco (S|B) -> ");
  EXPECT_EQ(f4_bound, (std::vector<std::string>{"F4", "F4"}));
  // Afterwards: the bindings as they were, the table closed.
  EXPECT_EQ(keys.depth(), depth);
  EXPECT_EQ(keys.find("F4"), nullptr);
  EXPECT_NE(keys.find("F9"), nullptr);
  EXPECT_TRUE(vt::lt::session().aliases().empty());
}

// Only S, in either case, gives square brackets; the other answers tried, 0 included, give round
// ones. Text is cut or padded to the length less two: ABCDEF with 5 leaves ABC, AB with 6 becomes
// AB and two blanks. A numeric code, even one held as text like " 12", is trimmed but not cut: 7
// with length 2 still yields [7].
TEST(FormatCodes, Text) {
  struct Case {
    Value code, length;
    char answer;
    std::string text;
  } cases[] = {
      {Value("AB"), Value(6), 'B', "(AB  )"},    {Value("AB"), Value(6), 'S', "[AB  ]"},
      {Value("ABCDEF"), Value(5), 's', "[ABC]"}, {Value(7), Value(2), 'S', "[7]"},
      {Value(" 12"), Value(3), 'x', "(12)"},     {Value("AB    "), Value(4), 0, "(AB)"},
  };
  for (const auto& c : cases) EXPECT_EQ(vt::fmt_code_text(c.code, c.length, c.answer), c.text) << c.code.debug();
}

// ---- keltimer, forms by tag, twips -------------------------------------------------------

struct ManualTimer : vt::forms::Timer {
  // Nothing runs by itself: the interval and the flag are only stored, and a test fires tick by
  // hand, even on a disabled timer.
  explicit ManualTimer(std::function<void()> t) : tick(std::move(t)) {}
  void set_interval(int ms) override { interval_ = ms; }
  int interval() const override { return interval_; }
  void set_enabled(bool on) override { enabled_ = on; }
  bool enabled() const override { return enabled_; }
  std::function<void()> tick;
  int interval_ = 0;
  bool enabled_ = false;
};
struct ManualTimers : vt::forms::TimerService {
  std::unique_ptr<vt::forms::Timer> create(std::function<void()> tick) override {
    auto t = std::make_unique<ManualTimer>(std::move(tick));
    // The caller owns the timer; made keeps a borrowed pointer that is good only while the
    // keltimer holds on to it.
    made.push_back(t.get());
    return t;
  }
  std::vector<ManualTimer*> made;
};
struct Typist : vt::KeyPoster {
  void post(const std::vector<vt::forms::KeyEvent>& keys) override {
    for (const auto& k : keys) typed.push_back(k.label.empty() ? std::string(1, static_cast<char>(k.code)) : k.label);
  }
  std::vector<std::string> typed;
};

TEST_F(ToolsTest, KeystrokeTimerFiresOnce) {
  ManualTimers timers;
  Typist typist;
  vt::set_timer_service(&timers);
  vt::set_key_poster(&typist);
  vt::keltimer k;
  k.start("ab{ENTER}{ctrl+x}{F4}", 50);
  EXPECT_EQ(k.estado, 1);
  EXPECT_EQ(k.interval(), 50);
  ASSERT_EQ(timers.made.size(), 1u);
  EXPECT_TRUE(timers.made[0]->enabled());
  EXPECT_EQ(timers.made[0]->interval(), 50);
  EXPECT_TRUE(typist.typed.empty());
  timers.made[0]->tick();
  EXPECT_EQ(typist.typed, (std::vector<std::string>{"A", "B", "ENTER", "CTRL+X", "F4"}));
  EXPECT_EQ(k.estado, 0);
  EXPECT_EQ(k.interval(), 0);
  EXPECT_FALSE(timers.made[0]->enabled());
  // ManualTimer does not look at its enabled flag, so it is keltimer that must ignore this second
  // tick.
  timers.made[0]->tick();  // once only
  EXPECT_EQ(typist.typed.size(), 5u);

  k.start("x", 10);
  k.stop();
  timers.made[0]->tick();
  EXPECT_EQ(typist.typed.size(), 5u);

  // An unknown key name is caught in start, before any tick: estado stays 0 and one box names the
  // key.
  k.start("{NOSUCHKEY}", 10);  // refused, shown
  EXPECT_EQ(k.estado, 0);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_NE(boxes()[0].find("{NOSUCHKEY}"), std::string::npos);
  vt::set_key_poster(nullptr);
  vt::set_timer_service(nullptr);
}

// Names are read in any letter case, and SHIFT+TAB comes out under the label BACKTAB. Empty braces
// count as two typed characters, for which only the number of events is checked.
TEST(Keystrokes, Labels) {
  struct Case {
    std::string keys;
    std::vector<std::string> labels;  // "" for a typed character
  } cases[] = {
      {"{TAB}{BACKTAB}{ESC}", {"TAB", "BACKTAB", "ESC"}},
      {"{dnarrow}{PGDN}{home}{SHIFT+TAB}", {"DNARROW", "PGDN", "HOME", "BACKTAB"}},
      {"{ALT+C}{F12}{CTRL+F5}", {"ALT+C", "F12", "CTRL+F5"}},
      {"{}", {"", ""}},
  };
  for (const auto& c : cases) {
    auto k = vt::parse_keystrokes(c.keys);
    ASSERT_TRUE(k.ok()) << c.keys;
    ASSERT_EQ(k->size(), c.labels.size()) << c.keys;
    for (std::size_t i = 0; i < c.labels.size(); ++i)
      if (!c.labels[i].empty()) {
        EXPECT_EQ((*k)[i].label, c.labels[i]) << c.keys;
      }
  }
  EXPECT_FALSE(vt::parse_keystrokes("{F13}").ok());
  EXPECT_FALSE(vt::parse_keystrokes("{F99999999994}").ok());  // too many digits for a function key
  EXPECT_FALSE(vt::parse_keystrokes("{CTRL+}").ok());
}

TEST_F(ToolsTest, FormsByTagAndTwips) {
  // Creation order matters: where several tags match, the form made first is returned.
  vt::forms::QOForm a("A"), b("B"), c("C");
  a.Tag = "CLIENTES";
  b.Tag = "PEDIDOS:2024";
  c.Tag = "PEDIDOS:2025";
  EXPECT_EQ(vt::findFormByTag("PEDIDOS"), &b);  // as far as the text given reaches
  EXPECT_EQ(vt::findFormByTag("PEDIDOS:2025"), &c);
  // An empty text is the beginning of any tag, so the first form wins.
  EXPECT_EQ(vt::findFormByTag(""), &a);
  EXPECT_EQ(vt::findFormByTag("pedidos"), nullptr);
  EXPECT_EQ(vt::findFormByTag("PEDIDOS:2024X"), nullptr);
  b.ReleaseAll();  // released forms are not open
  EXPECT_EQ(vt::findFormByTag("PEDIDOS"), &c);

  EXPECT_DOUBLE_EQ(vt::convertPixelsToTwips(96, 0), 1440);
  vt::set_screen_dpi(120, 144);
  // An inch is 1440 twips. The second argument picks the axis: 0 uses the horizontal 120 dpi,
  // while 1 and 7 both use the vertical 144, so 72 pixels are half an inch, 720 twips.
  EXPECT_DOUBLE_EQ(vt::convertPixelsToTwips(120, 0), 1440);
  EXPECT_DOUBLE_EQ(vt::convertPixelsToTwips(72, 1), 720);
  EXPECT_DOUBLE_EQ(vt::convertPixelsToTwips(72, 7), 720);
  vt::set_screen_dpi(96, 96);
}

// The tools over the legacy connection.
class ToolsOverConnection : public vt::testdb::DbTest {};

TEST_P(ToolsOverConnection, BrowseAndFormatEditor) {
  vt::ui::UiScope scope(std::make_unique<vt::ui::ScriptedUi>());
  auto& ui = static_cast<vt::ui::ScriptedUi&>(vt::ui::current());
  const vt::Settings saved = vt::settings();
  vt::settings().set("legacy.driver", db_->odbc_driver());
  vt::settings().set("legacy.options", db_->conn_data());
  vt::settings().set("legacy.user", db_->user());
  vt::settings().set("legacy.password", db_->password());
  const int h = vt::xconnect();
  ASSERT_GT(h, 0) << vt::sql_last_error();
  ASSERT_GT(
      vt::sqlexec(h, "create table fmtcodes (codigo varchar(6), descrip varchar(20), otro integer, longitud integer)"),
      0);
  // ZZ goes in before AA, so getting AA as record 1 proves sorting by codigo rather than insertion
  // order.
  ASSERT_GT(vt::sqlexec(h, "insert into fmtcodes values ('ZZ', 'Ultimo', 0, 6)"), 0);
  ASSERT_GT(vt::sqlexec(h, "insert into fmtcodes values ('AA', 'Primero', 0, 6)"), 0);
  ASSERT_GT(vt::sqlexec(h, "create table nocodes (nombre varchar(6))"), 0);
  InstalledTools installed;
  FakeTools& t = installed.tools;

  ASSERT_TRUE(vt::xbrowse("fmtcodes"));
  ASSERT_EQ(t.browsed.size(), 1u);
  EXPECT_EQ(t.browsed[0].rows, 2);
  EXPECT_EQ(vt::sql_cursor("fmtcodes"), nullptr);  // closed afterwards

  // Codes in order of codigo: the first pick is AA.
  t.pick_answer = 1;
  t.key_answer = 'S';
  t.while_editing = [&] { EXPECT_TRUE(vt::forms::forms_state().keys.dispatch(vt::forms::fkey(4))); };
  ASSERT_TRUE(vt::xEditFmt(*vt::private_temp_dir() + "/nuevo", "fmtcodes"));
  EXPECT_EQ(t.typed, std::vector<std::string>{"[AA  ]"});

  // A table without codigo: the statement fails, nothing opens.
  const std::size_t depth = vt::forms::forms_state().keys.depth();
  EXPECT_FALSE(vt::xEditFmt(*vt::private_temp_dir() + "/nuevo", "nocodes"));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "No se pudo traer la informaci\xF3n");
  EXPECT_EQ(ui.boxes[0].title, "xEditFmt");
  EXPECT_EQ(ui.boxes[0].icon, vt::ui::Icon::Stop);
  EXPECT_EQ(t.edited.size(), 1u);
  EXPECT_EQ(vt::forms::forms_state().keys.depth(), depth);
  EXPECT_EQ(vt::forms::forms_state().keys.find("F4"), nullptr);
  vt::xdisconn();
  vt::set_settings(saved);
}

VT_TESTDB_INSTANTIATE(ToolsOverConnection);

}  // namespace
