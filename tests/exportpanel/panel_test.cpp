// The export panel on the scripted host: what the caller gets back for each
// way of closing it, the completed names, the overwrite question, the
// imposed formats, the file dialog, its keys and menu; and the grid export
// that asks it, with the grid's shortcut menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fake_windows.h"
#include "fixture.h"
#include "grid_fixture.h"
#include "vt/context.h"
#include "vt/export/export.h"
#include "vt/exportpanel/wexpxls.h"
#include "vt/exportpanel/xsubfile.h"
#include "vt/forms/runtime.h"
#include "vt/localtable/table.h"
#include "vt/registry.h"
#include "vt/settings.h"
#include "vt/tempdir.h"

namespace vt::exportpanel {
namespace {

namespace fs = std::filesystem;
using forms::test::FakeWindows;
using forms::test::FormsTest;
using forms::test::ShownHost;

// Scripts a user against the export panel and checks what comes back. A test hands FakeWindows a
// during_modal function; the panel opens modally inside wexpxls or xSubfile, the function works
// its controls, keys and menu, and the call then returns the file name and format or writes the
// export. Panel covers the dialog alone, GridPanel the export of a grid that asks it. Both read
// the shared forms_state() for menu, key bindings and active form, and both work in a directory
// emptied before the test, since a leftover file would bring up the overwrite question.
std::string folder(const std::string& name) {
  auto d = private_temp_dir();
  EXPECT_TRUE(d.ok());
  std::string p = d.value() + "/" + name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// Binary mode keeps the CR LF pairs and the single-byte accented letters as they were written. A
// file that cannot be opened gives an empty string, so a missing export shows up as a failed text
// comparison.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The name is trimmed, its last path part upper-cased, and the extension added unless the name
// already ends in it, whatever the case. Another extension is kept as part of the name:
// "datos.txt" with XLS becomes DATOS.TXT.XLS. "xls" has no dot, so it counts as a bare name and
// becomes XLS.XLS. A name with nothing after the last slash gives an empty result.
TEST(FullName, FileNameUpperCasedWithItsExtension) {
  struct Row {
    const char* name;
    const char* ext;
    const char* full;
  } rows[] = {
      {"datos", "TXT", "DATOS.TXT"},
      {"datos.xls", "XLS", "DATOS.XLS"},  // XL5 confirms with the extension XLS
      {"datos.txt", "XLS", "DATOS.TXT.XLS"},
      {"ab", "DBF", "AB.DBF"},
      {"  x.Xls  ", "xls", "X.XLS"},
      {"/home/Ana/Mis Datos/ventas", "XLS", "/home/Ana/Mis Datos/VENTAS.XLS"},  // the folders keep their case
      {"", "XLS", ""},                                                          // never the hidden file ".XLS"
      {"   ", "XLS", ""},
      {"/home/ana/", "XLS", ""},
      {"xls", "XLS", "XLS.XLS"},
  };
  for (const Row& r : rows) EXPECT_EQ(xgetFullName(r.name, r.ext), r.full) << r.name << " " << r.ext;
}

// ---- The panel -------------------------------------------------------------------------------

class Panel : public FormsTest {
 protected:
  // The panel switches to British dates while it is open. Starting from American makes both the
  // switch and the return to the caller's setting visible.
  Panel() { rt().set.date_format = DateFormat::American; }
  // Runs the panel with the user's script; answers file and format.
  std::pair<std::string, std::string> run(std::string format, std::function<void(CW549&, ShownHost&)> user) {
    // The stored function refers to this call's user argument, so it is good only until run
    // returns. A test that opens another panel has to call run again or set its own function.
    w_.during_modal = [&](forms::QOForm& f) {
      // The cast to a reference throws when the form that opened is not the panel, so a script
      // cannot go on against the wrong form.
      auto& p = dynamic_cast<CW549&>(f);
      ShownHost& h = *w_.host_of(p);
      // The menu timer's first tick draws the panel's menu.
      for (auto* t : h.timer_service.made) t->fire();
      user(p, h);
    };
    // The format goes in as the imposed code, or empty for a free choice, and comes out as the
    // panel leaves it. The file is output only.
    std::string file;
    // The call succeeds for a cancelled panel too. Cancelling shows only in the file, which comes
    // back as blanks.
    EXPECT_TRUE(wexpxls(file, format));
    return {file, format};
  }
  // Works like typing: the control gets the focus, its view takes the text, and user_change then
  // tells the form, which the view's set_value is not relied on to do.
  static void type(ShownHost& h, forms::QOControl& c, const std::string& text) {
    h.set_focus(c);
    h.view(c).set_value(Value(text));
    h.form.user_change(c);
  }
  static void pick(CW549& p, ShownHost& h, const char* code) {
    h.set_focus(*p.cmbav26fmt);
    // Positions in the list count from 1, as in List(8) for the last of eight entries, so index 0
    // of qo_data is skipped. A code that is not in the list selects nothing, yet user_change still
    // runs and the earlier choice stands.
    for (int i = 1; i < static_cast<int>(p.cmbav26fmt->qo_data.size()); ++i)
      if (p.cmbav26fmt->qo_data[static_cast<std::size_t>(i)] == Value(code)) p.cmbav26fmt->select_from_view(i);
    p.user_change(*p.cmbav26fmt);
  }
  FakeWindows w_;
  // Built anew with the fixture for each test, so a file made by one test cannot raise the
  // overwrite question in the next.
  std::string dir_ = folder("panel");
};

TEST_F(Panel, WhatTheCallerGetsForEachWayOfClosing) {
  // A panel closed without confirming gives a name of 40 blanks, not an empty string, and leaves
  // the format as the caller passed it.
  const std::string blanks(40, ' ');
  const std::string d = dir_;
  struct Row {
    const char* name;
    const char* imposed;
    std::function<void(CW549&, ShownHost&)> user;
    std::string file, format;
  } rows[] = {
      {"confirm button", "",
       [&](CW549& p, ShownHost& h) {
         // No format is picked here, so the expected XLS is the one the panel starts with.
         type(h, *p.txtav23archiv, d + "/datos");
         p.btnconfirm->Click();
       },
       d + "/DATOS.XLS", "XLS"},
      {"Enter in the combo", "",
       [&](CW549& p, ShownHost& h) {
         type(h, *p.txtav23archiv, d + "/datos");
         pick(p, h, "TXT");
         h.key(forms::make_key(forms::key::Enter));
       },
       d + "/DATOS.TXT", "TXT"},
      {"Tab out of the combo", "",
       [&](CW549& p, ShownHost& h) {
         // The typed name already ends in .xls and XL5 confirms with the extension XLS, so nothing
         // is appended: the file is LIBRO.XLS while the returned format stays XL5.
         type(h, *p.txtav23archiv, d + "/libro.xls");
         pick(p, h, "XL5");
         h.key(forms::make_key(forms::key::Tab));
       },
       d + "/LIBRO.XLS", "XL5"},
      {"Alt+C", "",
       [&](CW549& p, ShownHost& h) {
         type(h, *p.txtav23archiv, d + "/tabla");
         pick(p, h, "DBF");
         h.key(forms::alt_letter('C'));
       },
       d + "/TABLA.DBF", "DBF"},
      {"the Confirmar bar", "",
       [&](CW549& p, ShownHost& h) {
         type(h, *p.txtav23archiv, d + "/plano");
         pick(p, h, "DAT");
         // Bars are chosen by their number in the popup: 1 confirms, 2 closes and 5 opens the file
         // dialog. They exist only because run fired the menu timer before calling the script.
         EXPECT_TRUE(forms::forms_state().menu.choose("QOPOPACC", 1));
       },
       d + "/PLANO.DAT", "DAT"},
      {"Esc", "", [&](CW549&, ShownHost& h) { h.key(forms::make_key(forms::key::Esc)); }, blanks, ""},
      {"close button", "", [&](CW549& p, ShownHost&) { p.btnclose->Click(); }, blanks, ""},
      {"the Cerrar bar", "", [&](CW549&, ShownHost&) { EXPECT_TRUE(forms::forms_state().menu.choose("QOPOPACC", 2)); },
       blanks, ""},
      {"window closed, imposed format", "WK1", [&](CW549& p, ShownHost&) { EXPECT_TRUE(p.close_request()); }, blanks,
       "WK1"},
      {"imposed format confirmed", "WKS",
       [&](CW549& p, ShownHost& h) {
         // An imposed format locks the combo box, so the user decides the name alone.
         EXPECT_FALSE(p.cmbav26fmt->view().enabled());
         type(h, *p.txtav23archiv, d + "/hoja");
         p.btnconfirm->Click();
       },
       d + "/HOJA.WKS", "WKS"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The rows share one directory, but no row leaves a file behind because the panel only returns
    // a name. Hence no row meets an overwrite question.
    const auto [file, format] = run(r.imposed, r.user);
    EXPECT_EQ(file, r.file);
    EXPECT_EQ(format, r.format);
    EXPECT_EQ(rt().set.date_format, DateFormat::American);  // the caller's conventions come back
    // The variable that holds the panel must be gone after each way of closing, cancelled or
    // confirmed.
    EXPECT_FALSE(rt().has_var("ocw549"));
  }
}

TEST_F(Panel, TheFormHoldsItsMenuAndKeysWhileOpen) {
  (void)run("", [&](CW549& p, ShownHost& h) {
    EXPECT_EQ(p.Caption, kCaption);
    EXPECT_EQ(rt().set.date_format, DateFormat::British);
    const auto rows = forms::forms_state().menu.rows();
    // A hard check, since the lines below index up to row 12. Headings and their entries stand in
    // one flat list: the headings at 0 and 6 leave five rows between them, and the one at 11 is
    // followed by its single entry at 12.
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[0].text, "&Acciones");
    EXPECT_EQ(rows[6].text, "&Ver");
    EXPECT_EQ(rows[11].text, "A&yuda");
    EXPECT_EQ(rows[12].text, "&Contenido");
    // Seven entries are offered when the caller imposes nothing; an imposed RTF adds an eighth.
    EXPECT_EQ(p.cmbav26fmt->ListCount(), 7);
    EXPECT_EQ(p.cmbav26fmt->List(2), "Microsoft Excel version 5.0 worksheet ");
    EXPECT_TRUE(p.btnselect->view().enabled());
    // F2 shows and hides the identification panel.
    EXPECT_FALSE(p.txtav32pgmnam->view().visible());
    // The same key must undo itself, so it is pressed twice and the field is checked after each
    // press.
    h.key(forms::fkey(2));
    EXPECT_TRUE(p.txtav32pgmnam->view().visible());
    h.key(forms::fkey(2));
    EXPECT_FALSE(p.txtav32pgmnam->view().visible());
    EXPECT_TRUE(h.key(forms::fkey(9)));  // swallowed
    // Shows that the binding existed while the panel was open; without this, finding none after
    // closing would prove nothing.
    EXPECT_NE(forms::forms_state().keys.find("F2"), nullptr);
    h.key(forms::make_key(forms::key::Esc));
  });
  // The panel's key bindings went with it.
  EXPECT_EQ(forms::forms_state().keys.find("F2"), nullptr);
  EXPECT_EQ(forms::forms_state().keys.find("ALT+C"), nullptr);
}

// Each activation clears the menu bar and QOMBTime draws it once, 50 ms
// later; losing the activation takes the panel's keys away until it is
// active again, also when a question took it in the middle of an event.
TEST_F(Panel, MenuTimerAndKeysFollowTheActivations) {
  // The name is in upper case because the panel looks for the completed name: "hay" with TXT
  // becomes HAY.TXT, which a case-sensitive file system tells apart from hay.txt.
  const std::string existing = dir_ + "/HAY.TXT";
  // The unnamed stream is destroyed at the end of the statement, so the file is written and closed
  // before the panel opens.
  std::ofstream(existing) << "x";
  // Set by hand instead of through run, which fires the timers before the script starts. This test
  // has to see the menu bar while it is still empty.
  w_.during_modal = [&](forms::QOForm& f) {
    auto& p = dynamic_cast<CW549&>(f);
    ShownHost& h = *w_.host_of(p);
    const forms::KeyBindings& keys = forms::forms_state().keys;
    auto& menu = forms::forms_state().menu;
    auto* t = static_cast<forms::test::FakeTimer*>(p.QOMBTime->timer());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(h.centred, 1);  // once its start event was through
    // The first pass checks the activation that came with opening, the second the one made by
    // window_activated at the end of the first. The second pass ends activated as well, so the
    // keys are bound for the question below.
    for (int activation = 1; activation <= 2; ++activation) {
      SCOPED_TRACE(activation);
      EXPECT_TRUE(menu.rows().empty());
      EXPECT_EQ(t->interval(), 50);
      EXPECT_TRUE(t->enabled());
      EXPECT_TRUE(p.QOMBTime->firsttime);
      t->fire();
      EXPECT_EQ(menu.rows().size(), 13u);
      // After drawing, the interval goes from 50 ms to 1000000 ms, nearly 17 minutes, and
      // firsttime is cleared.
      EXPECT_EQ(t->interval(), 1000000);
      EXPECT_FALSE(p.QOMBTime->firsttime);
      // Emptied by hand so that a second drawing would show; with the rows still there, a repeated
      // draw could go unnoticed.
      menu.clear();
      t->fire();  // later ticks draw nothing
      EXPECT_TRUE(menu.rows().empty());
      p.window_deactivated();
      for (const char* k : {"F2", "F4", "F9", "ALT+C"}) EXPECT_EQ(keys.find(k), nullptr) << k;
      h.form.window_activated();
      for (const char* k : {"F2", "F4", "F9", "ALT+C"}) EXPECT_NE(keys.find(k), nullptr) << k;
    }
    EXPECT_EQ(h.centred, 1);  // only on the first activation
    // The overwrite question takes the activation while the confirmation runs.
    type(h, *p.txtav23archiv, dir_ + "/hay");
    pick(p, h, "TXT");
    // Runs while the question is open, so the panel loses its keys in the middle of the click on
    // the confirm button.
    h.during_ask = [&] { p.window_deactivated(); };
    h.answers.push_back(ui::Answer::No);
    p.btnconfirm->Click();
    ASSERT_FALSE(p.released());
    // The script does not activate the window again itself. The bindings must be back by the time
    // Click returns, or the panel would stay open without its keys.
    EXPECT_NE(keys.find("F2"), nullptr);
    h.key(forms::make_key(forms::key::Esc));
  };
  std::string file, format;
  EXPECT_TRUE(wexpxls(file, format));
  EXPECT_EQ(format, "");
}

TEST_F(Panel, AnEmptyNameIsRefusedAndTheUserStays) {
  const auto [file, format] = run("", [&](CW549& p, ShownHost& h) {
    // Blanks count as no name, because the name is trimmed before it is completed.
    type(h, *p.txtav23archiv, "   ");
    p.btnconfirm->Click();
    EXPECT_FALSE(p.released());
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].text, kEmptyName);
    // A relative path: completing an empty name would otherwise have meant a hidden file in the
    // working directory.
    EXPECT_FALSE(fs::exists(".XLS"));
    // The refusal must leave the panel usable, so a proper name is typed into the same panel and
    // confirmed.
    type(h, *p.txtav23archiv, dir_ + "/algo");
    p.btnconfirm->Click();
  });
  EXPECT_EQ(file, dir_ + "/ALGO.XLS");
  EXPECT_EQ(format, "XLS");
}

TEST_F(Panel, OverwriteQuestionAnsweredBothWays) {
  const std::string existing = dir_ + "/VIEJO.TXT";
  std::ofstream(existing) << "contenido";
  const auto [file, format] = run("", [&](CW549& p, ShownHost& h) {
    type(h, *p.txtav23archiv, dir_ + "/viejo");
    pick(p, h, "TXT");
    // Answers are queued before the click, since the question is asked and answered inside Click.
    h.answers.push_back(ui::Answer::No);
    p.btnconfirm->Click();
    ASSERT_EQ(h.questions.size(), 1u);
    EXPECT_EQ(h.questions[0].text, overwrite_question(existing));
    EXPECT_EQ(h.questions[0].title, "KEL");
    EXPECT_EQ(h.questions[0].buttons, ui::Buttons::YesNo);
    EXPECT_EQ(h.questions[0].icon, ui::Icon::Question);
    // No: the panel stays, showing the completed name.
    EXPECT_FALSE(p.released());
    // "viejo" was typed, yet the box now shows the completed path in upper case with its
    // extension, the same name the question gave.
    EXPECT_EQ(p.file_text(), existing);
    h.answers.push_back(ui::Answer::Yes);
    // The second confirmation starts from the completed name. The extension must not be added
    // again, and the earlier No must not be remembered: the question comes a second time.
    p.btnconfirm->Click();
    EXPECT_EQ(h.questions.size(), 2u);
  });
  EXPECT_EQ(file, existing);
  EXPECT_EQ(format, "TXT");
  EXPECT_EQ(slurp(existing), "contenido");  // the panel itself writes nothing
}

TEST_F(Panel, TheFileDialogFillsTheBoxWhole) {
  const std::string chosen = dir_ + "/una carpeta con un nombre bastante largo/y un archivo.xls";
  // Longer than the 40 blanks of a cancelled panel, so a name cut to that width would be noticed.
  ASSERT_GT(chosen.size(), 40u);
  // The next file dialog answers with this path; with the queue empty, a dialog counts as
  // cancelled.
  ui_->files.push_back(chosen);
  const auto [file, format] = run("", [&](CW549& p, ShownHost& h) {
    h.set_focus(*p.txtav23archiv);
    h.key(forms::fkey(4));
    EXPECT_EQ(p.file_text(), chosen);
    ASSERT_EQ(ui_->file_requests.size(), 1u);
    EXPECT_EQ(ui_->file_requests[0].caption, "Seleccionar archivo");
    EXPECT_EQ(ui_->file_requests[0].button, "Seleccionar");
    EXPECT_EQ(ui_->file_requests[0].extensions, kDefaultTypes);
    // Either letter case of an extension of the list.
    EXPECT_TRUE(ui_->file_requests[0].accepts("LIBRO.XLS"));
    EXPECT_TRUE(ui_->file_requests[0].accepts("libro.xls"));
    EXPECT_FALSE(ui_->file_requests[0].accepts("libro.doc"));
    // A cancelled dialog empties the box.
    p.btnselect->Click();
    EXPECT_EQ(p.file_text(), "");
    ui_->files.push_back(chosen);
    // Bar 5 is a third way into the dialog, after F4 and the button. It refills the box that the
    // cancelled dialog emptied.
    EXPECT_TRUE(forms::forms_state().menu.choose("QOPOPACC", 5));
    p.btnconfirm->Click();
  });
  // Only the last part is put in upper case. The folders stay as chosen, since changing them could
  // name a different directory.
  EXPECT_EQ(file, dir_ + "/una carpeta con un nombre bastante largo/Y UN ARCHIVO.XLS");
  EXPECT_EQ(format, "XLS");
}

TEST_F(Panel, AnImposedRtfShowsItsOwnEntryAndList) {
  ui_->files.push_back(dir_ + "/carta.rtf");
  const auto [file, format] = run("RTF", [&](CW549& p, ShownHost& h) {
    EXPECT_EQ(p.cmbav26fmt->ListCount(), 8);
    EXPECT_EQ(p.cmbav26fmt->List(8), "Riched Text Format (RTF)");
    EXPECT_EQ(p.cmbav26fmt->GetValue(), Value("RTF"));
    EXPECT_FALSE(p.cmbav26fmt->view().enabled());
    h.set_focus(*p.txtav23archiv);
    p.btnselect->Click();
    ASSERT_EQ(ui_->file_requests.size(), 1u);
    // With RTF imposed, the dialog offers that type alone instead of kDefaultTypes.
    EXPECT_EQ(ui_->file_requests[0].extensions, "Riched Text Format:RTF");
    h.key(forms::make_key(forms::key::Esc));
  });
  EXPECT_EQ(file, std::string(40, ' '));
  EXPECT_EQ(format, "RTF");
}

// ---- The grid export ----------------------------------------------------------------------------

// A form with a grid of three columns over five rows.
class GridPanel : public FormsTest {
 protected:
  // The members declared further down, out_ and data_ among them, are already built when this body
  // runs. Rows are changed before the form is made, as the form works on them through a pointer.
  GridPanel() {
    settings().set("export.viewer", "none");
    settings().set("export.folder", out_);
    data_ = forms::test::make_rows(5);
    data_[2].name = "Jos\xE9";
    form_ = std::make_unique<forms::test::GridForm<forms::test::PanelGrid>>(&data_, 10);
    host_ = w_.make_host(*form_);
    host_->show();
    grid().LoadObj(3);  // the grid's rows, as a refresh loads them
  }
  ~GridPanel() override {
    // The settings are reached through a global function, so both keys are taken out again lest
    // later tests inherit this folder and viewer.
    settings().erase("export.viewer");
    settings().erase("export.folder");
  }
  forms::test::PanelGrid& grid() { return *form_->grid; }
  std::string out_ = folder("gridexport");
  FakeWindows w_;
  // Declaration order matters: members are destroyed from the last to the first, so the host goes
  // before the form it shows and the form before the rows it points to.
  std::vector<forms::test::DataRow> data_;
  std::unique_ptr<forms::test::GridForm<forms::test::PanelGrid>> form_;
  std::unique_ptr<forms::FormHost> host_;
  std::string printed;
  int prints = 0;
};

TEST_F(GridPanel, RowsAsShownUnderFieldsNamedByTheHeaders) {
  ASSERT_EQ(grid().RowCount(), 5);
  // Descending order compares by letter code: the small f of "fila" is above the capital J, so
  // fila 5, 4, 2 and 1 come first and row 3, the renamed one, goes last.
  ASSERT_TRUE(grid().Sort("NOMBRE", Value("D")));  // the user's order is the export's
  grid().column(3).Header1.Caption = "Nombre";     // a header shown twice
  w_.during_modal = [&](forms::QOForm& f) {
    auto& p = dynamic_cast<CW549&>(f);
    ShownHost& h = *w_.host_of(p);
    h.set_focus(*p.txtav23archiv);
    h.view(*p.txtav23archiv).set_value(Value(out_ + "/lineas"));
    p.cmbav26fmt->SetValue(Value("TXT"));
    p.btnconfirm->Click();
  };
  const int area = lt::session().selected();
  ASSERT_TRUE(xSubfile("", &grid()));
  // The export works in a table of its own, so the caller's selected area must be restored and the
  // working table closed.
  EXPECT_EQ(lt::session().selected(), area);
  EXPECT_FALSE(lt::session().used("micursor"));
  EXPECT_EQ(xp::description(), nullptr);
  const std::string text = slurp(out_ + "/LINEAS.TXT");
  // One line for each row with no heading: tabs between fields, quotes around text but not around
  // numbers, an empty third column as a pair of quotes, and CR LF at the end.
  EXPECT_EQ(text,
            "5\t\"fila 5\"\t\"\"\r\n"
            "4\t\"fila 4\"\t\"\"\r\n"
            "2\t\"fila 2\"\t\"\"\r\n"
            "1\t\"fila 1\"\t\"\"\r\n"
            "3\t\"Jos\xE9\"\t\"\"\r\n");
}

TEST_F(GridPanel, FieldNamesAreMadeUniqueAndTyped) {
  grid().column(3).Header1.Caption = "Nombre";
  // Takes the place of the printing for this test. The listing's path is the first argument, and
  // the text is read inside the call so that nothing depends on the file lasting longer.
  ScopedHandlers h("vt.print_listing", [&](Args& a) {
    printed = slurp(a.at(0).text());
    return Value();
  });
  ASSERT_TRUE(xSubfile("prn", &grid()));
  // The listing's headings are the field names.
  std::istringstream in(printed);
  std::string head;
  std::getline(in, head);
  EXPECT_NE(head.find("C_DIGO"), std::string::npos) << head;
  EXPECT_NE(head.find("NOMBRE"), std::string::npos) << head;
  EXPECT_NE(head.find("NOMBRE_2"), std::string::npos) << head;
  EXPECT_NE(printed.find("fila 4"), std::string::npos);
  EXPECT_TRUE(std::find(w_.made.begin(), w_.made.end(), "CW549") == w_.made.end());  // no panel with an option
}

TEST_F(GridPanel, ClosedPanelExportsNothingAndNoGridShowsNoPanel) {
  w_.during_modal = [&](forms::QOForm& f) { dynamic_cast<CW549&>(f).btnclose->Click(); };
  ASSERT_TRUE(xSubfile("", &grid()));
  EXPECT_EQ(std::count(w_.made.begin(), w_.made.end(), "CW549"), 1);
  EXPECT_TRUE(fs::is_empty(out_));
  // The active form's first grid when none is given; a form without one: nothing.
  forms::QOForm plain("CWPLANO");
  forms::forms_state().active_form = &plain;
  // Having no grid to export is not an error: the call succeeds and the count of panels stays at
  // 1.
  EXPECT_TRUE(xSubfile("", nullptr));
  EXPECT_EQ(std::count(w_.made.begin(), w_.made.end(), "CW549"), 1);
  forms::forms_state().active_form = form_.get();
  EXPECT_TRUE(xSubfile("", nullptr));
  EXPECT_EQ(std::count(w_.made.begin(), w_.made.end(), "CW549"), 2);
  // A raw pointer in shared state. It is cleared here so that it does not outlast the forms of
  // this test.
  forms::forms_state().active_form = nullptr;
}

TEST_F(GridPanel, AFailedExportIsShown) {
  // A format that needs a file, given without one.
  const Outcome o = xSubfile("TXT", &grid());
  EXPECT_FALSE(o);
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text, o.error().message);
  // The working table must be closed on the failing path as well, or the next export would find
  // its name taken.
  EXPECT_FALSE(lt::session().used("micursor"));
}

TEST_F(GridPanel, ShortcutMenuOffersTheThreeExports) {
  register_grid_menu_handlers();
  ScopedHandlers h("vt.print_listing", [&](Args&) {
    ++prints;
    return Value();
  });
  // One answer for each menu opened below, as the position of the entry: 0 prints, -1 chooses
  // nothing, 1 exports to a file.
  w_.menu_answers = {0, -1, 1};
  w_.during_modal = [&](forms::QOForm& f) { dynamic_cast<CW549&>(f).btnclose->Click(); };
  // A right click on a header opens it for its grid.
  grid().column(1).Header1.RightClick();
  ASSERT_EQ(w_.menus.size(), 1u);
  EXPECT_EQ(w_.menus[0], (std::vector<std::string>{kGridMenuPrint, kGridMenuExport, kGridMenuExcel}));
  EXPECT_EQ(prints, 1);
  gridmenu(grid());  // nothing chosen
  EXPECT_EQ(prints, 1);
  gridmenu(grid());  // "Exportar a un archivo": the panel
  EXPECT_EQ(std::count(w_.made.begin(), w_.made.end(), "CW549"), 1);
}

}  // namespace
}  // namespace vt::exportpanel
