// The Excel component of the Office wrappers ("QoOffice.QoExcel") over our
// workbook library: workbooks opened by handle, cells read and written,
// fonts, sheets, saving, showing and printing.
//
// A workbook file that exists is edited in place with the package editor
// (vt/workbook/package_editor.h): saving rewrites only what was changed, so
// every other cell, sheet, style, comment, drawing and pivot table stays.
// An .xls file (the Excel 97-2003 format) is converted to a private .xlsx
// by the document converter when opened and back to .xls when saved.  A
// name that does not exist opens a new workbook (a copy of `Template` when
// it is set), written at its first Save.
//
// Every operation answers a status, 0 for success, and leaves it in
// `Error`; last_error() has the text; with DisplayMessages 1 a failure is
// also shown in a message box.  Rows and columns count from 1.  Colours are
// R + 256*G + 65536*B.
//
// What has no counterpart here: Hide (nothing is shown until Show, which
// opens a copy of the workbook with the viewer of "export.viewer"), and
// macros (RunMacro answers kErrNotSupported: no macro ever runs).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vt/status.h"
#include "vt/value.h"

namespace vt::office {

class QoExcel : public Object {
 public:
  QoExcel();
  ~QoExcel() override;
  std::string class_name() const override { return "QoExcel"; }

  // ---- properties ---------------------------------------------------------
  int Error = 0;
  int ReadOnly = 0;      // 1: Save answers kErrReadOnly and writes nothing
  std::string Template;  // the workbook new ones start from ("": an empty one)
  int DisplayMessages = 0;
  int AutoFit = 0;               // 1: Save fits the widths of the columns written to
  std::string Delimiter = "\t";  // kept; text files are not opened as workbooks
  Value LastValue;               // the value of the last Get
  Value MacroReturnValue;        // always null: no macro runs
  const std::string& last_error() const { return last_error_; }

  int OpenHost(const std::string& file, Value& handle);
  int Show(int handle);
  int Hide(int handle);
  int Close(int handle);
  int Clear(int handle);
  int Save(int handle);
  // The cell's value into LastValue (and `value`): numbers, texts, logical
  // values, dates and datetimes (numbers with a date format); null for an
  // empty cell.
  int Get(int handle, int row, int col, Value& value);
  int GetFormat(int handle, int row, int col, Value& colour, Value& font, Value& size);
  int Put(int handle, int row, int col, const Value& value);
  // The font of the cells from (row, col), `height` rows by `width`
  // columns: colour, and name and size when given ("" and -1 keep them).
  int PutFormat(int handle, int row, int col, int height, int width, int colour, const std::string& font = "",
                double size = -1);
  // "C", "N", "D", "T", "L", or "U" for an empty cell.
  int Type(int handle, int row, int col, Value& type);
  // Converts a copy to PDF; preview 1 shows it with the viewer, 0 prints it
  // through the print command (see converter.h).
  int PrintOut(int handle, int preview = 0);
  int SelectSheet(int handle, const std::string& name);
  int RenameSheet(int handle, const std::string& name);
  int RunMacro(int handle, const std::string& name, const std::vector<Value>& args = {});
  // An object naming the workbook (its file); null for a bad handle.
  ObjectRef GetWorkbook(int handle);

 private:
  struct Book;
  Book* book(int handle);
  int fail(int code, const std::string& text);
  int ok();
  std::map<int, std::unique_ptr<Book>> books_;
  int next_ = 1;
  std::string last_error_;
};

}  // namespace vt::office
