// The value-list controls on the scripted host: entry texts, the value
// rules (trailing blanks, kinds, the empty state after a value that is not
// in the list), incremental search, change detection, lists filled from
// table files, the option group's layout, the check box's two values and
// the list box's tags, columns, sorting and drag data.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "fake_host.h"
#include "fixture.h"
#include "vt/forms/valuelist.h"
#include "vt/latin1.h"
#include "vt/localtable/dbf.h"
#include "vt/localtable/table.h"

namespace vt::forms::test {
namespace {

namespace fs = std::filesystem;

// One form carrying a combo, an option group with its title label, a check box, a list box and a
// plain text box. The lists are filled through `fill` callbacks, so their entries appear only once
// the form has run them; the fixture calls `Create` for that before a test reads them.
class ListForm : public QOForm {
 public:
  ListForm() : QOForm("frmlist") {
    combo = &add<CQoComboBox>("cbotipo");
    combo->qo_level = 1;
    // The entries overlap on purpose: the value FAC is a prefix of FACTURA, and the text "Factura"
    // a prefix of "Factura electronica". A lookup that stopped at the shorter match would fail the
    // value and search tests. Tests rely on this order, with NCR at index 3 and REC at 4.
    combo->fill = [](QoValueList& c) {
      c.AddData(Value("FAC"), Value("Factura"));
      c.AddData(Value("FACTURA"), Value("Factura electronica"));
      c.AddData(Value("NCR"), Value("Nota de credito"));
      c.AddData(Value("REC"), Value("Recibo"));
    };
    group = &add<CQoRadioButton>("optstatu");
    group->qo_level = 1;
    // The height matters to the layout test, which divides 80 by the four buttons.
    group->model().resize(120, 80);
    group->fill = [](CQoRadioButton& g) {
      // Values start at 0 and buttons at 1, so button i holds the number i - 1.
      for (int i = 0; i < 4; ++i) g.AddData(Value(i), Value("Estado " + std::to_string(i)));
    };
    title = &add<CQOLabel>("lblstatu", "Estado");
    // The title is tied to the group by its control name, so this string must match the one given
    // to the label above.
    group->qotitleinstance = "lblstatu";
    check = &add<CQoCheckBox>("chkanul", "Anulado");
    check->qo_level = 1;
    // The order gives the meaning: the first value, N, belongs to state 0 and the second, S, to
    // state 1.
    check->fill = [](CQoCheckBox& c) {
      c.AddData(Value("N"));
      c.AddData(Value("S"));
    };
    list = &add<CQoListBox>("lstdocs");
    list->qo_level = 1;
    next = &add<CQOTextBox>("txtnext", Value(std::string()));
    next->qo_level = 1;
    qo_top_level = qo_curr_level = 1;
  }
  CQoComboBox* combo;
  CQoRadioButton* group;
  CQOLabel* title;
  CQoCheckBox* check;
  CQoListBox* list;
  CQOTextBox* next;
};

class ValueLists : public FormsTest {
 protected:
  // The views are bound before `Create` and the form is activated after it. Messages gathered on
  // the way are dropped last, so that a test counts only the boxes it causes itself.
  ValueLists() : h(f) {
    h.bind_views();
    f.Create();
    f.window_activated();
    ui_->boxes.clear();
  }
  // Must stay ahead of `h`, which is constructed from it; members are built in declaration order
  // and destroyed in reverse.
  ListForm f;
  FakeHost h;
};

TEST_F(ValueLists, EntryTextsAndDescriptions) {
  struct Row {
    Value value;
    Value desc;
    bool val_desc;
    const char* text;
    const char* description;
  } rows[] = {
      {Value(7), Value("Seven"), true, "7-Seven", "Seven"},
      {Value(7.6), Value("Seven"), true, "8-Seven", "Seven"},
      {Value(-2.5), Value("Neg"), true, "-3-Neg", "Neg"},
      {Value(Date::ymd(2024, 3, 5)), Value("Dia"), true, "05/03/2024-Dia", "Dia"},
      {Value("AB"), Value(12), true, "AB-12", "12"},
      {Value(7), Value("Seven"), false, "Seven", "Seven"},
  };
  // Number values are rounded to whole numbers in the entry text, halves away from zero: 7.6 shows
  // as 8 and -2.5 as -3. The stored value is not rounded, as `GetNValue` must still return 7.6.
  // Without `qo_val_desc` the entry is the description alone.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    CQoComboBox c("c");
    c.qo_val_desc = r.val_desc;
    c.AddData(r.value, r.desc);
    EXPECT_EQ(c.List(1), r.text);
    EXPECT_EQ(c.GetText(1), r.description);
    EXPECT_EQ(c.GetNValue(1), r.value);
    // An index past the single entry answers numeric zero.
    EXPECT_EQ(c.GetNValue(2), Value(0.0));
  }
}

TEST_F(ValueLists, AddDataIndexesKeepValuesBesideTheirItems) {
  CQoComboBox c("c");
  c.AddData(Value("A"), Value("a"));
  c.AddData(Value("B"), Value("b"), 0);  // adds nothing
  c.AddData(Value("C"), Value("c"), 9);  // beyond the end: appended
  c.AddData(Value("D"), Value("d"), 1);  // in front
  ASSERT_EQ(c.ListCount(), 3);
  EXPECT_EQ(c.qo_data_items, 3);
  const char* want[] = {"D", "A", "C"};
  for (int i = 1; i <= 3; ++i) {
    // Each description is its value in lower case, so this check and the next one together show
    // that texts and values moved in step when D was put in front.
    EXPECT_EQ(c.List(i), vt::lower(want[i - 1]));
    EXPECT_EQ(c.GetNValue(i), Value(want[i - 1]));
  }
  c.RemoveData(Value("A "));  // removal is exact
  EXPECT_EQ(c.ListCount(), 3);
  c.RemoveData(Value("A"));
  // With A gone the list is D, C, so C must answer from index 2, with its own text.
  EXPECT_EQ(c.ValToText(Value("C")), "c");
  EXPECT_EQ(c.GetNValue(2), Value("C"));
  EXPECT_EQ(c.TextToVal("d  ", "CHAR", 3), Value("D"));
  // A text that is not found gives the empty value of the type asked for: three blanks for CHAR of
  // width 3, an empty date for DATE.
  EXPECT_EQ(c.TextToVal("zz", "CHAR", 3), Value("   "));
  EXPECT_EQ(c.TextToVal("zz", "DATE", 0), Value(Date()));
}

TEST_F(ValueLists, ComboValueRules) {
  CQoComboBox& c = *f.combo;
  struct Step {
    const char* what;
    Value set;
    bool found;
    Value get;
    int index;
  } steps[] = {
      {"trailing blanks are cut", Value("NCR    "), true, Value("NCR"), 3},
      {"a number is not the text 1", Value(1), false, Value(std::string()), 0},
      {"found again", Value("REC"), true, Value("REC"), 4},
      // Not in the list: the empty state, never the previous record's entry.
      {"unknown code", Value("XYZ"), false, Value(std::string()), 0},
  };
  // The steps share one combo and build on each other. The last one starts from REC at index 4, so
  // an index of 0 proves that the old selection was cleared and not merely never set.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(c.SetValue(s.set), s.found);
    EXPECT_EQ(c.ListIndex(), s.index);
    EXPECT_EQ(c.GetValue(), s.get);
    EXPECT_EQ(c.DisplayText(), s.index ? c.List(s.index) : std::string());
  }
  // An entry chosen afterwards is a value again.
  c.select_from_view(2);
  EXPECT_EQ(c.GetValue(), Value("FACTURA"));
}

TEST_F(ValueLists, SetValidValueFallsBackToTheFirstEntryWithItsMessage) {
  CQoComboBox& c = *f.combo;
  EXPECT_EQ(c.SetValidValue(Value("NCR"), "Tipo inexistente"), Value("NCR"));
  EXPECT_TRUE(ui_->boxes.empty());
  // The fallback both returns the first value and selects it, and shows the message once.
  EXPECT_EQ(c.SetValidValue(Value("XX"), "Tipo inexistente"), Value("FAC"));
  EXPECT_EQ(c.ListIndex(), 1);
  ASSERT_EQ(ui_->boxes.size(), 1u);
  EXPECT_EQ(ui_->boxes[0].text, "Tipo inexistente");
  CQoComboBox empty("e");
  // With no first entry to fall back to, the value comes back as it was given and no message is
  // added; the count stays at 1.
  EXPECT_EQ(empty.SetValidValue(Value("XX"), "nada"), Value("XX"));
  EXPECT_EQ(ui_->boxes.size(), 1u);
  // An empty list answers the empty value of the control's kind.
  empty.empty_value = Value(Date::ymd(2020, 1, 1));
  // Only the kind of `empty_value` counts here: it holds 1 January 2020, yet the answer is an
  // empty date.
  EXPECT_EQ(empty.GetValue(), Value(Date()));
}

TEST_F(ValueLists, FreshComboSelectsItsFirstEntryWhenAsked) {
  CQoComboBox c("c");
  c.AddData(Value(10), Value("Diez"));
  c.AddData(Value(20), Value("Veinte"));
  // The value is read before the index, so the index check sees the selection as it stands after
  // that read.
  EXPECT_EQ(c.GetValue(), Value(10));
  EXPECT_EQ(c.ListIndex(), 1);
}

TEST_F(ValueLists, IncrementalSearchAsTheUserTypes) {
  CQoComboBox& c = *f.combo;
  c.qoincrementalsearch = true;
  ASSERT_TRUE(c.SetValue(Value("FAC")));
  c.LoadObj(0);  // the old value: FAC
  h.click(c);
  EXPECT_EQ(c.Style, 0);  // editable while searching
  struct Row {
    const char* typed;
    int caret;
    int index;
    const char* shown;
    int sel_start, sel_len;
  } rows[] = {
      {"f", 1, 1, "Factura", 1, 6},
      {"factura e", 9, 2, "Factura electronica", 9, 10},
      {"NOTA", 4, 3, "Nota de credito", 4, 11},
      // Nothing begins so: the previous entry comes back, the caret one back.
      {"Notx", 4, 3, "Nota de credito", 3, 12},
  };
  // After a match the text is completed and the part beyond the caret selected, so the next key
  // replaces it: "f" becomes "Factura", 7 characters, with 6 selected from 1. Case is ignored. The
  // rows depend on their order, since the failing "Notx" returns to the entry found by "NOTA"; its
  // caret goes from 4 to 3, leaving 15 - 3 = 12 selected.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.typed);
    c.typed_from_view(r.typed, r.caret);
    f.user_change(c);
    EXPECT_EQ(c.ListIndex(), r.index);
    EXPECT_EQ(c.DisplayText(), r.shown);
    EXPECT_EQ(c.SelStart(), r.sel_start);
    EXPECT_EQ(c.SelLength(), r.sel_len);
  }
  // NCR differs from the FAC recorded by `LoadObj`, so the field now counts as unsaved.
  EXPECT_EQ(c.GetValue(), Value("NCR"));
  EXPECT_FALSE(c.qo_field_saved);
}

TEST_F(ValueLists, ChangeCountsOnlyWhenAnotherValueIsChosen) {
  CQoComboBox& c = *f.combo;
  ASSERT_TRUE(c.SetValue(Value("NCR")));
  c.LoadObj(0);
  h.click(c);
  // Without incremental search the same click leaves the combo in style 2, where the search test
  // gets style 0.
  EXPECT_EQ(c.Style, 2);
  // Entry 3 is the NCR already held, so the user's change event alone must not mark the field as
  // unsaved. Entry 4 below is a real change.
  c.select_from_view(3);
  f.user_change(c);
  EXPECT_TRUE(c.qo_field_saved);
  c.select_from_view(4);
  f.user_change(c);
  EXPECT_FALSE(c.qo_field_saved);
  EXPECT_TRUE(c.qo_ctrl_modif);
  EXPECT_EQ(c.DisplayText(), "Recibo");
}

TEST_F(ValueLists, CheckBoxHoldsTwoValues) {
  CQoCheckBox& k = *f.check;
  EXPECT_EQ(k.State(), 0);
  struct Row {
    Value set;
    bool found;
    int state;
    Value get;
    int val_to_text;
  } rows[] = {
      {Value("S"), true, 1, Value("S"), 1},
      {Value("N  "), true, 0, Value("N"), 0},
      {Value("S"), true, 1, Value("S"), 1},
      // Neither of the two: cleared, never a third state.
      {Value("X"), false, 0, Value("N"), 2},
  };
  // S is set again before X so that the box is ticked when the unknown value arrives; state 0 then
  // shows a real clearing. `ValToText` answers the state number, or 2 for a value that is neither
  // of the two.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.set.debug());
    EXPECT_EQ(k.SetValue(r.set), r.found);
    EXPECT_EQ(k.State(), r.state);
    EXPECT_EQ(k.GetValue(), r.get);
    EXPECT_EQ(k.ValToText(r.set), r.val_to_text);
  }
  EXPECT_EQ(k.TextToVal(1, "CHAR", 1), Value("S"));
  EXPECT_EQ(k.TextToVal(5, "INT", 0), Value(0.0));
  // The user ticks it: a change.
  k.LoadObj(0);
  // The box is clear after the last row and `LoadObj` has recorded that, so ticking it gives a
  // value other than the old one.
  h.click(k);
  k.state_from_view(1);
  f.user_change(k);
  EXPECT_FALSE(k.qo_field_saved);
  EXPECT_EQ(k.SetValidValue(Value("Q"), "Valor inv\xE1lido"), Value("N"));
  EXPECT_EQ(k.State(), 0);
  ASSERT_EQ(ui_->boxes.size(), 1u);
}

TEST_F(ValueLists, GridCheckBoxOnlyVerifiesTheValue) {
  CQOCheckBoxSf k("colanul");
  k.AddData(Value(0));
  k.AddData(Value(1));
  k.state_from_view(1);
  EXPECT_EQ(k.SetValidValue(Value(1), "mal"), Value(1));
  EXPECT_EQ(k.State(), 1);  // verified, not moved
  // An unknown value, unlike a valid one, does move the box: the first value, 0, is returned and
  // its state set, with one message.
  EXPECT_EQ(k.SetValidValue(Value(7), "mal"), Value(0));
  EXPECT_EQ(k.State(), 0);
  EXPECT_EQ(ui_->boxes.size(), 1u);
  CQOComboBoxSf c("colcbo");
  c.AddData(Value("A"), Value("a"));
  c.AddData(Value("B"), Value("b"));
  c.SetListIndex(1);
  // The result only says that B is in the list.
  EXPECT_TRUE(c.SetValue(Value("B")));
  EXPECT_EQ(c.ListIndex(), 1);  // the column combo does not move its selection
}

TEST_F(ValueLists, OptionGroupLayoutValuesAndTitle) {
  CQoRadioButton& g = *f.group;
  ASSERT_EQ(g.ButtonCount(), 4);
  g.InitControl();
  EXPECT_EQ(g.ButtonIndex(), 1);
  // 80 high, 4 buttons: h = 20, tops (i-1)*20 + 10 - 4.
  const int tops[] = {6, 26, 46, 66};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g.buttons()[static_cast<std::size_t>(i)].top, tops[i]);
    EXPECT_EQ(g.buttons()[static_cast<std::size_t>(i)].left, 10);
  }
  // Value 2 sits on button 3, because the values start at 0.
  EXPECT_TRUE(g.SetValue(Value(2)));
  EXPECT_EQ(g.ButtonIndex(), 3);
  EXPECT_EQ(g.GetValue(), Value(2));
  // A value no button holds: no button, and the value itself is kept.
  EXPECT_FALSE(g.SetValue(Value(-3)));
  EXPECT_EQ(g.ButtonIndex(), 0);
  EXPECT_EQ(g.GetValue(), Value(-3));
  // 9 is on no button either, but here the first button is chosen and its value returned, where
  // plain `SetValue` keeps the unknown value.
  EXPECT_EQ(g.SetValidValue(Value(9), "Estado inv\xE1lido"), Value(0));
  EXPECT_EQ(g.ButtonIndex(), 1);
  EXPECT_EQ(ui_->boxes.size(), 1u);
  // Hiding the group takes its title label along, and showing it through the form's `SetProperty`,
  // addressed by class name, brings the label back.
  g.SetVisible(false);
  EXPECT_FALSE(f.title->view().visible());
  EXPECT_EQ(f.SetProperty("CQoRadioButton", "Visible", ".T."), 1);
  EXPECT_TRUE(f.title->view().visible());
  // The user picks button 4.
  g.LoadObj(0);
  h.click(g);
  g.select_from_view(4);
  f.user_change(g);
  EXPECT_FALSE(g.qo_field_saved);
  EXPECT_EQ(g.GetValue(), Value(3));
}

TEST_F(ValueLists, ListBoxItemsTagsAndColumns) {
  CQoListBox& l = *f.list;
  l.addColumn(1, "Documento", 120, 1);
  l.addColumn(2, "Fecha", 80, 1);
  EXPECT_EQ(l.columns()[0].alignment, 0);  // the first column is always left
  EXPECT_EQ(l.columns()[1].alignment, 1);
  EXPECT_EQ(l.AddItemData(Value(101), Value("FAC 101"), "doc"), 1);
  EXPECT_EQ(l.AddItemData(Value(102), Value("FAC 102"), "doc"), 2);
  // Inserting at 1 moves 101 to item 2 and 102 to item 3. Position 99 is past the end, so the last
  // item is appended as number 4.
  EXPECT_EQ(l.AddItemData(Value(50), Value("NCR 50"), "ncr", 1), 1);
  EXPECT_EQ(l.AddItemData(Value(7), Value("REC 7"), "rec", 99), 4);
  // Item 2 is 101 by now, as the insertion has already happened.
  l.subItem(2, 1, "2024-01-03");
  EXPECT_EQ(l.listcount(), 4);
  EXPECT_EQ(l.find(Value(102)), 3);
  // Kinds are compared as well as contents: the text "102" does not find the number 102.
  EXPECT_EQ(l.find(Value("102")), 0);
  EXPECT_EQ(l.GetNValue(2), Value(101));
  EXPECT_EQ(l.GetNValue(2, 1), Value("2024-01-03"));
  EXPECT_EQ(l.GetNValue(9), Value(0.0));
  EXPECT_EQ(l.GetText(1), "NCR 50");
  EXPECT_EQ(l.ListText(2), "2024-01-03");  // two columns: the second
  EXPECT_EQ(l.GetText(9), "");
  EXPECT_TRUE(l.SetValue(Value(7)));
  EXPECT_FALSE(l.selected(4));  // SetValue does not move the selection
  // Nothing is selected, so the value is empty although `SetValue` has just found 7.
  EXPECT_EQ(l.GetValue(), Value(std::string()));
  // newValue of a value no item holds changes nothing (item 0 is no item).
  EXPECT_FALSE(l.newValue(Value(999), Value(1)));
  EXPECT_EQ(l.GetNValue(1), Value(50));
  EXPECT_TRUE(l.newValue(Value(50), Value(51)));
  EXPECT_EQ(l.find(Value(51)), 1);
  // Unlike the combo, the list box does not fall back to its first item: it shows the message and
  // answers the empty value.
  EXPECT_EQ(l.SetValidValue(Value(999), "No existe"), Value(std::string()));
  EXPECT_EQ(ui_->boxes.size(), 1u);
  l.RemoveData(Value(51));
  EXPECT_EQ(l.listcount(), 3);
  EXPECT_EQ(l.ListCount(), 3);
}

TEST_F(ValueLists, ListBoxSortsAndDragsItsSelectedTags) {
  CQoListBox& l = *f.list;
  for (const char* t : {"pera", "banana", "manzana", "banana2"}) l.AddItemData(Value(t), Value(t), "");
  l.sort(1);
  std::vector<std::string> got;
  for (const auto& it : l.list_items()) got.push_back(it.text);
  EXPECT_EQ(got, (std::vector<std::string>{"banana", "banana2", "manzana", "pera"}));
  EXPECT_EQ(l.List(1), "banana");
  l.sort(1);  // again on the same column: descending
  EXPECT_EQ(l.list_items().front().text, "pera");
  EXPECT_TRUE(l.sorted_descending());

  l.setDragDrop("lstdocs", "");
  EXPECT_EQ(l.DragMode, 1);
  EXPECT_EQ(l.OLEDropMode, 0);
  l.select(1);
  l.select(3);
  // The list is now pera, manzana, banana2, banana, so items 1 and 3 give these tags, in list
  // order and each closed by a newline.
  EXPECT_EQ(l.DragData(), "pera\nbanana2\n");
  int drops = 0;
  // The handler reads the item and the data from the control, so `Drop` must fill both in before
  // calling it.
  l.on_drop = [&](CQoListBox& b) {
    ++drops;
    EXPECT_EQ(b.dropitem, 2);
    EXPECT_EQ(b.dropdata, "x\ny\n");
  };
  l.DragOver(2);
  EXPECT_EQ(l.highlighted, 2);
  l.Drop(2, "x\ny\n");
  EXPECT_EQ(l.highlighted, 0);
  EXPECT_EQ(drops, 1);
  // The handler expects item 2 and would fail on the next drop; it also refers to the local
  // `drops`.
  l.on_drop = nullptr;
  l.Drop(40, "z\n");  // over no item
  EXPECT_EQ(l.dropitem, 0);
}

TEST_F(ValueLists, ListBoxIconsComeFromTheSharedImageListWhenItExists) {
  CQoListBox& l = *f.list;
  l.showicons = 1;
  EXPECT_FALSE(l.uses_image_list());
  // Both conditions are needed: a shared image list in the runtime and `showicons` switched on.
  rt().qoimagelist = Value(std::string("imagelist"));
  EXPECT_TRUE(l.uses_image_list());
  l.showicons = 0;
  EXPECT_FALSE(l.uses_image_list());
}

// ---- Lists from table files -------------------------------------------------------

class DynData : public ValueLists {
 protected:
  void SetUp() override {
    std::random_device rd;
    // A random suffix keeps runs that overlap from writing into the same directory.
    dir_ = fs::temp_directory_path() / ("vt-dyndata-" + std::to_string(rd()));
    fs::create_directories(dir_);
    make("clientes_a", {{"A1", "Zeta"}, {"A2", "Alfa"}, {"A3", "Beta"}}, true);
    make("clientes_b", {{"B1", "Uno"}, {"B2", "Dos"}}, false);
  }
  // Tables are closed before their files are removed, since an open file can block deletion on
  // some systems. The error code overload keeps a failed removal from throwing out of the
  // teardown.
  void TearDown() override {
    lt::session().close_all();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Builds the rows in a temporary cursor, writes them out as a table file and closes the cursor,
  // so each test starts with no table open. With `delete_last` an extra record A9 is appended and
  // marked deleted, for checking that lists skip it.
  void make(const std::string& name, std::vector<std::pair<std::string, std::string>> rows, bool delete_last) {
    // The widths show up in the results: a two-letter code comes back from the table padded to
    // four characters.
    lt::Structure st{*lt::make_field("CODIGO", 'C', 4), *lt::make_field("NOMBRE", 'C', 20)};
    auto c = lt::session().create("tmpmake", st);
    ASSERT_TRUE(c.ok());
    for (const auto& [k, v] : rows) ASSERT_TRUE((*c)->append({Value(k), Value(v)}));
    if (delete_last) {
      ASSERT_TRUE((*c)->append({Value("A9"), Value("Borrado")}));
      ASSERT_TRUE((*c)->delete_record());
    }
    ASSERT_TRUE(lt::write_dbf(**c, path(name)));
    ASSERT_TRUE(lt::session().close("tmpmake"));
  }
  std::string path(const std::string& name) const { return (dir_ / (name + ".dbf")).string(); }
  fs::path dir_;
};

// Reads the values directly from `qo_data`, whose entries are counted from 1; slot 0 is passed
// over.
std::vector<std::string> values_of(const QoValueList& c) {
  std::vector<std::string> v;
  for (int i = 1; i <= c.qo_data_items; ++i) v.push_back(c.qo_data[static_cast<std::size_t>(i)].text());
  return v;
}

TEST_F(DynData, TablesWithTheSamePrefixDoNotShareAWorkArea) {
  CQoComboBox a("a"), b("b");
  ASSERT_TRUE(a.AddDynData("CODIGO", "NOMBRE", path("clientes_a"), "", false));
  ASSERT_TRUE(b.AddDynData("CODIGO", "NOMBRE", path("clientes_b"), "", false));
  EXPECT_EQ(values_of(a), (std::vector<std::string>{"A1  ", "A2  ", "A3  "}));  // deleted record left out
  EXPECT_EQ(values_of(b), (std::vector<std::string>{"B1  ", "B2  "}));
  EXPECT_TRUE(lt::session().aliases().empty());  // neither was open: both closed again
}

TEST_F(DynData, AnOpenTableStaysOpenOnItsRecordAndOrder) {
  lt::Session& s = lt::session();
  auto other = s.create("otro", {*lt::make_field("X", 'N', 3)});
  ASSERT_TRUE(other.ok());
  auto open = s.open_dbf(path("clientes_a"), "clientes");
  ASSERT_TRUE(open.ok());
  lt::Cursor* c = *open;
  // Gives the table an order and a current record that filling the list would disturb, while
  // another work area is selected. The checks at the end expect all three back as they were, and
  // only the two original aliases open.
  ASSERT_TRUE(c->index_on("NOMBRE", "NOMBRE"));
  ASSERT_TRUE(c->go(2));
  s.select("otro");
  CQoComboBox a("a");
  // The same file by another spelling of its path.
  const std::string other_spelling = (dir_ / "." / "clientes_a.dbf").string();
  ASSERT_TRUE(a.AddDynData("CODIGO", "ALLTRIM(NOMBRE) + ' (' + ALLTRIM(CODIGO) + ')'", other_spelling, "sort", true));
  EXPECT_EQ(a.List(1), "");  // the empty entry first
  EXPECT_EQ(a.GetNValue(1), Value(std::string()));
  // Sorting is by the built text, so Alfa (A2) leads, though its record is the second. The blank
  // entry stays ahead of the sorted ones, which puts the three names at 2 to 4.
  EXPECT_EQ(a.List(2), "Alfa (A2)");
  EXPECT_EQ(a.List(4), "Zeta (A1)");
  EXPECT_TRUE(vt::iequals(s.selected_cursor()->alias(), "otro"));
  ASSERT_TRUE(s.used("clientes"));
  EXPECT_EQ(c->recno(), 2);
  EXPECT_EQ(c->order(), "NOMBRE");
  EXPECT_EQ(s.aliases().size(), 2u);
}

TEST_F(DynData, ExpressionsAreCompiledNeverRun) {
  struct Row {
    const char* code;
    const char* desc;
  } rows[] = {
      {"CODIGO", "NOMBRE); DELETE FROM t1; --"},
      {"SYS(2015)", "NOMBRE"},
      {"CODIGO", "MACRO(&x)"},
      {"FILETOSTR('/etc/passwd')", "NOMBRE"},
  };
  // Either expression can be the one at fault. A refused call must leave nothing behind: no
  // entries, no open table, and exactly one message, hence the clearing of the boxes for each row.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.desc);
    ui_->boxes.clear();
    CQoComboBox a("a");
    EXPECT_FALSE(a.AddDynData(r.code, r.desc, path("clientes_a"), "", false));
    EXPECT_EQ(a.ListCount(), 0);
    ASSERT_EQ(ui_->boxes.size(), 1u);  // shown to the user
    EXPECT_TRUE(lt::session().aliases().empty());
  }
  CQoComboBox missing("m");
  EXPECT_FALSE(missing.AddDynData("CODIGO", "NOMBRE", path("no_existe"), "", false));
}

TEST_F(DynData, ListBoxFromAnOpenCursor) {
  auto c = lt::session().create("monedas", {*lt::make_field("COD", 'N', 3), *lt::make_field("NOM", 'C', 10)});
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE((*c)->append({Value(1), Value("Peso")}));
  ASSERT_TRUE((*c)->append({Value(2), Value("Dolar")}));
  CQoListBox l("l");
  // The source is given here by the alias of an open cursor instead of a file path.
  ASSERT_TRUE(l.AddDynData("COD", "NOM", "monedas", "sort", true));
  ASSERT_EQ(l.listcount(), 3);
  // The blank entry takes its kind from the code field: COD is numeric, so its value is 0, where a
  // character field gives an empty string.
  EXPECT_EQ(l.GetNValue(1), Value(0.0));
  EXPECT_EQ(l.GetText(2), "Dolar     ");  // the field's width, as the table holds it
  EXPECT_EQ(l.GetNValue(2), Value(2));
  // The cursor was open before the call, so the fill must not close it.
  EXPECT_TRUE(lt::session().used("monedas"));
}

}  // namespace
}  // namespace vt::forms::test
