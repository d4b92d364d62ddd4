// The value-list controls: combo box, list box, option group and check box.
//
// Each shows one of a fixed or data-driven set of entries and hands the
// program the entry's stored value (any kind: text, number, date, datetime,
// logical), not its text.  Entries are kept in the control: `qo_data` holds
// the stored values in the order of the items, from 1.  The host's widget
// mirrors the control; when the user picks another entry the host tells the
// control (select_from_view...) and then the form (QOForm::user_change).
// A host view that wants to hear about changes the program makes implements
// ValueListSink; any other view (the scripted host's) is left alone.
//
// The shared work of the combo box and the list box is done by the module
// procedures whose names begin with I (IAddData, ISetValue, IGetValue...),
// on the common base QoValueList, as the generated code calls them.
//
// Empty states.  A combo box whose SetValue finds no entry shows no entry and
// answers the empty value of its kind from GetValue until another entry is
// selected (never the entry of the previous record).  A check box given a
// value that is neither of its two is cleared.  A list box's newValue of a
// value it does not hold changes nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vt/forms/control.h"
#include "vt/value.h"

namespace vt::forms {

// Told by the control when the program changed what the widget shows.
class ValueListSink {
 public:
  virtual ~ValueListSink() = default;
  // Items, captions, columns or layout changed: show them again.
  virtual void list_changed() = 0;
  // The selected entry, the state or the shown text changed.
  virtual void selection_changed() = 0;
};

// ---- Value helpers shared by the lists ------------------------------------------

// A date-time or a date as the run time's text of it, trimmed; a number as a
// 14-character integer text, trimmed (decimals rounded away); a logical as
// .T. / .F.; null as ""; text unchanged.
std::string AnyToString(const Value& v);
// The empty value of a generator type: "DTIME" the empty date-time, "DATE"
// the empty date, "INT" 0, "CHAR" `length` blanks, anything else 0.
Value NullFromQoType(std::string_view type, int length);
// The empty value of a value's kind: "" for text, the empty date or
// datetime, false for logical, 0 for anything else.
Value EmptyOfKind(const Value& v);
// Same kind and exactly equal, texts without their trailing blanks.
bool SameStoredValue(const Value& a, const Value& b);

// ---- The common base of the combo box and the list box --------------------------

class QoValueList : public QOControl {
 public:
  explicit QoValueList(std::string name);

  // Stored values, parallel to the items, from 1 (qo_data[0] is unused, as
  // the run time's array starts with one empty cell).
  std::vector<Value> qo_data{Value()};
  int qo_data_items = 0;
  Value qo_selected = Value(std::string());
  bool qo_val_desc = false;

  // The kind of the control's own value (what GetValue gives for an empty
  // list): text unless declared otherwise.
  Value empty_value = Value(std::string());

  // ---- The item list (what the widget shows) --------------------------------
  int ListCount() const { return static_cast<int>(items_.size()); }
  const std::string& List(int index) const;
  // Selected item from 1; 0 for none.
  int ListIndex() const { return list_index_; }
  void SetListIndex(int index);
  const std::vector<std::string>& items() const { return items_; }
  // Inserts an item at `index` (from 1; 0 or beyond the end appends).
  virtual void InsertItem(int index, std::string_view text);
  virtual void RemoveItem(int index);
  virtual void ClearItems();

  // Whether a value was asked for (SetValue) since the list was last
  // filled or selected: an unmatched value leaves the empty state.
  bool value_missed() const { return missed_; }
  // The empty state: no entry selected after a value that is not in the list.
  void SetMissed();

  // ---- Value-list operations ----------------------------------------------------
  virtual void AddData(const Value& value, const Value& description, int index = -1);
  virtual void AddItem1(const Value& value, const Value& description, int index);
  virtual void RemoveData(const Value& value);
  virtual void Clear();
  // Clear, then the control's construction again (which refills the list).
  virtual void Reload();
  std::string ValAndDesc(const Value& value, const Value& description) const;
  std::string ValAndDescToText(const Value& value, std::string_view item_text) const;
  virtual bool SetValue(const Value& value);
  virtual Value SetValidValue(const Value& value, std::string_view message);
  Value GetValue() override;
  virtual std::string GetText(int index);
  virtual Value GetNValue(int index);
  virtual std::string ListText(int index);
  virtual Value TextToVal(std::string_view text, std::string_view type, int length);
  virtual std::string ValToText(const Value& value);
  // Fills the list from a table (see IAddDynData).
  Outcome AddDynData(std::string_view code, std::string_view description, std::string_view table, std::string_view sort,
                     bool allow_nulls);
  Value EmptyValue(std::string_view field) const;
  void InitControl() override;

  // The generated construction that fills the list (run by Construct and
  // Reload); by default `fill` when set.
  virtual void FillList() {
    if (fill) fill(*this);
  }
  std::function<void(QoValueList&)> fill;

  // The host: the user selected an item (from 1, 0 none).
  void select_from_view(int index);

 protected:
  void notify_list();
  void notify_selection();
  int list_index_ = 0;
  bool missed_ = false;
  // The table AddDynData works on while it fills (for EmptyValue).
  const void* dyn_structure_ = nullptr;

 private:
  std::vector<std::string> items_;
};

// ---- Module procedures (the I... procedures of the combo and list box) ----------

void IAddData(QoValueList& c, const Value& value, const Value& description, int index = -1);
void IAddItem1(QoValueList& c, const Value& value, const Value& description, int index);
void IRemoveData(QoValueList& c, const Value& value);
void IClear(QoValueList& c);
void IReload(QoValueList& c);
std::string IValAndDesc(const QoValueList& c, const Value& value, const Value& description);
std::string IValAndDescToText(const QoValueList& c, const Value& value, std::string_view item_text);
bool ISetValue(QoValueList& c, const Value& value);
Value ISetValidValue(QoValueList& c, const Value& value, std::string_view message);
Value IGetValue(QoValueList& c);
std::string IGetText(QoValueList& c, int index);
Value IGetNValue(QoValueList& c, int index);
Value ITextToVal(QoValueList& c, std::string_view text, std::string_view type, int length);
std::string IValToText(QoValueList& c, const Value& value);
// Fills the list from a table: `table` is a table file (.dbf), or the alias
// of a cursor open in the data session.  `code` and `description` are
// expressions over the table's fields (fields and the fixed functions of
// the local-table expression compiler: they are compiled, never run as
// code).  A table already open (the same file, compared by its full path)
// is used where it is and left on its record and order; one that was not
// open is opened in a free work area and closed again.  With `sort` "sort"
// the entries follow the description's order; with `allow_nulls` an empty
// entry comes first.  The selected work area is restored.  Errors: the
// table cannot be opened, an expression does not compile.
Outcome IAddDynData(QoValueList& c, std::string_view code, std::string_view description, std::string_view table,
                    std::string_view sort, bool allow_nulls);
bool ISearchData(QoValueList& c, std::string_view text);
void IInitControl(QoValueList& c);

// ---- Combo box ---------------------------------------------------------------------

class CQoComboBox : public QoValueList {
 public:
  explicit CQoComboBox(std::string name);
  std::string class_name() const override { return "CQoComboBox"; }
  ControlKind kind() const override { return ControlKind::ComboBox; }

  bool qoincrementalsearch = false;
  // 2 drop-down list (the default), 0 editable drop-down combo.
  int Style = 2;
  // The run time's own incremental search of the drop-down list.
  bool run_time_search = true;

  // The text shown (the edit part of an editable combo), and its selection.
  const std::string& DisplayText() const { return text_; }
  int SelStart() const { return sel_start_; }
  int SelLength() const { return sel_len_; }
  void SetDisplay(std::string text, int sel_start, int sel_len);

  bool SearchData(std::string_view text);

  void Construct() override;
  void LoadOld() override;
  void LoadObj(int loadtype) override;
  bool GotFocus() override;
  void InteractiveChange() override;
  KeyAction KeyPress(const KeyEvent& ev) override;
  void RightClick() override {}
  void GetSelected() override {}
  void CutSelected() override {}
  void PutSelected() override {}
  void SelectAll() override {}
  void DelSelected() override {}

  // The host: the user typed in the edit part (text and caret).
  void typed_from_view(std::string text, int caret);

 protected:
  void show_selection();

 private:
  std::string text_;
  int sel_start_ = 0, sel_len_ = 0;
};

// ---- List box ----------------------------------------------------------------------

class CQoListBox : public QoValueList {
 public:
  explicit CQoListBox(std::string name);
  std::string class_name() const override { return "CQoListBox"; }
  ControlKind kind() const override { return ControlKind::ListBox; }

  struct Item {
    std::string text;
    std::string icon;        // key in the image list
    std::string small_icon;  // key in the image list
    Value tag;
    std::vector<std::string> subitems;  // columns 2.. (index 0 is column 2)
    bool selected = false;
  };
  struct Column {
    std::string text;
    int width = 100;
    int alignment = 0;  // 0 left, 1 right, 2 centre
  };

  int showicons = 0;
  int hideheaders = 0;
  bool multiselect = true;
  int listcount() const { return static_cast<int>(items_.size()); }
  const std::vector<Item>& list_items() const { return items_; }
  const std::vector<Column>& columns() const { return columns_; }
  // Set while showicons is 1 and the global image list exists: the list
  // uses that image list's small icons (by key).
  bool uses_image_list() const;

  // AddData (value, description, icon [, index]) -> position of the new item.
  int AddItemData(const Value& value, const Value& description, std::string_view icon, int index = -1);
  int AddData(const Value& value, const Value& description, std::string_view icon, int index = -1) {
    return AddItemData(value, description, icon, index);
  }
  void AddData(const Value& value, const Value& description, int index = -1) override;
  Item& Add(const Value& value, const Value& description, std::string_view icon, int index = -1);
  int find(const Value& value) const;
  void RemoveData(const Value& value) override;
  void Clear() override;
  bool SetValue(const Value& value) override;
  Value SetValidValue(const Value& value, std::string_view message) override;
  Value GetValue() override;
  std::string GetText(int index) override;
  // The item's second column when the list shows more than one, else its text.
  std::string ListText(int index) override;
  Value GetNValue(int index) override { return GetNValue(index, 0); }
  Value GetNValue(int index, int column);
  void subItem(int item, int column, std::string_view text);
  void addColumn(int index, std::string_view text, int width, int alignment);
  bool selected(int index) const;
  void select(int index, bool on = true);
  // Replaces the tag of the item that holds `value`; false (nothing
  // changed) when no item holds it.
  bool newValue(const Value& value, const Value& new_value);
  std::string GetSelText() const;
  Value getSelectedItem() { return GetValue(); }
  // Sorts the items on a column (1 the text, 2.. the sub-items), ascending
  // then descending on a second call for the same column.
  void sort(int column);
  int sorted_column() const { return sort_column_; }
  bool sorted_descending() const { return sort_desc_; }

  // Hooks for generated code.
  virtual void ColorForSelected(int when) { (void)when; }
  virtual void SelChange() {}

  // Drag and drop.
  std::string drag_source, drop_target;
  int DragMode = 0;  // 1 automatic, 0 manual
  int OLEDropMode = 0;
  int dropitem = 0;
  std::string dropdata;
  int highlighted = 0;  // the item highlighted while something is dragged over
  void setDragDrop(std::string_view source, std::string_view destination);
  // The drag data: the tags of the selected items, each followed by LF.
  std::string DragData() const;
  // Over a drop target: the item under the pointer (0 none) is highlighted.
  void DragOver(int item);
  // The drop on `item` (0 none) with the dragged text: dropitem, dropdata,
  // then the generated drop.
  void Drop(int item, std::string_view data);
  virtual void drop() {
    if (on_drop) on_drop(*this);
  }
  std::function<void(CQoListBox&)> on_drop;

  void InsertItem(int index, std::string_view text) override;
  void RemoveItem(int index) override;
  void ClearItems() override;

  void Construct() override;
  void LoadOld() override;
  void LoadObj(int loadtype) override;
  bool GotFocus() override;
  bool LeaveFocus() override;
  void InteractiveChange() override;
  void Click() override;
  void RightClick() override {}

  // The host: the user changed the selection (items from 1).
  void selection_from_view(const std::vector<int>& selected_items);

 private:
  std::vector<Item> items_;
  std::vector<Column> columns_;
  int sort_column_ = 0;
  bool sort_desc_ = false;
};

// ---- Option group ------------------------------------------------------------------

class CQoRadioButton : public QOControl {
 public:
  explicit CQoRadioButton(std::string name);
  std::string class_name() const override { return "CQoRadioButton"; }
  ControlKind kind() const override { return ControlKind::OptionGroup; }

  struct Button {
    std::string caption;
    std::string font_name;
    double font_size = 0;
    bool italic = false, bold = false, strikethru = false, underline = false;
    int top = 0, left = 10;
    bool autosize = true;
  };

  std::string qotitleinstance;
  std::string qofontname;
  double qofontsize = 0;
  int qofontitalic = 0, qofontbold = 0, qofontstrikethru = 0, qofontunderline = 0;
  int qo_current_option = 0;
  Value qo_selected = Value(std::string());

  int ButtonCount() const { return static_cast<int>(buttons_.size()); }
  const std::vector<Button>& buttons() const { return buttons_; }
  // Selected button from 1 (the group's value); 0 for none.
  int ButtonIndex() const { return value_; }
  Value ButtonValue(int button) const;

  void AddData(const Value& value, const Value& caption);
  void RefreshProp();
  void InitControl() override;
  bool SetValue(const Value& value);
  Value SetValidValue(const Value& value, std::string_view message);
  Value GetValue() override;
  // Sets the visibility of the group and of its title control.
  void SetVisible(bool on);
  // The focus goes to the first button.
  void SetFocus();

  void Construct() override;
  void LoadOld() override;
  bool GotFocus() override;
  void InteractiveChange() override;
  bool set_property(std::string_view name, const Value& v) override;
  void RightClick() override {}
  void GetSelected() override {}
  void CutSelected() override {}
  void PutSelected() override {}
  void SelectAll() override {}
  void DelSelected() override {}

  virtual void FillList() {
    if (fill) fill(*this);
  }
  std::function<void(CQoRadioButton&)> fill;

  // The host: the user chose a button (from 1).
  void select_from_view(int button);

 protected:
  std::vector<Value> qo_data{Value()};
  int qo_data_items = 0;

 private:
  void notify_list();
  void notify_selection();
  std::vector<Button> buttons_;
  int value_ = 0;
};

// ---- Check box ---------------------------------------------------------------------

class CQoCheckBox : public QOControl {
 public:
  explicit CQoCheckBox(std::string name, std::string caption = {});
  std::string class_name() const override { return "CQoCheckBox"; }
  ControlKind kind() const override { return ControlKind::CheckBox; }

  Value qo_selected = Value(std::string());

  // 0 cleared, 1 ticked.
  int State() const { return state_; }
  void AddData(const Value& value);
  int DataItems() const { return qo_data_items; }
  virtual bool SetValue(const Value& value);
  virtual Value SetValidValue(const Value& value, std::string_view message);
  Value GetValue() override;
  Value TextToVal(int state, std::string_view type, int length) const;
  // 0, 1, or 2 when the value is neither of the two.
  int ValToText(const Value& value) const;
  void InitControl() override;

  void Construct() override;
  void LoadOld() override;
  bool GotFocus() override;
  void InteractiveChange() override;
  KeyAction KeyPress(const KeyEvent& ev) override;
  void RightClick() override {}
  void GetSelected() override {}
  void CutSelected() override {}
  void PutSelected() override {}
  void SelectAll() override {}
  void DelSelected() override {}

  virtual void FillList() {
    if (fill) fill(*this);
  }
  std::function<void(CQoCheckBox&)> fill;

  // The host: the user ticked or cleared the box.
  void state_from_view(int state);

 protected:
  void set_state(int s);
  std::vector<Value> qo_data{Value()};
  int qo_data_items = 0;

 private:
  int state_ = 0;
};

// ---- Grid-column variants ----------------------------------------------------------

class CQOComboBoxSf : public SfColumn<CQoComboBox> {
 public:
  explicit CQOComboBoxSf(std::string name) : SfColumn<CQoComboBox>(std::move(name)) {}
  std::string class_name() const override { return "CQOComboBoxSf"; }
  // Answers as the combo box without moving the selection.
  bool SetValue(const Value& value) override;
};

class CQOCheckBoxSf : public SfColumn<CQoCheckBox> {
 public:
  explicit CQOCheckBoxSf(std::string name, std::string caption = {})
      : SfColumn<CQoCheckBox>(std::move(name), std::move(caption)) {}
  std::string class_name() const override { return "CQOCheckBoxSf"; }
  // Verifies that the value is one of the two (returning it); otherwise
  // clears the box, shows the message and returns entry 1.
  Value SetValidValue(const Value& value, std::string_view message) override;
};

}  // namespace vt::forms
