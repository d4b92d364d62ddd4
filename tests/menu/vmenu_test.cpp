// The main menu over menu tables written by an independent writer
// (python3-dbf): the tree AddItem1 builds, cycles and repeats, the images,
// starting programs through the registry of programs, the keys, and the
// shutdown that closes every form through its close request.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fake_windows.h"
#include "fixture.h"
#include "vt/context.h"
#include "vt/forms/frmtoolbar.h"
#include "vt/forms/programs.h"
#include "vt/forms/runtime.h"
#include "vt/lifecycle.h"
#include "vt/menu/fxutil.h"
#include "vt/menu/vmenu.h"
#include "vt/messages/errtrap.h"
#include "vt/messages/statusline.h"
#include "vt/tempdir.h"

namespace vt::menu {
namespace {

namespace fs = std::filesystem;
using forms::test::FakeWindows;
using forms::test::FormsTest;

// Drives the main menu through scripted windows. write_table puts a menu table on disk, QOMainForm
// builds its tree from it, and FakeWindows supplies the hosts whose keys, answers and loop
// counters the tests use and check. The tables come from python3-dbf, so the reader is not tested
// against a writer of its own family. This check looks for the interpreter first and then takes
// the exit status of a trial import; tests on the MainMenu fixture skip when it fails, while the
// two that need no table still run.
bool have_writer() {
  return access("/usr/bin/python3", X_OK) == 0 && std::system("/usr/bin/python3 -c 'import dbf' 2>/dev/null") == 0;
}

// May be called again and again: create_directories accepts a folder that exists. write_table
// relies on getting the same path from each call. EXPECT is used since ASSERT cannot stand in a
// function that returns a value.
std::string folder() {
  auto d = private_temp_dir();
  EXPECT_TRUE(d.ok());
  std::string p = d.value() + "/menus";
  fs::create_directories(p);
  return p;
}

// Writes the table with python3-dbf; `records` holds lines "group|type|title|member".
std::string write_table(const std::string& name, const std::string& ext, const std::string& records) {
  const std::string out = folder() + "/" + name + ext;
  const std::string in = folder() + "/" + name + ".txt";
  // The unnamed stream closes at the end of the statement, so the text is complete before the
  // command below reads it.
  std::ofstream(in, std::ios::binary) << records;
  // The script's path is a string literal joined at compile time. Paths go to the shell without
  // quotes, so names given to write_table must be plain words.
  const std::string cmd = "/usr/bin/python3 " VT_MENU_TABLE_SCRIPT " " + out + " < " + in + " 2>" + in + ".err";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  // Returned without the extension: the menu has to find .DBM or .dbm itself.
  return folder() + "/" + name;
}

// The shipped shape of a menu: the root, two submenus, programs.
const char* const kMenu =
    "_MAIN|MN|MENU MANAGER|MENU\n"
    "MENU|MN|Ventas|MVENTAS\n"
    "MVENTAS||Documentos|TCW50100\n"
    "MVENTAS||Listado de ventas|RVENTAS\n"
    "MVENTAS|MN|Consultas|MCONSUL\n"
    "MCONSUL||Saldos|PSALDOS\n"
    "MENU||Exportar|QO_EXPOW\n"
    "-MENU||Borrado|TBORRADO\n"
    "MENU||Importar|qo_intew\n"
    "MENU||Ayuda|HAYUDA\n"
    "MENU||Panel|WPANEL\n"
    "MENU||Sin programa|NOEXISTE\n";

class MainMenu : public FormsTest {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so the tests need no check of their own.
    if (!have_writer()) GTEST_SKIP() << "python3-dbf with Debian's /usr/bin/python3 is needed";
  }
  // Opens the menu over the table in a scripted window.
  std::unique_ptr<forms::FormHost> open(QOMainForm& f) {
    auto h = w_.make_host(f);
    // A form whose table could not be read is released already and must not be shown. The caller
    // keeps the returned host for as long as it uses the form.
    if (!f.released()) h->show();
    return h;
  }
  // Dereferenced without a check, so the form must have got its host from open() first.
  forms::test::ShownHost& host(QOMainForm& f) { return *w_.host_of(f); }
  FakeWindows w_;
};

struct NodeRow {
  int depth;
  const char* text;
  int image, expanded;
  bool submenu;
  const char* parent;
  const char* value;
  bool operator==(const NodeRow&) const = default;
};

// The rows point into the strings of the tree's nodes and copy nothing, so they hold only while
// the tree stays as it is.
std::vector<NodeRow> rows_of(const QOTViewc& t) {
  std::vector<NodeRow> out;
  for (const TreeMenuNode& n : t.nodes())
    out.push_back({n.depth, n.text.c_str(), n.image, n.expanded_image, n.submenu, n.parent.c_str(), n.value.c_str()});
  return out;
}

// Texts are compared with STREQ, because the defaulted operator== of NodeRow would compare the
// pointers and not the characters.
void expect_rows(const QOTViewc& t, const std::vector<NodeRow>& want) {
  const auto got = rows_of(t);
  // Stops before the loop could index past the shorter list. It leaves this function only; the
  // calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].depth, want[i].depth);
    EXPECT_STREQ(got[i].text, want[i].text);
    EXPECT_EQ(got[i].image, want[i].image);
    EXPECT_EQ(got[i].expanded, want[i].expanded);
    EXPECT_EQ(got[i].submenu, want[i].submenu);
    EXPECT_STREQ(got[i].parent, want[i].parent);
    EXPECT_STREQ(got[i].value, want[i].value);
  }
}

TEST_F(MainMenu, TreeBuiltFromTheTableInEitherLetterCase) {
  for (const char* ext : {".DBM", ".dbm"}) {
    SCOPED_TRACE(ext);
    // Each pass has its own file name, "menuup" or "menulow", so the second cannot find the table
    // of the first.
    const std::string file = write_table(std::string("menu") + (ext[1] == 'D' ? "up" : "low"), ext, kMenu);
    QOMainForm f("MAINMENU", file);
    auto h = open(f);
    ASSERT_FALSE(f.released());
    EXPECT_EQ(f.tree().title(), "Menu Principal");
    // Twelve records give ten rows: the _MAIN record supplies the title and the one in group
    // "-MENU" is reached from nowhere. A submenu's entries come right after it, one level deeper.
    // "Sin programa" is listed although no such program exists, as that matters only when it is
    // chosen.
    expect_rows(f.tree(), {
                              {0, "Ventas", 6, 5, true, "", "MVENTAS"},
                              {1, "Documentos", 0, 0, false, "MVENTAS", "TCW50100"},
                              {1, "Listado de ventas", 1, 1, false, "MVENTAS", "RVENTAS"},
                              {1, "Consultas", 6, 5, true, "MVENTAS", "MCONSUL"},
                              {2, "Saldos", 2, 2, false, "MCONSUL", "PSALDOS"},
                              {0, "Exportar", 8, 8, false, "", "QO_EXPOW"},
                              {0, "Importar", 7, 7, false, "", "qo_intew"},
                              {0, "Ayuda", 4, 4, false, "", "HAYUDA"},
                              {0, "Panel", 3, 3, false, "", "WPANEL"},
                              {0, "Sin programa", 8, 8, false, "", "NOEXISTE"},
                          });
    EXPECT_TRUE(f.problems().empty());
    EXPECT_EQ(f.Caption, rt().qo_mnu_tit);
    EXPECT_EQ(host(f).top_, QOMainForm::kTop);
    EXPECT_EQ(host(f).left_, QOMainForm::kLeft);
    EXPECT_FALSE(forms::forms_state().menu.on());  // the system menu bar hides
    // The qualified call goes past the menu's own ReleaseAll, which would close every form and
    // shut down, and releases just this form.
    f.QOForm::ReleaseAll();
  }
}

TEST_F(MainMenu, TitleByTheMessageLanguage) {
  const std::string file = write_table("lang", ".DBM", kMenu);
  struct Row {
    const char* msgl;
    const char* title;
  } rows[] = {
      {"spa", "Menu Principal"}, {"por", "Menu Principal"}, {"ita", "Menu principale"}, {"eng", "MENU MANAGER"}};
  for (const Row& r : rows) {
    // Set before the form is made, since the title is settled while the menu is built. Only "eng"
    // shows the table's own MENU MANAGER here.
    rt().qo_msgl = r.msgl;
    QOMainForm f("MAINMENU", file);
    auto h = open(f);
    EXPECT_EQ(f.tree().title(), r.title) << r.msgl;
    f.QOForm::ReleaseAll();
  }
}

TEST_F(MainMenu, DateOrderOnlyFromAKnownWord) {
  const std::string file = write_table("dates", ".DBM", kMenu);
  struct Row {
    const char* word;
    DateFormat want;
  } rows[] = {{"GERMAN", DateFormat::German},
              {" ansi ", DateFormat::Ansi},
              {"GERMANY", DateFormat::Ansi},
              {"", DateFormat::Ansi}};
  // " ansi " shows that blanks and letter case do not count. "GERMANY" shows that the whole word
  // must match: taken by its first letters it would give German.
  for (const Row& r : rows) {
    rt().qo_global_date = r.word;
    QOMainForm f("MAINMENU", file);
    auto h = open(f);
    EXPECT_EQ(rt().set.date_format, r.want) << r.word;
    f.QOForm::ReleaseAll();
  }
}

TEST(MenuImages, ByTheMembersFirstLetter) {
  struct Row {
    const char* member;
    int image, expanded;
  } rows[] = {{"MVENTAS", 6, 5}, {"WPANEL", 3, 3}, {"TCW1", 0, 0},     {"RLISTADO", 1, 1},
              {"PSALDO", 2, 2},  {"HAYUDA", 4, 4}, {"QO_EXPOW", 8, 8}, {"qo_intew", 7, 7},
              {"INDICES", 8, 8}, {"qolred", 8, 8}, {"xotro", 8, 8},    {"", 8, 8}};
  // The first letter is not enough for the Q names: "qo_intew" gets 7 while "QO_EXPOW" and
  // "qolred" get 8. Unknown letters and an empty member fall back to 8, and only the M member has
  // a different image when expanded.
  for (const Row& r : rows) {
    const MenuImages i = images_for(r.member);
    EXPECT_EQ(i.image, r.image) << r.member;
    EXPECT_EQ(i.expanded, r.expanded) << r.member;
  }
}

TEST_F(MainMenu, LoopsAndRepeatsAreBuiltOnceAndReported) {
  const std::string file = write_table("loops", ".DBM",
                                       "_MAIN|MN|Principal|MENU\n"
                                       "MENU|MN|Uno|MUNO\n"
                                       "MUNO|MN|Uno otra vez|MUNO\n"  // holds itself
                                       "MUNO|MN|Dos|MDOS\n"
                                       "MDOS|MN|Vuelta a uno|MUNO\n"  // a chain back to MUNO
                                       "MDOS||Programa|PPROG\n"
                                       "MENU||Programa repetido|PPROG\n"  // the same program twice
                                       "MENU|MN|Dos de nuevo|MDOS\n");    // a submenu twice
  QOMainForm f("MAINMENU", file);
  auto h = open(f);
  ASSERT_FALSE(f.released());
  // MUNO is placed once; its entry for itself and the one under MDOS that leads back to it are
  // dropped, as is the second MDOS. PPROG stays in both places, because a program holds no entries
  // and cannot make a loop.
  expect_rows(f.tree(), {
                            {0, "Uno", 6, 5, true, "", "MUNO"},
                            {1, "Dos", 6, 5, true, "MUNO", "MDOS"},
                            {2, "Programa", 2, 2, false, "MDOS", "PPROG"},
                            {0, "Programa repetido", 2, 2, false, "", "PPROG"},
                        });
  // Three submenu entries are missing from the tree but two problems are listed, so this number is
  // not a count of dropped entries.
  EXPECT_EQ(f.problems().size(), 2u);
  // Shown to the user once, with every entry left out.
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_NE(ui_->boxes[0].text.find("MUNO se contiene a s\xED mismo"), std::string::npos);
  f.QOForm::ReleaseAll();
}

TEST_F(MainMenu, RootWithoutEntriesShowsOnlyTheTitle) {
  // No record belongs to group NADIE, and nothing leads to group OTRO, so the tree has no rows
  // although the table has a second record.
  const std::string file = write_table("empty", ".DBM", "_MAIN|MN|Solo el titulo|NADIE\nOTRO||Suelto|PX\n");
  QOMainForm f("MAINMENU", file);
  auto h = open(f);
  // The title stands as written in the table, unlike MENU MANAGER, which the first test sees
  // replaced.
  EXPECT_EQ(f.tree().title(), "Solo el titulo");
  EXPECT_TRUE(f.tree().nodes().empty());
  f.QOForm::ReleaseAll();
}

TEST_F(MainMenu, FocusHidesTheBarsAndAPaintDrawsTheTreeAgain) {
  const std::string file = write_table("focus", ".DBM", kMenu);
  QOMainForm f("MAINMENU", file);
  auto h = open(f);
  auto status = qotb_create();
  auto toolbar = std::make_shared<forms::QOFrmToolBar>();
  struct Row {
    const char* what;
    ObjectRef held;
  } rows[] = {
      {"a form toolbar", toolbar},
      {"nothing", nullptr},
      {"another object", std::make_shared<QOTViewc>()},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Both bars are shown again in each pass, since the pass before may have hidden them.
    status->ShowSB();
    toolbar->Show();
    forms::forms_state().qo_frmtbar = r.held;
    f.window_activated();
    EXPECT_FALSE(status->visible());
    // The toolbar is hidden only when qo_frmtbar holds that very toolbar. With nothing or an
    // object of another class there, it stays visible and the activation must still work.
    EXPECT_EQ(toolbar->visible(), r.held != toolbar);
    EXPECT_FALSE(forms::forms_state().menu.on());
  }
  // The forms state is shared, so the reference is dropped before the test ends.
  forms::forms_state().qo_frmtbar.reset();
  int drawn = 0;
  auto before = f.tree().on_change;
  // Wraps the handler already there and still calls it, so the window goes on being told of
  // changes.
  f.tree().on_change = [&] {
    ++drawn;
    if (before) before();
  };
  f.Paint();
  EXPECT_EQ(drawn, 1);
  // The wrapper captures local variables that are destroyed before the form, so the old handler is
  // put back.
  f.tree().on_change = before;
  f.QOForm::ReleaseAll();
}

TEST_F(MainMenu, ATableThatCannotBeReadIsShownAndNothingOpens) {
  struct Row {
    const char* name;
    std::string file;
    const char* says;
  } rows[] = {
      {"missing", folder() + "/nothere", "No se encuentra"},
      {"not a table", "", "no se puede leer"},
  };
  {
    std::ofstream(folder() + "/basura.DBM") << "this is not a table file at all, just text";
    // Filled in once the file exists. Like the other paths it has no extension, so the menu finds
    // basura.DBM and fails on its content, not on its absence.
    rows[1].file = folder() + "/basura";
  }
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Cleared in each pass, so that the count below is of this row's boxes alone.
    ui_->boxes.clear();
    QOMainForm f("MAINMENU", r.file);
    auto h = open(f);
    EXPECT_TRUE(f.released());
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_NE(ui_->boxes[0].text.find(r.says), std::string::npos) << ui_->boxes[0].text;
  }
}

// A document form of the application: it asks before unsaved changes go.
class DocForm : public forms::QOForm {
 public:
  // One level with one text box is the least a form needs here for unsaved changes. Setting the
  // box's qo_field_saved to false makes the form count as changed.
  explicit DocForm(std::string name = "CWDOC") : QOForm(std::move(name), "PCWDOC") {
    DefineLevel(1, 0);
    qo_top_level = 1;
    box = &add<forms::CQOTextBox>("txtdato");
    box->qo_level = 1;
  }
  bool AfterAllLevels(int level) override {
    // The result is the answer to the close request: false keeps the form open. The text is cut
    // after \xBF because the D of "Descarta" is a hex digit and would join the escape.
    return CanExitRec(level,
                      "\xBF"
                      "Descarta los cambios?",
                      false);
  }
  forms::CQOTextBox* box = nullptr;
};

TEST_F(MainMenu, ChosenMembersRunAsRegisteredPrograms) {
  const std::string file = write_table("run", ".DBM", kMenu);
  rt().qo_curr_main = "MAINMENU";
  int opened = 0;
  DocForm* doc = nullptr;
  // Declared after opened and doc, which the handler below captures by reference, so it is
  // destroyed before them.
  ScopedHandlers progs(forms::programs());
  progs.add("TCW50100", [&](Args&) {
    ++opened;
    // open_form takes the form over and returns a plain pointer, which may be null; the cast holds
    // because the form was made right here.
    doc = static_cast<DocForm*>(forms::open_form(std::make_unique<DocForm>()));
    return Value();
  });
  QOMainForm f("MAINMENU", file);
  auto h = open(f);
  // Down to "Documentos" inside the submenu, by the keyboard.
  auto& mh = host(f);
  ASSERT_EQ(mh.focus, f.qotviewobject);
  EXPECT_TRUE(mh.key(forms::make_key(forms::key::Right)));  // opens Ventas
  EXPECT_TRUE(mh.key(forms::make_key(forms::key::Down)));
  // The tree starts on its first row, Ventas. Right opens it and Down moves to its first entry,
  // whose member is TCW50100.
  EXPECT_EQ(f.tree().current(), "TCW50100");
  EXPECT_TRUE(mh.key(forms::make_key(forms::key::Enter)));
  EXPECT_EQ(opened, 1);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(w_.made.back(), "CWDOC");
  EXPECT_TRUE(w_.host_of(*doc)->shown);
  // Releasing the program's form does not end the menu's loop.
  doc->ReleaseAll();
  EXPECT_EQ(w_.loops_cleared, 0);
  // Released forms stay owned until idle runs, so doc may be read up to here and not after.
  w_.idle();
  EXPECT_TRUE(forms::forms_state().owned.empty());
  // An unknown member is refused with a message; nothing opens.
  f.tree().Choose("NOEXISTE");
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text, forms::unknown_program_message("NOEXISTE"));
  EXPECT_FALSE(f.released());
  f.QOForm::ReleaseAll();
}

TEST_F(MainMenu, UpgradeMembersCloseTheMenuAfterRunning) {
  const std::string file = write_table("upg", ".DBM", "_MAIN|MN|M|MENU\nMENU||Actualizar|QO_UPGRW\nMENU||Otro|PX\n");
  ScopedHandlers progs(forms::programs());
  int ran = 0;
  progs.add("QO_UPGRW", [&](Args&) {
    ++ran;
    return Value();
  });
  progs.add("PX", [&](Args&) {
    ++ran;
    return Value();
  });
  QOMainForm f("MAINMENU", file);
  auto h = open(f);
  // The ordinary program is chosen first, as the upgrade one takes the menu away with it.
  f.tree().Choose("PX");
  EXPECT_FALSE(f.released());
  f.tree().Choose("QO_UPGRW");
  EXPECT_EQ(ran, 2);
  EXPECT_TRUE(f.released());
  EXPECT_TRUE(w_.exit_scheduled);
}

// Esc on the menu closes every form through its close request: a document
// with unsaved changes asks, and a No keeps everything open.
TEST_F(MainMenu, ClosingTheMenuAsksEveryFormAndARefusalKeepsItOpen) {
  const std::string file = write_table("close", ".DBM", kMenu);
  // Installed so that the test can see whether the shutdown takes it away: it must outlast a
  // refused close and be gone after a completed one.
  install_error_trap();
  on_shutdown("QODestroyAll", [] {});
  QOMainForm f("MAINMENU", file);
  auto h = open(f);
  auto* doc = static_cast<DocForm*>(forms::open_form(std::make_unique<DocForm>("CWDOC1")));
  auto* clean = static_cast<DocForm*>(forms::open_form(std::make_unique<DocForm>("CWDOC2")));
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(clean, nullptr);
  doc->box->qo_field_saved = false;  // the user changed it
  // Brings the menu back as the active window after the two documents were opened over it.
  f.window_activated();
  auto& mh = host(f);

  mh.answers.clear();
  // The answer is queued before the key, because the question is asked and answered while the key
  // is handled.
  w_.host_of(*doc)->answers.push_back(ui::Answer::No);
  // True means that the key was handled, not that the menu closed: here the close is refused.
  EXPECT_TRUE(mh.key(forms::make_key(forms::key::Esc)));
  ASSERT_EQ(w_.host_of(*doc)->questions.size(), 1u);
  EXPECT_EQ(w_.host_of(*doc)->questions[0].text,
            "\xBF"
            "Descarta los cambios?");
  // A single No undoes the whole shutdown: no exit is scheduled and no loop is ended.
  EXPECT_FALSE(doc->released());
  EXPECT_FALSE(f.released());
  EXPECT_FALSE(w_.exit_scheduled);
  EXPECT_EQ(w_.loops_cleared, 0);
  EXPECT_TRUE(error_trap_installed());

  // The refusal is not remembered: the next Esc asks the document again, and a fresh answer is
  // needed.
  w_.host_of(*doc)->answers.push_back(ui::Answer::Yes);
  EXPECT_TRUE(mh.key(forms::make_key(forms::key::Esc)));
  EXPECT_TRUE(doc->released());
  EXPECT_TRUE(clean->released());
  EXPECT_TRUE(f.released());
  EXPECT_TRUE(w_.exit_scheduled);
  EXPECT_GE(w_.loops_cleared, 1);
  EXPECT_FALSE(error_trap_installed());
  EXPECT_TRUE(forms::forms_state().menu.is_default());
  // The released forms are dropped here, so doc and clean must not be used below.
  w_.idle();
  EXPECT_TRUE(forms::open_forms().empty());
  run_shutdown_hooks();  // the hook is gone: nothing runs twice
}

// A form whose close releases another one: the snapshot is checked again
// before every close request, and a nested call is refused at once.
class ChainForm : public forms::QOForm {
 public:
  explicit ChainForm(std::string name) : QOForm(std::move(name), "PCHAIN") {
    DefineLevel(1, 0);
    qo_top_level = 1;
  }
  // Called while the form is being closed, and so from inside the shutdown that is running. It
  // tries to start a second one, keeps the result, releases the other form and lets its own close
  // go on.
  bool AfterAllLevels(int) override {
    nested = QODestroyAll();
    if (other) other->ReleaseAll();
    return true;
  }
  // Starts as true, so a false afterwards proves that the nested call was made and refused.
  bool nested = true;
  forms::QOForm* other = nullptr;
};

TEST_F(MainMenu, ShutdownOverAGuardedSnapshot) {
  const std::string file = write_table("chain", ".DBM", kMenu);
  QOMainForm f("MAINMENU", file);
  auto h = open(f);
  auto* a = static_cast<ChainForm*>(forms::open_form(std::make_unique<ChainForm>("CWA")));
  auto* b = forms::open_form(std::make_unique<ChainForm>("CWB"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  a->other = b;  // closing CWA releases CWB, which comes after it in the snapshot
  // The menu's own ReleaseAll this time, without QOForm::, since the shutdown is what is tested.
  // CWB is gone by the time its turn comes and has to be passed over.
  f.ReleaseAll();
  EXPECT_TRUE(f.released());
  EXPECT_TRUE(a->released());
  EXPECT_TRUE(b->released());
  EXPECT_FALSE(a->nested);  // a nested shutdown is refused at once
  w_.idle();
  EXPECT_TRUE(forms::open_forms().empty());
}

TEST_F(MainMenu, DeveloperMenuComesBackInsteadOfQuitting) {
  const std::string file = write_table("dev", ".DBM", kMenu);
  QOMainForm f("MAINMENU", file);
  auto h = open(f);
  // 0 means no developer menu. It turns to 1 once qofxutil has defined the pad, and a pad added
  // later does not change that.
  EXPECT_EQ(UseInterpreter(), 0);
  qofxutil("windows");
  EXPECT_EQ(UseInterpreter(), 1);
  forms::forms_state().menu.define_pad("OTRO", "Otro");
  EXPECT_EQ(UseInterpreter(), 1);  // the developer pad is first
  (void)rt().set_var("qogointerpreter", Value(true));
  EXPECT_EQ(UseInterpreter(), 1);
  (void)rt().set_var("qogointerpreter", Value(false));
  f.window_activated();
  // Activating the window normally hides the menu bar; with the developer menu in use it has to
  // stay.
  EXPECT_TRUE(forms::forms_state().menu.on());  // kept for the developer
  f.ReleaseAll();
  EXPECT_TRUE(f.released());
  // The menu form closes but the program does not end: the developer menu takes its place.
  EXPECT_FALSE(w_.exit_scheduled);
  ASSERT_NE(forms::forms_state().menu.pad(kDeveloperPad), nullptr);
  const auto rows = forms::forms_state().menu.rows();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].text, "&Qorvane");
  EXPECT_EQ(rows[5].text, "DDE &Server");
  EXPECT_EQ(rt().qo_msgl, "eng");
}

// Uses the plain FormsTest fixture, so it runs without python3-dbf too.
TEST_F(FormsTest, DeveloperBarsRunTheirToolPrograms) {
  ScopedHandlers progs(forms::programs());
  std::vector<std::string> ran;
  // Registered in small letters while the variable qocmp holds "QOBUILD": programs are found
  // whatever the letter case.
  progs.add("qobuild", [&](Args&) {
    ran.push_back("build");
    return Value();
  });
  (void)rt().set_var("qocmp", Value("QOBUILD"));
  (void)rt().set_var("qoexp", Value("QOEXPORTAR"));
  qofxutil("dos");
  forms::SystemMenu& m = forms::forms_state().menu;
  EXPECT_EQ(m.rows().size(), 5u);  // no DDE server but for "windows"
  // Bar 1 runs the program named in qocmp at the time of the choice.
  EXPECT_TRUE(m.choose(kDeveloperPopup, 1));
  EXPECT_EQ(ran, std::vector<std::string>{"build"});
  EXPECT_TRUE(m.choose(kDeveloperPopup, 2));  // not registered: refused
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text, forms::unknown_program_message("QOEXPORTAR"));
  // Bar 4 takes the developer menu away and leaves the default one.
  EXPECT_TRUE(m.choose(kDeveloperPopup, 4));
  EXPECT_TRUE(m.is_default());
}

TEST_F(MainMenu, ModuleRunsTheLoopUntilTheMenuCloses) {
  // Here the table has the small-letter extension, and qo_vmenu makes the form itself, so the test
  // can reach it only from inside the loop.
  const std::string file = write_table("module", ".dbm", kMenu);
  w_.during_loop = [&] {
    // A failed ASSERT in here leaves the lambda and not the test, so the checks after the loop
    // still run.
    auto* f = dynamic_cast<QOMainForm*>(forms::forms_state().active_form);
    ASSERT_NE(f, nullptr);
    // During the loop the variable named like the menu holds the form object; the name is looked
    // up in small letters although "MAINMENU" was passed.
    auto mv = rt().get_var("mainmenu");
    ASSERT_TRUE(mv && mv->is_object());
    EXPECT_EQ(mv->object().get(), f);
    // 27 is the Esc code, which closes the menu and so ends the loop.
    f->tree().KeyPress(27);
  };
  EXPECT_EQ(qo_vmenu("MAINMENU", file), 0);
  EXPECT_EQ(w_.loops_run, 1);
  EXPECT_TRUE(w_.exit_scheduled);
  auto mv = rt().get_var("mainmenu");
  ASSERT_TRUE(mv.has_value());
  // After the close the variable holds a logical value in place of the object, so nothing can
  // reach the closed form through it.
  EXPECT_TRUE(mv->is_logical());
  // A table that is not found gives 1 and the loop is not entered, so the count below stays at 1.
  EXPECT_EQ(qo_vmenu("MAINMENU", folder() + "/nothere"), 1);
  EXPECT_EQ(w_.loops_run, 1);
}

}  // namespace
}  // namespace vt::menu
