/*
 * Writes run-time values into cells of two kinds of sheet, a workbook model in memory and a
 * package edited through its editor. Both put methods convert with cell_of first, so blanks and
 * dates are treated alike, and both report failures with the cell's reference.
 */
#include "sheet_targets.h"

#include "common.h"
#include "vt/latin1.h"
#include "vt/office/errors.h"
#include "vt/workbook/cellref.h"

namespace vt::office::detail {

namespace {

constexpr const char* kDateCode = "dd/mm/yyyy";
constexpr const char* kDateTimeCode = "dd/mm/yyyy hh:mm:ss";

Outcome status(wb::Status s, int row, int col) {
  if (wb::ok(s)) return {};
  return Error{kErrWorkbook, "cell " + wb::cell_ref(row, col) + ": " + wb::message(s)};
}

}  // namespace

// Trailing blanks are dropped, so text of blanks only gives an empty cell. A date without a serial
// number also leaves the value empty but keeps its kind.
CellOf cell_of(const Value& v) {
  CellOf c;
  switch (v.type()) {
    case ValueType::Character: {
      std::string t = rtrim(v.text());
      if (!t.empty()) c.value = wb::CellValue::of_text(std::move(t));
      break;
    }
    case ValueType::Number: c.value = wb::CellValue::of(v.number()); break;
    case ValueType::Logical: c.value = wb::CellValue::of_bool(v.logical()); break;
    case ValueType::Date:
      if (auto s = wb::date_serial(v.date())) c.value = wb::CellValue::of(*s);
      c.kind = wb::ValueKind::Date;
      break;
    case ValueType::DateTime:
      if (auto s = wb::datetime_serial(v.datetime())) c.value = wb::CellValue::of(*s);
      c.kind = wb::ValueKind::DateTime;
      break;
    default: break;
  }
  return c;
}

// Keeps the style the cell already has. A date adds a number format only if that style is not a
// date style yet, so a cell already formatted as a date keeps its own format.
Outcome ModelSheet::put(int row, int col, const Value& v) {
  const CellOf c = cell_of(v);
  const wb::Cell* old = sheet_.cell(row, col);
  wb::StyleId style = old ? old->style : wb::kDefaultStyle;
  if (c.kind != wb::ValueKind::Plain && !book_.is_date_style(style)) {
    wb::Style s = book_.style(style);
    s.number_format = c.kind == wb::ValueKind::Date ? kDateCode : kDateTimeCode;
    style = book_.add_style(s);
  }
  wb::Cell cell;
  cell.value = c.value;
  cell.style = style;
  if (c.value.is_empty() && style == wb::kDefaultStyle) {
    // Writing nothing where there is no cell succeeds without creating one.
    if (!old) return {};
    return status(sheet_.set_blank(row, col, style), row, col);
  }
  return status(sheet_.set(row, col, std::move(cell)), row, col);
}

// Copies the cell, so its value and the rest of its style survive; a missing cell is created
// empty.
Outcome ModelSheet::bold(int row, int col) {
  const wb::Cell* old = sheet_.cell(row, col);
  wb::Cell cell = old ? *old : wb::Cell{};
  wb::Style s = book_.style(cell.style);
  s.font.bold = true;
  cell.style = book_.add_style(s);
  return status(sheet_.set(row, col, std::move(cell)), row, col);
}

Outcome PackageSheet::put(int row, int col, const Value& v) {
  const CellOf c = cell_of(v);
  return status(ed_.set_cell(sheet_, row, col, c.value, c.kind), row, col);
}

Outcome PackageSheet::bold(int row, int col) {
  // Only the bold flag is set in the change handed to the editor.
  wb::FontChange f;
  f.bold = true;
  return status(ed_.set_font(sheet_, row, col, f), row, col);
}

}  // namespace vt::office::detail
