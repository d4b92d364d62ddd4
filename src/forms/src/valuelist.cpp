/*
 * Form controls that show descriptions and hand back the stored values behind them: combo box,
 * list box, radio group, check box and two grid variants. Construct runs FillList, LoadObj and
 * SetTabOrder in that order, so the old value is noted once the entries exist. A user change
 * settles qo_selected, which is then compared with qo_oldvalue to mark the control as changed.
 * Combo, radio and check box values sit in qo_data from slot 1, while the list box keeps its
 * values as row tags. QoValueList methods forward to the I... functions, which call back through
 * the control.
 */
#include "vt/forms/valuelist.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "vt/context.h"
#include "vt/datetext.h"
#include "vt/forms/form.h"
#include "vt/latin1.h"
#include "vt/localtable/expr.h"
#include "vt/localtable/table.h"
#include "vt/messages/messages.h"

namespace vt::forms {

namespace {

// A blank message keeps the control silent, so callers can pass on whatever message they were
// given without testing it.
void show(std::string_view message) {
  if (!vt::alltrim(message).empty()) qo_errmw(Value(std::string(message)));
}

Value rtrimmed(const Value& v) { return v.is_text() ? Value(vt::rtrim(v.text())) : v; }

// Ordering of description values for a sorted list (texts byte by byte).
bool value_less(const Value& a, const Value& b) {
  // Values of different types are ordered by type first, so a column of mixed types still gets the
  // one consistent order that std::stable_sort requires.
  if (a.type() != b.type()) return a.type() < b.type();
  switch (a.type()) {
    case ValueType::Character: return a.text() < b.text();
    case ValueType::Number: return a.number() < b.number();
    case ValueType::Date: return a.date() < b.date();
    case ValueType::DateTime: return a.datetime() < b.datetime();
    case ValueType::Logical: return !a.logical() && b.logical();
    // Remaining types compare as equal, which leaves such entries in the sequence they came in.
    default: return false;
  }
}

// Brings different spellings of one path to the same text so that they can be compared with ==.
// weakly_canonical also accepts a path whose last parts do not exist. If it fails, a purely
// textual normalization is used, and if the absolute path cannot be formed the input comes back as
// it was.
std::string canonical(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) return path;
  std::filesystem::path c = std::filesystem::weakly_canonical(p, ec);
  return ec ? p.lexically_normal().string() : c.string();
}

}  // namespace

// ---- Value helpers ---------------------------------------------------------------

std::string AnyToString(const Value& v) {
  // Dates and times are written under the current settings in rt().set. Text keeps its blanks, and
  // a type without a case gives an empty string.
  switch (v.type()) {
    case ValueType::Date: return vt::alltrim(dtoc(v.date(), rt().set));
    case ValueType::DateTime: return vt::alltrim(ttoc(v.datetime(), rt().set));
    case ValueType::Number: {
      // STR(n, 14): rounded half away from zero to an integer.
      const double r = std::round(v.number());
      char buf[64];
      // Rounding -0.4 gives negative zero, which would print as "-0"; the test swaps in 0.0. For
      // comparison, 2.5 prints as "3" and -2.5 as "-3".
      std::snprintf(buf, sizeof buf, "%.0f", r == 0 ? 0.0 : r);
      return buf;
    }
    case ValueType::Logical: return v.logical() ? ".T." : ".F.";
    case ValueType::Character: return v.text();
    default: return {};
  }
}

// Fallback value when a text or state has no stored value. The type name is matched without regard
// to case or outer blanks: "char" with length 5 gives five blanks, a negative length gives an
// empty text, and an unknown name gives the number 0.
Value NullFromQoType(std::string_view type, int length) {
  const std::string t = vt::upper(vt::alltrim(type));
  if (t == "DTIME") return Value(DateTime());
  if (t == "DATE") return Value(Date());
  if (t == "INT") return Value(0.0);
  if (t == "CHAR") return Value(std::string(static_cast<std::size_t>(std::max(0, length)), ' '));
  return Value(0.0);
}

// Keeps the type of v and drops its content, so a caller that expects a date still receives a date
// when nothing is selected. Types without a case become the number 0.
Value EmptyOfKind(const Value& v) {
  switch (v.type()) {
    case ValueType::Character: return Value(std::string());
    case ValueType::Date: return Value(Date());
    case ValueType::DateTime: return Value(DateTime());
    case ValueType::Logical: return Value(false);
    default: return Value(0.0);
  }
}

// The match used for lookups in qo_data. Trailing blanks do not count, so a padded field "AB  "
// finds "AB", but the types must agree: the number 1 does not find the text "1".
bool SameStoredValue(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  if (a.is_text()) return vt::rtrim(a.text()) == vt::rtrim(b.text());
  return a == b;
}

// ---- QoValueList -------------------------------------------------------------------

QoValueList::QoValueList(std::string name) : QOControl(std::move(name)) {}

// Positions start at 1. The result is a reference into items_, so it must not be held across an
// insert, a removal or a clear; a position outside the list gives a shared empty string.
const std::string& QoValueList::List(int index) const {
  static const std::string none;
  if (index < 1 || index > ListCount()) return none;
  return items_[static_cast<std::size_t>(index - 1)];
}

// A position outside the list means no selection. A real selection also ends the missed state,
// which lets IGetValue answer from the list again.
void QoValueList::SetListIndex(int index) {
  list_index_ = index >= 1 && index <= ListCount() ? index : 0;
  if (list_index_ > 0) missed_ = false;
  // SetDisplay notifies the view itself, so only the other controls need the call in the else
  // branch. Position 0 gives an empty display through List.
  if (auto* combo = dynamic_cast<CQoComboBox*>(this)) combo->SetDisplay(List(list_index_), 0, 0);
  else notify_selection();
}

// Records that a value was asked for and not found. IGetValue tells this apart from a list where
// nothing has been chosen yet, and only in the latter case picks the first entry.
void QoValueList::SetMissed() {
  list_index_ = 0;
  missed_ = true;
  if (auto* combo = dynamic_cast<CQoComboBox*>(this)) combo->SetDisplay(std::string(), 0, 0);
  notify_selection();
}

// Same bookkeeping as SetListIndex, but without touching the display or notifying the view.
// ISearchData relies on this to set its own text and caret afterwards.
void QoValueList::select_from_view(int index) {
  list_index_ = index >= 1 && index <= ListCount() ? index : 0;
  if (list_index_ > 0) missed_ = false;
}

void QoValueList::InsertItem(int index, std::string_view text) {
  if (index < 1 || index > ListCount()) index = ListCount() + 1;
  items_.insert(items_.begin() + (index - 1), std::string(text));
  // The selection follows its entry: with entry 3 selected, an insert at position 2 moves the
  // selection to 4.
  if (list_index_ >= index) ++list_index_;
  notify_list();
}

void QoValueList::RemoveItem(int index) {
  if (index < 1 || index > ListCount()) return;
  items_.erase(items_.begin() + (index - 1));
  // Removing the selected entry leaves nothing selected; removing one before it moves the position
  // down by one so that it still names the same entry.
  if (list_index_ == index) list_index_ = 0;
  else if (list_index_ > index) --list_index_;
  notify_list();
}

void QoValueList::ClearItems() {
  items_.clear();
  list_index_ = 0;
  notify_list();
}

void QoValueList::notify_list() {
  // A view that does not implement ValueListSink is skipped, so the list can be filled whatever
  // view is attached.
  if (auto* s = dynamic_cast<ValueListSink*>(&view())) s->list_changed();
}

void QoValueList::notify_selection() {
  if (auto* s = dynamic_cast<ValueListSink*>(&view())) s->selection_changed();
}

// These methods hold no logic of their own. The I... functions receive the control and work
// through its methods, so a change to the behaviour belongs there.
void QoValueList::AddData(const Value& v, const Value& d, int index) { IAddData(*this, v, d, index); }
void QoValueList::AddItem1(const Value& v, const Value& d, int index) { IAddItem1(*this, v, d, index); }
void QoValueList::RemoveData(const Value& v) { IRemoveData(*this, v); }
void QoValueList::Clear() { IClear(*this); }
void QoValueList::Reload() { IReload(*this); }
std::string QoValueList::ValAndDesc(const Value& v, const Value& d) const { return IValAndDesc(*this, v, d); }
std::string QoValueList::ValAndDescToText(const Value& v, std::string_view t) const {
  return IValAndDescToText(*this, v, t);
}
bool QoValueList::SetValue(const Value& v) { return ISetValue(*this, v); }
Value QoValueList::SetValidValue(const Value& v, std::string_view m) { return ISetValidValue(*this, v, m); }
Value QoValueList::GetValue() { return IGetValue(*this); }
std::string QoValueList::GetText(int index) { return IGetText(*this, index); }
Value QoValueList::GetNValue(int index) { return IGetNValue(*this, index); }
std::string QoValueList::ListText(int index) { return List(index); }
Value QoValueList::TextToVal(std::string_view t, std::string_view type, int length) {
  return ITextToVal(*this, t, type, length);
}
std::string QoValueList::ValToText(const Value& v) { return IValToText(*this, v); }
Outcome QoValueList::AddDynData(std::string_view code, std::string_view desc, std::string_view table,
                                std::string_view sort, bool allow_nulls) {
  Outcome r = IAddDynData(*this, code, desc, table, sort, allow_nulls);
  // The failure is both shown to the user and returned, so a caller need not show it again.
  if (!r) show(r.error().message);
  return r;
}
void QoValueList::InitControl() { IInitControl(*this); }

// Finds the type of field by compiling it against the selected cursor, without reading a record.
// With no cursor, or an expression that does not compile, the answer is an empty text.
Value QoValueList::EmptyValue(std::string_view field) const {
  const lt::Cursor* c = lt::session().selected_cursor();
  if (!c) return Value(std::string());
  auto e = lt::Expr::compile(field, c->structure());
  if (!e) return Value(std::string());
  switch (e->type()) {
    case 'N': return Value(0.0);
    case 'D': return Value(Date());
    default: return Value(std::string());
  }
}

// ---- The I... procedures -------------------------------------------------------------

void IAddData(QoValueList& c, const Value& value, const Value& description, int index) {
  if (index == 0) return;  // an index of 0 adds nothing
  const int count = c.ListCount();
  // A negative position or one past the end appends. With 3 entries, -1 and 9 both become 4, while
  // 3 inserts before the last entry.
  if (index < 0 || index > count) index = count + 1;
  c.InsertItem(index, c.ValAndDesc(value, description));
  // Slot 0 of qo_data is a filler, so the value of entry n is at qo_data[n]. The resize makes sure
  // that begin() + index exists: for the first entry of an empty vector it creates the filler, and
  // the value then lands in slot 1.
  if (static_cast<int>(c.qo_data.size()) < index) c.qo_data.resize(static_cast<std::size_t>(index));
  c.qo_data.insert(c.qo_data.begin() + index, value);
  c.qo_data_items = c.ListCount();
}

// Adds display text only: qo_data and qo_data_items stay unchanged, so the value lookups do not
// see this entry.
void IAddItem1(QoValueList& c, const Value& value, const Value& description, int index) {
  c.InsertItem(index > 0 ? index : -1, c.ValAndDesc(value, description));
}

// Removes the first matching entry only. The comparison is Value's own ==, not SameStoredValue.
// Text and value are taken out at the same position to keep the two lists parallel.
void IRemoveData(QoValueList& c, const Value& value) {
  for (int i = 1; i <= c.qo_data_items && i < static_cast<int>(c.qo_data.size()); ++i) {
    const Value& v = c.qo_data[static_cast<std::size_t>(i)];
    if (v.type() == value.type() && v == value) {
      c.RemoveItem(i);
      c.qo_data.erase(c.qo_data.begin() + i);
      c.qo_data_items = c.ListCount();
      return;
    }
  }
}

void IClear(QoValueList& c) {
  c.ClearItems();
  // One filler value stays in slot 0, so the next value again goes to slot 1.
  c.qo_data.assign(1, Value());
  c.qo_data_items = 0;
}

// The clear has to come first, because Construct runs FillList again and would otherwise add the
// entries a second time.
void IReload(QoValueList& c) {
  c.Clear();
  c.Construct();
}

// With qo_val_desc on, the value is shown in front: value 12 and description "Berlin" give
// "12-Berlin". IValAndDescToText undoes this and must use the same separator length.
std::string IValAndDesc(const QoValueList& c, const Value& value, const Value& description) {
  if (c.qo_val_desc) return AnyToString(value) + "-" + AnyToString(description);
  return AnyToString(description);
}

std::string IValAndDescToText(const QoValueList& c, const Value& value, std::string_view item_text) {
  if (!c.qo_val_desc) return std::string(item_text);
  // The value's text plus one character for the hyphen. For value 12 the cut is 3, so "12-Berlin"
  // gives "Berlin"; an item no longer than the cut gives an empty text.
  const std::size_t cut = AnyToString(value).size() + 1;
  return cut >= item_text.size() ? std::string() : std::string(item_text.substr(cut));
}

bool ISetValue(QoValueList& c, const Value& value) {
  // The requested value is remembered even when the list does not hold it;
  // CQoComboBox::InteractiveChange uses it to look for the entry again.
  c.qo_selected = rtrimmed(value);
  for (int i = 1; i <= c.qo_data_items && i < static_cast<int>(c.qo_data.size()); ++i) {
    if (SameStoredValue(c.qo_data[static_cast<std::size_t>(i)], value)) {
      c.SetListIndex(i);
      return true;
    }
  }
  // Not in the list: no entry stays selected (the previous record's entry
  // would otherwise be what GetValue answers).
  c.SetMissed();
  return false;
}

// An empty list accepts any value, since there is nothing to check against. Otherwise an unknown
// value is replaced by the first entry, the message is shown, and the caller receives the value
// that is now selected.
Value ISetValidValue(QoValueList& c, const Value& value, std::string_view message) {
  if (c.SetValue(value) || c.qo_data_items == 0) return value;
  c.SetListIndex(1);
  show(message);
  return c.GetNValue(1);
}

// Reading can change the control: if nothing was chosen and no lookup has failed, InitControl
// selects the first entry, and its value is returned. The answer is also stored in qo_selected.
Value IGetValue(QoValueList& c) {
  if (c.qo_data_items == 0) return EmptyOfKind(c.empty_value);
  if (c.ListIndex() == 0) {
    // A value asked for and not found leaves the empty state: the entry of
    // another record is never answered, nor one chosen silently.
    if (c.value_missed()) return EmptyOfKind(c.empty_value);
    c.InitControl();
  }
  const int i = c.ListIndex();
  // InitControl may have selected nothing, and entries added as plain text may have no value, so
  // the position is checked against qo_data before it is used.
  if (i < 1 || i >= static_cast<int>(c.qo_data.size())) return EmptyOfKind(c.empty_value);
  c.qo_selected = c.qo_data[static_cast<std::size_t>(i)];
  return c.qo_selected;
}

// A position outside the list asks for the current text: what a combo box displays, which may be
// half typed, or the selected entry of another control. A valid position gives the entry without
// its value prefix.
std::string IGetText(QoValueList& c, int index) {
  if (index < 1 || index > c.ListCount()) {
    if (auto* combo = dynamic_cast<CQoComboBox*>(&c)) return combo->DisplayText();
    return c.List(c.ListIndex());
  }
  const Value v = index < static_cast<int>(c.qo_data.size()) ? c.qo_data[static_cast<std::size_t>(index)] : Value();
  return c.ValAndDescToText(v, c.List(index));
}

// A position without a stored value gives the number 0, whatever type the list holds.
Value IGetNValue(QoValueList& c, int index) {
  if (index < 1 || index > c.qo_data_items || index >= static_cast<int>(c.qo_data.size())) return Value(0.0);
  return c.qo_data[static_cast<std::size_t>(index)];
}

// Compares with the full item text, so with qo_val_desc on the caller has to pass the value prefix
// as well. Trailing blanks are ignored, case is not, and the first of several equal texts wins.
Value ITextToVal(QoValueList& c, std::string_view text, std::string_view type, int length) {
  const std::string want = vt::rtrim(text);
  for (int i = 1; i <= c.ListCount(); ++i)
    if (vt::rtrim(c.List(i)) == want && i < static_cast<int>(c.qo_data.size()))
      return c.qo_data[static_cast<std::size_t>(i)];
  return NullFromQoType(type, length);
}

std::string IValToText(QoValueList& c, const Value& value) {
  for (int i = 1; i <= c.qo_data_items && i < static_cast<int>(c.qo_data.size()); ++i)
    if (SameStoredValue(c.qo_data[static_cast<std::size_t>(i)], value)) return c.List(i);
  return {};
}

Outcome IAddDynData(QoValueList& c, std::string_view code, std::string_view description, std::string_view table,
                    std::string_view sort, bool allow_nulls) {
  // Everything that can fail comes before the first AddData, so on an error the list keeps the
  // entries it had.
  lt::Session& s = lt::session();
  lt::SelectionGuard keep(s);
  const std::string name = vt::alltrim(table);
  if (name.empty()) return Error{lt::kErrAlias, "AddDynData: no table given"};

  // The table: a cursor open under that alias, or a table file compared by
  // its full path with the tables already open.
  lt::Cursor* cur = nullptr;
  bool was_open = false;
  // A name with a slash, backslash or dot can only be a file. "customers" is tried as an alias
  // first and then as customers.dbf.
  const bool plain_alias = name.find_first_of("/\\.") == std::string::npos;
  if (plain_alias) cur = s.cursor(name);
  std::string path;
  if (!cur) {
    path = vt::replace_all(name, "\\", "/");
    // Only the last path part is searched for a dot, so "data.old/items" still gets its extension.
    // Without a slash, npos + 1 wraps to 0 and the whole name is taken.
    const std::string base = path.substr(path.find_last_of('/') + 1);
    if (base.find('.') == std::string::npos) path += ".dbf";
    const std::string full = canonical(path);
    for (const std::string& a : s.aliases()) {
      lt::Cursor* o = s.cursor(a);
      // Cursors without a file path cannot match and are passed over. Comparing full paths finds
      // the table even if it was opened under another alias or spelling.
      if (o && !o->table()->path().empty() && canonical(o->table()->path()) == full) {
        cur = o;
        break;
      }
    }
  }
  if (cur) was_open = true;
  std::int64_t old_rec = 0;
  std::string old_order;
  if (was_open) {
    // 0 notes that the cursor stood at end of file; the go at the end is then skipped.
    old_rec = cur->eof() ? 0 : cur->recno();
    old_order = cur->order();
  } else {
    // A work area and an alias of its own, so that no table already open
    // (whatever its name) is closed or shared.
    static int serial = 0;
    std::string alias;
    // The counter is static and keeps rising, so names are not reused between calls, and the loop
    // passes over any alias already taken.
    do alias = "QODYN_" + std::to_string(++serial);
    while (s.used(alias));
    auto opened = s.open_dbf(path, alias, lt::OpenMode::ReadOnly);
    if (!opened) return Error{opened.error().code, "AddDynData: " + opened.error().message};
    cur = *opened;
  }
  const int area = cur->area();
  // Closes only a table that this call opened; a cursor found open stays open for its user. Each
  // return below this point has to call it first.
  auto close_again = [&] {
    if (!was_open) (void)s.close(area);
  };

  auto ce = lt::Expr::compile(code, cur->structure());
  if (!ce) {
    close_again();
    return Error{ce.error().code, "AddDynData: " + ce.error().message};
  }
  auto de = lt::Expr::compile(description, cur->structure());
  if (!de) {
    close_again();
    return Error{de.error().code, "AddDynData: " + de.error().message};
  }
  std::vector<std::pair<Value, Value>> entries;
  // Both expressions are evaluated per record and the pairs collected, with deleted records left
  // out. Adding waits until the walk is over, because the sort needs all pairs.
  auto walked = cur->scan([&](const lt::RecordView& r) {
    if (!r.deleted) entries.emplace_back(ce->eval(r), de->eval(r));
    return true;
  });
  if (!walked) {
    close_again();
    return Error{walked.error().code, "AddDynData: " + walked.error().message};
  }
  // Only the word "sort", in any case, sorts the entries; otherwise they keep the order of the
  // walk. The key is the description, not the code, and equal descriptions stay in walk order.
  if (vt::iequals(vt::alltrim(sort), "sort"))
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return value_less(a.second, b.second); });
  auto empty_of = [](char type) {
    if (type == 'N') return Value(0.0);
    if (type == 'D') return Value(Date());
    return Value(std::string());
  };
  // The empty entry is typed like the two expressions, so a numeric code gets 0 and a date code an
  // empty date. It is handed over before the sorted entries and therefore takes no part in the
  // sort.
  if (allow_nulls) c.AddData(empty_of(ce->type()), empty_of(de->type()));
  for (const auto& [v, d] : entries) c.AddData(v, d);

  if (was_open) {
    // The walk did not move the pointer; order and record are as they were.
    if (cur->order() != old_order) (void)cur->set_order(old_order);
    if (old_rec > 0 && cur->recno() != old_rec) (void)cur->go(old_rec);
  } else {
    close_again();
  }
  return {};
}

// Completes typed text to the first item that begins with it, ignoring case. Returns false if none
// does, after putting back the text shown before.
bool ISearchData(QoValueList& c, std::string_view text) {
  auto* combo = dynamic_cast<CQoComboBox*>(&c);
  const std::string t = vt::alltrim(text);
  const int caret = combo ? combo->SelStart() : 0;
  for (int i = 1; i <= c.ListCount(); ++i) {
    const std::string& item = c.List(i);
    if (item.size() >= t.size() && vt::iequals(std::string_view(item).substr(0, t.size()), t)) {
      // SetListIndex would reset the caret to 0 and end the typing position, so the position is
      // set silently and the display follows below.
      c.select_from_view(i);
      if (combo) {
        // The completed part is selected so that the next key replaces it: "Be" with the caret at
        // 2 becomes "Berlin" with the last 4 characters selected. A caret beyond the item's end
        // selects the whole item instead.
        const int rest = static_cast<int>(item.size()) - caret;
        if (rest < 0) combo->SetDisplay(item, 0, static_cast<int>(item.size()));
        else combo->SetDisplay(item, caret, rest);
      }
      return true;
    }
  }
  // No item begins so: the previous selection comes back.
  if (combo) {
    // The selected entry is restored or, without one, the typed text loses its last character. The
    // caret steps back over the rejected key: with "Berlin" selected, typing "Bex" gives "Berlin"
    // again, caret at 2 and 4 characters selected.
    const std::string back = c.ListIndex() > 0 ? c.List(c.ListIndex()) : t.substr(0, t.empty() ? 0 : t.size() - 1);
    const int at = std::max(0, caret - 1);
    const int len = static_cast<int>(vt::alltrim(back).size());
    combo->SetDisplay(back, std::min(at, len), std::max(0, len - at));
  }
  return false;
}

void IInitControl(QoValueList& c) {
  if (c.ListCount() > 0) c.SetListIndex(1);
}

// ---- CQoComboBox -----------------------------------------------------------------------

CQoComboBox::CQoComboBox(std::string name) : QoValueList(std::move(name)) {
  model().width_ = 120;
  model().height_ = 22;
}

void CQoComboBox::SetDisplay(std::string text, int sel_start, int sel_len) {
  text_ = std::move(text);
  // The start is limited first, because the allowed length depends on it. For "Berlin", start 4
  // and length 10 give a selection of 2 characters.
  sel_start_ = std::clamp(sel_start, 0, static_cast<int>(text_.size()));
  sel_len_ = std::clamp(sel_len, 0, static_cast<int>(text_.size()) - sel_start_);
  notify_selection();
}

// Changes the fields only; the caller has to notify the view.
void CQoComboBox::show_selection() {
  text_ = ListIndex() > 0 ? List(ListIndex()) : std::string();
  sel_start_ = 0;
  sel_len_ = 0;
}

bool CQoComboBox::SearchData(std::string_view text) { return ISearchData(*this, text); }

void CQoComboBox::Construct() {
  FillList();
  LoadObj(2);
  SetTabOrder();
}

void CQoComboBox::LoadOld() {
  // Without a selection the earlier qo_oldvalue stays in force.
  if (ListIndex() > 0 && ListIndex() < static_cast<int>(qo_data.size()))
    qo_oldvalue = qo_data[static_cast<std::size_t>(ListIndex())];
}

void CQoComboBox::LoadObj(int loadtype) {
  (void)loadtype;
  LoadOld();
  // Loading is not a user edit, so the form's update flag is cleared.
  if (form()) form()->qo_is_updated = false;
}

bool CQoComboBox::GotFocus() {
  // A true result from the base class ends the handling here, before style and selection are
  // touched.
  if (QOControl::GotFocus()) return true;
  if (qoincrementalsearch) {
    run_time_search = false;
    Style = 0;
  } else {
    run_time_search = true;
    Style = 2;
  }
  const std::string t = vt::alltrim(ListIndex() > 0 ? List(ListIndex()) : text_);
  text_ = ListIndex() > 0 ? List(ListIndex()) : text_;
  sel_start_ = 0;
  // Only the length without outer blanks is selected, so a padded "Berlin   " selects 6
  // characters.
  sel_len_ = static_cast<int>(t.size());
  notify_list();  // the style may have changed
  notify_selection();
  return false;
}

// Takes over what the view already shows, hence no notification. The list position stays as it was
// until InteractiveChange runs the search.
void CQoComboBox::typed_from_view(std::string text, int caret) {
  text_ = std::move(text);
  sel_start_ = std::clamp(caret, 0, static_cast<int>(text_.size()));
  sel_len_ = 0;
}

void CQoComboBox::InteractiveChange() {
  if (qoincrementalsearch) (void)SearchData(text_);
  // Nothing selected after typing: the last requested value is looked up again before qo_selected
  // is read from the list.
  if (ListIndex() == 0) (void)SetValue(qo_selected);
  if (ListIndex() > 0 && ListIndex() < static_cast<int>(qo_data.size()))
    qo_selected = qo_data[static_cast<std::size_t>(ListIndex())];
  LoadLocalVar();
  // Values of different types are not compared, so a change of type alone does not mark the
  // control as changed.
  if (qo_selected.type() == qo_oldvalue.type() && !(qo_selected == qo_oldvalue)) mark_changed();
  // With incremental search on, the display must be left alone, since show_selection would remove
  // the selected remainder and move the caret to 0.
  if (!qoincrementalsearch) {
    show_selection();
    notify_selection();
    Refresh();
  }
}

KeyAction CQoComboBox::KeyPress(const KeyEvent& ev) { return QOControl::KeyPress(ev); }

// ---- CQoListBox ------------------------------------------------------------------------

CQoListBox::CQoListBox(std::string name) : QoValueList(std::move(name)) {
  FontName = "MS Sans Serif";
  FontSize = 9;
  model().width_ = 200;
  model().height_ = 120;
}

bool CQoListBox::uses_image_list() const { return showicons == 1 && !rt().qoimagelist.is_null(); }

void CQoListBox::InsertItem(int index, std::string_view text) {
  // The position is settled before both inserts, so the row and the plain text in the base class
  // land at the same place.
  if (index < 1 || index > listcount()) index = listcount() + 1;
  Item it;
  it.text = std::string(text);
  items_.insert(items_.begin() + (index - 1), std::move(it));
  QoValueList::InsertItem(index, text);
}

void CQoListBox::RemoveItem(int index) {
  if (index < 1 || index > listcount()) return;
  items_.erase(items_.begin() + (index - 1));
  QoValueList::RemoveItem(index);
}

void CQoListBox::ClearItems() {
  items_.clear();
  QoValueList::ClearItems();
}

// The reference points into items_ and is valid only until rows are next added, removed or sorted.
CQoListBox::Item& CQoListBox::Add(const Value& value, const Value& description, std::string_view icon, int index) {
  const int at = AddItemData(value, description, icon, index);
  return items_[static_cast<std::size_t>(at - 1)];
}

int CQoListBox::AddItemData(const Value& value, const Value& description, std::string_view icon, int index) {
  // Position 0 appends here, whereas IAddData adds nothing for 0.
  if (index < 1 || index > listcount()) index = listcount() + 1;
  InsertItem(index, AnyToString(description));
  Item& it = items_[static_cast<std::size_t>(index - 1)];
  it.tag = value;
  it.icon = std::string(icon);
  it.small_icon = std::string(icon);
  qo_data_items = listcount();
  // InsertItem has already notified the view, but at that moment the row had only its text; this
  // call lets it pick up the tag and icons.
  notify_list();
  return index;
}

void CQoListBox::AddData(const Value& value, const Value& description, int index) {
  (void)AddItemData(value, description, "", index);
}

// Returns the position of the first row whose tag has the same type and value, or 0. Rows are
// matched by tag, not by qo_data.
int CQoListBox::find(const Value& value) const {
  for (int i = 1; i <= listcount(); ++i) {
    const Value& t = items_[static_cast<std::size_t>(i - 1)].tag;
    if (t.type() == value.type() && t == value) return i;
  }
  return 0;
}

void CQoListBox::RemoveData(const Value& value) {
  if (int i = find(value)) {
    RemoveItem(i);
    qo_data_items = listcount();
  }
}

void CQoListBox::Clear() {
  ClearItems();
  qo_data.assign(1, Value());
  qo_data_items = 0;
}

// Remembers the value and reports whether a row holds it. The selected flags of the rows stay as
// they are.
bool CQoListBox::SetValue(const Value& value) {
  qo_selected = value;
  return find(value) != 0;
}

Value CQoListBox::SetValidValue(const Value& value, std::string_view message) {
  if (find(value) != 0 || listcount() == 0) return value;
  show(message);
  return GetValue();
}

// With several rows selected the topmost one answers. With none, the result is an empty text and
// qo_selected keeps its last value.
Value CQoListBox::GetValue() {
  for (const Item& it : items_) {
    if (it.selected) {
      qo_selected = it.tag;
      return it.tag;
    }
  }
  return Value(std::string());
}

std::string CQoListBox::GetText(int index) {
  if (index < 1 || index > listcount()) return {};
  return items_[static_cast<std::size_t>(index - 1)].text;
}

std::string CQoListBox::ListText(int index) {
  if (index < 1 || index > listcount()) return {};
  const Item& it = items_[static_cast<std::size_t>(index - 1)];
  // In a list with several columns the text comes from the second column, which is the first
  // subitem; column 1 is the row's own text.
  if (columns_.size() > 1) return it.subitems.empty() ? std::string() : it.subitems.front();
  return it.text;
}

Value CQoListBox::GetNValue(int index, int column) {
  if (index < 1 || index > listcount()) return Value(0.0);
  const Item& it = items_[static_cast<std::size_t>(index - 1)];
  // Column 0 or below asks for the stored value, column 1 for the first subitem. A subitem that
  // was not set gives an empty text, a row outside the list the number 0.
  if (column <= 0) return it.tag;
  const std::size_t k = static_cast<std::size_t>(column - 1);
  return Value(k < it.subitems.size() ? it.subitems[k] : std::string());
}

void CQoListBox::subItem(int item, int column, std::string_view text) {
  if (item < 1 || item > listcount() || column < 1) return;
  Item& it = items_[static_cast<std::size_t>(item - 1)];
  const std::size_t k = static_cast<std::size_t>(column - 1);
  // Skipped columns are filled with empty texts: setting column 3 on a row with one subitem leaves
  // column 2 empty.
  if (it.subitems.size() <= k) it.subitems.resize(k + 1);
  it.subitems[k] = std::string(text);
  notify_list();
}

void CQoListBox::addColumn(int index, std::string_view text, int width, int alignment) {
  if (index < 1 || index > static_cast<int>(columns_.size())) index = static_cast<int>(columns_.size()) + 1;
  Column col{std::string(text), width, index == 1 ? 0 : alignment};
  columns_.insert(columns_.begin() + (index - 1), std::move(col));
  if (!columns_.empty()) columns_.front().alignment = 0;  // the first column is always left-aligned
  notify_list();
}

bool CQoListBox::selected(int index) const {
  if (index < 1 || index > listcount()) return false;
  return items_[static_cast<std::size_t>(index - 1)].selected;
}

void CQoListBox::select(int index, bool on) {
  if (index < 1 || index > listcount()) return;
  // In single selection, turning a row on clears the others first; turning one off affects that
  // row alone.
  if (!multiselect && on)
    for (Item& it : items_) it.selected = false;
  items_[static_cast<std::size_t>(index - 1)].selected = on;
  notify_selection();
}

// Changes the stored value of the first matching row; its displayed text stays.
bool CQoListBox::newValue(const Value& value, const Value& new_value) {
  const int i = find(value);
  if (i == 0) return false;
  items_[static_cast<std::size_t>(i - 1)].tag = new_value;
  return true;
}

std::string CQoListBox::GetSelText() const {
  for (const Item& it : items_)
    if (it.selected) return it.text;
  return {};
}

void CQoListBox::sort(int column) {
  // Sorting the same column again reverses the order, so repeated calls alternate between
  // ascending and descending. Another column starts ascending.
  const bool desc = column == sort_column_ && !sort_desc_ && sort_column_ > 0;
  sort_column_ = std::max(1, column);
  sort_desc_ = desc;
  auto key = [this](const Item& it) -> const std::string& {
    static const std::string none;
    if (sort_column_ <= 1) return it.text;
    // Column 1 is the row text, so column 2 is subitem 0. Missing subitems sort as empty texts,
    // and all keys compare as text: "10" comes before "9".
    const std::size_t k = static_cast<std::size_t>(sort_column_ - 2);
    return k < it.subitems.size() ? it.subitems[k] : none;
  };
  // Descending order swaps the two keys rather than negating the result, which would break the
  // strict ordering the sort needs for equal keys.
  std::stable_sort(items_.begin(), items_.end(),
                   [&](const Item& a, const Item& b) { return desc ? key(b) < key(a) : key(a) < key(b); });
  // The plain item texts follow the new order.
  QoValueList::ClearItems();
  for (const Item& it : items_) QoValueList::InsertItem(-1, it.text);
  notify_list();
}

void CQoListBox::setDragDrop(std::string_view source, std::string_view destination) {
  drag_source = std::string(source);
  drop_target = std::string(destination);
  DragMode = !vt::alltrim(source).empty() ? 1 : 0;
  OLEDropMode = !vt::alltrim(destination).empty() ? 1 : 0;
}

std::string CQoListBox::DragData() const {
  std::string out;
  // One line for each selected row, holding its stored value rather than its text and ending with
  // a newline; an empty selection gives an empty string.
  for (const Item& it : items_)
    if (it.selected) out += AnyToString(it.tag) + "\n";
  return out;
}

void CQoListBox::DragOver(int item) {
  highlighted = item >= 1 && item <= listcount() ? item : 0;
  notify_selection();
}

void CQoListBox::Drop(int item, std::string_view data) {
  highlighted = 0;
  // Target row and data are stored before drop() runs so that it can read them. A drop outside the
  // rows is reported as row 0.
  dropitem = item >= 1 && item <= listcount() ? item : 0;
  dropdata = std::string(data);
  notify_selection();
  drop();
}

void CQoListBox::Construct() {
  FillList();
  LoadObj(2);
  SetTabOrder();
}

void CQoListBox::LoadOld() {
  for (const Item& it : items_)
    if (it.selected) {
      qo_oldvalue = it.tag;
      return;
    }
  // Without a selected row the first row's value serves as the old value, so later changes are
  // measured against it.
  qo_oldvalue = items_.empty() ? Value(std::string()) : items_.front().tag;
}

void CQoListBox::LoadObj(int loadtype) {
  (void)loadtype;
  if (!items_.empty()) LoadOld();
  if (form()) form()->qo_is_updated = false;
}

bool CQoListBox::GotFocus() {
  if (QOControl::GotFocus()) return true;
  ColorForSelected(1);
  return false;
}

bool CQoListBox::LeaveFocus() {
  QOControl::LeaveFocus();
  ColorForSelected(2);
  return true;
}

// Replaces the whole selection with the view's; positions outside the list are ignored, and the
// view is not notified of its own change.
void CQoListBox::selection_from_view(const std::vector<int>& selected_items) {
  for (Item& it : items_) it.selected = false;
  for (int i : selected_items)
    if (i >= 1 && i <= listcount()) items_[static_cast<std::size_t>(i - 1)].selected = true;
}

void CQoListBox::InteractiveChange() {
  (void)GetValue();
  LoadLocalVar();
  if (qo_selected.type() == qo_oldvalue.type() && !(qo_selected == qo_oldvalue)) mark_changed();
  Refresh();
  SelChange();
}

void CQoListBox::Click() {}

// ---- CQoRadioButton ----------------------------------------------------------------------

CQoRadioButton::CQoRadioButton(std::string name) : QOControl(std::move(name)) {
  model().width_ = 120;
  model().height_ = 60;
}

Value CQoRadioButton::ButtonValue(int button) const {
  // Slot 0 of qo_data is the filler, so button 1 is at qo_data[1], although its Button is at
  // buttons_[0].
  if (button < 1 || button >= static_cast<int>(qo_data.size())) return Value();
  return qo_data[static_cast<std::size_t>(button)];
}

void CQoRadioButton::notify_list() {
  if (auto* s = dynamic_cast<ValueListSink*>(&view())) s->list_changed();
}

void CQoRadioButton::notify_selection() {
  if (auto* s = dynamic_cast<ValueListSink*>(&view())) s->selection_changed();
}

void CQoRadioButton::AddData(const Value& value, const Value& caption) {
  Button b;
  b.caption = AnyToString(caption);
  // A blank font name or a size of 0 leaves the button's own setting, while the four style flags
  // are applied in any case. RefreshProp follows the same rule for existing buttons.
  if (!vt::alltrim(qofontname).empty()) b.font_name = qofontname;
  if (qofontsize > 0) b.font_size = qofontsize;
  b.italic = qofontitalic != 0;
  b.bold = qofontbold != 0;
  b.strikethru = qofontstrikethru != 0;
  b.underline = qofontunderline != 0;
  b.autosize = true;
  b.left = 10;
  buttons_.push_back(std::move(b));
  // Relies on the filler in slot 0 being there already, otherwise the values would be one position
  // off from their buttons.
  qo_data.push_back(value);
  qo_data_items = ButtonCount();
  notify_list();
}

void CQoRadioButton::RefreshProp() {
  for (Button& b : buttons_) {
    if (!vt::alltrim(qofontname).empty()) b.font_name = qofontname;
    if (qofontsize > 0) b.font_size = qofontsize;
    b.italic = qofontitalic != 0;
    b.bold = qofontbold != 0;
    b.strikethru = qofontstrikethru != 0;
    b.underline = qofontunderline != 0;
  }
  notify_list();
}

void CQoRadioButton::InitControl() {
  // Also keeps the height below from being divided by zero buttons.
  if (qo_data_items == 0) return;
  value_ = 1;
  // Each button is placed near the middle of an equal strip. For height 60 and 3 buttons the
  // strips are 20 high and the tops are 6, 26 and 46.
  const double h = static_cast<double>(view().height()) / ButtonCount();
  for (int i = 1; i <= ButtonCount(); ++i)
    buttons_[static_cast<std::size_t>(i - 1)].top = static_cast<int>((i - 1) * h + h / 2 - 4);
  notify_list();
  notify_selection();
}

bool CQoRadioButton::SetValue(const Value& value) {
  qo_selected = rtrimmed(value);
  for (int i = 1; i <= qo_data_items; ++i) {
    if (SameStoredValue(qo_data[static_cast<std::size_t>(i)], value)) {
      value_ = i;
      notify_selection();
      return true;
    }
  }
  // No button holds it: none is selected, and GetValue gives the value back.
  value_ = 0;
  notify_selection();
  return false;
}

Value CQoRadioButton::SetValidValue(const Value& value, std::string_view message) {
  // SetValue has already cleared the selection when the value is unknown; button 1 then takes over
  // and its value is returned. Without buttons any value is accepted.
  if (SetValue(value) || qo_data_items == 0) return value;
  value_ = 1;
  notify_selection();
  show(message);
  return ButtonValue(1);
}

Value CQoRadioButton::GetValue() {
  if (value_ >= 1 && value_ <= qo_data_items) {
    qo_selected = qo_data[static_cast<std::size_t>(value_)];
    return qo_selected;
  }
  return qo_selected;
}

void CQoRadioButton::SetVisible(bool on) {
  view().set_visible(on);
  if (vt::alltrim(qotitleinstance).empty() || !form()) return;
  // The title is a separate control on the form, found by name, and is shown or hidden together
  // with the buttons.
  if (QOControl* t = form()->find(vt::alltrim(qotitleinstance))) t->view().set_visible(on);
}

bool CQoRadioButton::set_property(std::string_view name, const Value& v) {
  // Caught before the base class so that setting the property also reaches the title. A value that
  // is not logical counts as true when its number is not 0.
  if (vt::iequals(vt::alltrim(name), "visible")) {
    SetVisible(v.is_logical() ? v.logical() : v.number() != 0);
    return true;
  }
  return QOControl::set_property(name, v);
}

void CQoRadioButton::SetFocus() {
  if (form()) form()->SetFocusTo(*this);
}

void CQoRadioButton::Construct() {
  FillList();
  LoadObj(2);
  SetTabOrder();
}

void CQoRadioButton::LoadOld() {
  // With no button selected, the earlier old value is kept.
  if (value_ != 0) qo_oldvalue = ButtonValue(value_);
}

bool CQoRadioButton::GotFocus() { return QOControl::GotFocus(); }

void CQoRadioButton::select_from_view(int button) { value_ = button >= 1 && button <= qo_data_items ? button : 0; }

void CQoRadioButton::InteractiveChange() {
  (void)GetValue();
  LoadLocalVar();
  if (qo_selected.type() == qo_oldvalue.type() && !(qo_selected == qo_oldvalue)) mark_changed();
}

// ---- CQoCheckBox -------------------------------------------------------------------------

CQoCheckBox::CQoCheckBox(std::string name, std::string caption) : QOControl(std::move(name)) {
  model().caption_ = std::move(caption);
  model().width_ = 120;
  model().height_ = 20;
}

// Goes through the view notification, unlike state_from_view, which takes over a change the view
// made itself.
void CQoCheckBox::set_state(int s) {
  state_ = s;
  if (auto* sink = dynamic_cast<ValueListSink*>(&view())) sink->selection_changed();
}

void CQoCheckBox::AddData(const Value& value) {
  qo_data.push_back(value);
  ++qo_data_items;
}

bool CQoCheckBox::SetValue(const Value& value) {
  // Only the first two values matter: qo_data[1] belongs to the cleared box, qo_data[2] to the
  // checked one, hence state i - 1.
  for (int i = 1; i <= qo_data_items && i <= 2; ++i) {
    if (SameStoredValue(qo_data[static_cast<std::size_t>(i)], value)) {
      set_state(i - 1);
      return true;
    }
  }
  // Neither of the two: the box is cleared (it has no third state).
  set_state(0);
  return false;
}

Value CQoCheckBox::SetValidValue(const Value& value, std::string_view message) {
  if (SetValue(value) || qo_data_items == 0) return value;
  set_state(0);
  show(message);
  return qo_data_items >= 1 ? qo_data[1] : Value();
}

Value CQoCheckBox::GetValue() {
  if (state_ == 0 && qo_data_items >= 1) return qo_data[1];
  if (state_ == 1 && qo_data_items >= 2) return qo_data[2];
  // Reached when the current state has no value, for example a checked box with only one value
  // added.
  return qo_selected;
}

// Works on the given state and leaves the control's own state alone; a state without a value falls
// back to the empty value of the type.
Value CQoCheckBox::TextToVal(int state, std::string_view type, int length) const {
  if (state == 0 && qo_data_items >= 1) return qo_data[1];
  if (state == 1 && qo_data_items >= 2) return qo_data[2];
  return NullFromQoType(type, length);
}

int CQoCheckBox::ValToText(const Value& value) const {
  for (int i = 1; i <= qo_data_items && i <= 2; ++i)
    if (SameStoredValue(qo_data[static_cast<std::size_t>(i)], value)) return i - 1;
  // 2 means that neither value matches, so it cannot be confused with the states 0 and 1.
  return 2;
}

void CQoCheckBox::InitControl() {
  if (qo_data_items > 0) set_state(0);
}

void CQoCheckBox::Construct() {
  FillList();
  LoadObj(2);
  SetTabOrder();
}

void CQoCheckBox::LoadOld() {
  if (state_ == 0 && qo_data_items >= 1) qo_oldvalue = qo_data[1];
  else if (state_ == 1 && qo_data_items >= 2) qo_oldvalue = qo_data[2];
}

bool CQoCheckBox::GotFocus() { return QOControl::GotFocus(); }

void CQoCheckBox::state_from_view(int state) { state_ = state == 1 ? 1 : 0; }

void CQoCheckBox::InteractiveChange() {
  qo_selected = GetValue();
  LoadLocalVar();
  if (qo_selected.type() == qo_oldvalue.type() && !(qo_selected == qo_oldvalue)) mark_changed();
}

KeyAction CQoCheckBox::KeyPress(const KeyEvent& ev) { return QOControl::KeyPress(ev); }

// ---- Grid-column variants ------------------------------------------------------------------

bool CQOComboBoxSf::SetValue(const Value& value) {
  // Remembers the value and reports whether it is listed, but unlike ISetValue moves neither the
  // list position nor the display.
  qo_selected = rtrimmed(value);
  for (int i = 1; i <= qo_data_items && i < static_cast<int>(qo_data.size()); ++i)
    if (SameStoredValue(qo_data[static_cast<std::size_t>(i)], value)) return true;
  return false;
}

Value CQOCheckBoxSf::SetValidValue(const Value& value, std::string_view message) {
  // A matching value is returned without changing the box. Otherwise, even with no values added,
  // the box is cleared and the message shown.
  for (int i = 1; i <= DataItems() && i <= 2; ++i)
    if (SameStoredValue(qo_data[static_cast<std::size_t>(i)], value)) return value;
  set_state(0);
  show(message);
  return DataItems() >= 1 ? qo_data[1] : Value();
}

}  // namespace vt::forms
