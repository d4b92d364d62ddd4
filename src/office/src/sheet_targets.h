// The two kinds of sheet that the workbook procedures write: a sheet of a
// workbook being built in memory, and a sheet of an existing package.
#pragma once

#include <cstddef>

#include "vt/office/xlscre.h"
#include "vt/workbook/package_editor.h"
#include "vt/workbook/workbook.h"

namespace vt::office::detail {

// What a run-time value becomes in a cell.
struct CellOf {
  wb::CellValue value;
  wb::ValueKind kind = wb::ValueKind::Plain;
};
CellOf cell_of(const Value& v);

class ModelSheet : public SheetTarget {
 public:
  ModelSheet(wb::Workbook& book, wb::Worksheet& sheet) : book_(book), sheet_(sheet) {}
  Outcome put(int row, int col, const Value& v) override;
  Outcome bold(int row, int col) override;

 private:
  wb::Workbook& book_;
  wb::Worksheet& sheet_;
};

class PackageSheet : public SheetTarget {
 public:
  PackageSheet(wb::PackageEditor& ed, std::size_t sheet) : ed_(ed), sheet_(sheet) {}
  Outcome put(int row, int col, const Value& v) override;
  Outcome bold(int row, int col) override;

 private:
  wb::PackageEditor& ed_;
  std::size_t sheet_;
};

}  // namespace vt::office::detail
