/*
 * Lets a program open, edit, show, print and save workbooks through integer handles. OpenHost
 * makes a Book for each workbook and puts it in books_; the other calls look it up by handle and
 * work on its current sheet through a package editor. The editor handles only .xlsx packages, so
 * an older .xls is converted to a private copy on opening and converted back by Save. Calls that
 * return a code finish through ok or fail, which keep the error state in step with that code.
 */
#include "vt/office/qoexcel.h"

#include <unistd.h>

#include <cmath>
#include <set>

#include "common.h"
#include "sheet_targets.h"
#include "vt/export/export.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/office/converter.h"
#include "vt/office/errors.h"
#include "vt/tempdir.h"
#include "vt/workbook/cellref.h"
#include "vt/workbook/package_editor.h"
#include "vt/workbook/xlsx.h"

namespace vt::office {

using namespace detail;

namespace {

// The file of a workbook, as GetWorkbook hands it out.
class WorkbookRef : public Object {
 public:
  // Carries nothing but the path of the target file, so edits that have not been saved cannot be
  // reached through it.
  explicit WorkbookRef(std::string p) : path(std::move(p)) {}
  std::string class_name() const override { return "Workbook"; }
  std::string path;
};

// The file is created at once and its descriptor closed, which reserves the name; the caller then
// writes over the empty file.
Result<std::string> private_copy_name(const std::string& ext) {
  auto t = create_temp_file("qoexcel-", ext);
  if (!t) return Error{kErrWorkbook, t.error().message};
  ::close(t->fd);
  return t->path;
}

// Swaps the first and third bytes, since the colour number has red in its lowest byte: 255, pure
// red, becomes 0xFF0000. colour_of makes the same swap the other way.
std::uint32_t rgb_of(int colour) {
  const std::uint32_t c = static_cast<std::uint32_t>(colour);
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

int colour_of(std::uint32_t rgb) {
  return static_cast<int>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
}

}  // namespace

// When work equals target the user's own file is being edited; otherwise work is a private file
// and the target is written only by Save.
struct QoExcel::Book {
  std::string target;      // the file the user named (absolute)
  std::string work;        // the package being edited (the target itself, or a private copy)
  bool legacy = false;     // the target is an .xls: converted on open and save
  bool is_new = false;     // the target does not exist yet
  bool read_only = false;  // opened while ReadOnly was 1
  wb::PackageEditor ed;
  std::size_t sheet = 0;
  // The set is ordered, so its first and last entries bound the columns whose widths Save fits.
  std::set<int> written_cols;
};

// Defined here, where Book is a complete type, so that the owning pointers in books_ can be
// destroyed.
QoExcel::QoExcel() = default;
QoExcel::~QoExcel() = default;

int QoExcel::ok() {
  Error = 0;
  last_error_.clear();
  return 0;
}

// Returns the code it was given, so a method can record, log and report a failure in a single
// return statement. The message box appears only while DisplayMessages is 1.
int QoExcel::fail(int code, const std::string& text) {
  Error = code;
  last_error_ = text;
  log::warn("QoExcel: " + text);
  if (DisplayMessages == 1) plain_box(text, "KEL", ui::Icon::Stop);
  return code;
}

// The pointer holds until Close erases the entry; an unknown handle gives null.
QoExcel::Book* QoExcel::book(int h) {
  auto it = books_.find(h);
  return it == books_.end() ? nullptr : it->second.get();
}

// The Book stays local until every step has worked, so a failed call leaves no entry behind and
// does not touch handle.
int QoExcel::OpenHost(const std::string& file, Value& handle) {
  const std::string name = alltrim(file);
  if (name.empty()) return fail(kErrArgument, "OpenHost: no file named");
  auto b = std::make_unique<Book>();
  b->target = absolute(name);
  // Remembered for the life of the handle: setting ReadOnly back to 0 later does not make this
  // workbook writable.
  b->read_only = ReadOnly == 1;
  // The extension settles the matter only for a file that does not exist yet. For an existing file
  // the content decides below, so a zip package named .xls is saved as a package.
  b->legacy = extension(b->target) == "xls";
  std::string why;
  const wb::FileKind kind = wb::sniff_file(b->target);
  if (kind == wb::FileKind::Missing) {
    b->is_new = true;
    auto copy = private_copy_name(".xlsx");
    if (!copy) return fail(copy.error().code, copy.error().message);
    b->work = *copy;
    if (!alltrim(Template).empty()) {
      const std::string tpl = absolute(alltrim(Template));
      const wb::FileKind tk = wb::sniff_file(tpl);
      if (tk == wb::FileKind::Compound) {
        if (auto o = convert_document(tpl, "xlsx:Calc MS Excel 2007 XML", b->work); !o)
          return fail(o.error().code, o.error().message);
      } else if (tk == wb::FileKind::Zip) {
        wb::PackageEditor t;
        if (wb::Status s = t.open(tpl, &why); !wb::ok(s))
          return fail(kErrWorkbook, "Template " + tpl + ": " + wb::message(s));
        // The template is written out under the private name and edited there, so the template
        // file itself is not changed.
        if (wb::Status s = t.save_as(b->work, &why); !wb::ok(s))
          return fail(kErrWorkbook, "Template " + tpl + ": " + wb::message(s));
      } else {
        return fail(kErrNoFile, "Template " + tpl + " is not a workbook");
      }
    } else {
      // A workbook must have at least one sheet, so a new one starts with this one.
      wb::Workbook empty;
      (void)empty.add_sheet("Hoja1");
      if (wb::Status s = wb::write_xlsx(empty, b->work, {}, &why); !wb::ok(s))
        return fail(kErrWorkbook, std::string("new workbook: ") + wb::message(s));
    }
  } else if (kind == wb::FileKind::Compound) {
    auto copy = private_copy_name(".xlsx");
    if (!copy) return fail(copy.error().code, copy.error().message);
    b->work = *copy;
    b->legacy = true;
    if (auto o = convert_document(b->target, "xlsx:Calc MS Excel 2007 XML", b->work); !o)
      return fail(o.error().code, "Workbook " + b->target + " could not be opened: " + o.error().message);
  } else if (kind == wb::FileKind::Zip) {
    b->work = b->target;
    b->legacy = false;
  } else {
    return fail(kErrFormat, "File " + b->target + " is not a workbook");
  }
  if (wb::Status s = b->ed.open(b->work, &why); !wb::ok(s))
    return fail(kErrWorkbook, "Workbook " + b->target + ": " + wb::message(s) + (why.empty() ? "" : " (" + why + ")"));
  b->sheet = b->ed.active_sheet();
  // The number is taken only after the workbook has opened.
  const int h = next_++;
  books_[h] = std::move(b);
  handle = Value(h);
  return ok();
}

// An unchanged package that already exists is shown directly. One with edits, a new one or a
// converted one has no current .xlsx file under its target name, so a copy is written first.
int QoExcel::Show(int h) {
  Book* b = book(h);
  if (!b) return fail(kErrHandle, "no workbook " + std::to_string(h));
  std::string shown = b->target;
  if (b->ed.modified() || b->is_new || b->legacy) {
    auto copy = private_copy_name(".xlsx");
    if (!copy) return fail(copy.error().code, copy.error().message);
    // A private copy of the workbook as it stands, which the editor goes on
    // with: the user's file changes only at Save.
    std::string why;
    if (wb::Status s = b->ed.save_as(*copy, &why); !wb::ok(s)) return fail(kErrWorkbook, wb::message(s));
    // From now on work differs from target, which makes the next Save write to the target with
    // save_as.
    b->work = *copy;
    shown = *copy;
  }
  auto v = xp::open_in_viewer(shown);
  if (!v) return fail(kErrViewer, v.error().message);
  return ok();
}

// Only checks the handle.
int QoExcel::Hide(int h) {
  if (!book(h)) return fail(kErrHandle, "no workbook " + std::to_string(h));
  return ok();
}

// Drops the Book without saving, so edits since the last Save do not reach the target.
int QoExcel::Close(int h) {
  auto it = books_.find(h);
  if (it == books_.end()) return fail(kErrHandle, "no workbook " + std::to_string(h));
  books_.erase(it);
  return ok();
}

int QoExcel::Clear(int h) {
  Book* b = book(h);
  if (!b) return fail(kErrHandle, "no workbook " + std::to_string(h));
  if (wb::Status s = b->ed.clear(b->sheet); !wb::ok(s)) return fail(kErrWorkbook, wb::message(s));
  return ok();
}

int QoExcel::Save(int h) {
  Book* b = book(h);
  if (!b) return fail(kErrHandle, "no workbook " + std::to_string(h));
  if (ReadOnly == 1 || b->read_only) return fail(kErrReadOnly, "Workbook " + b->target + " is read-only");
  std::string why;
  // Fits every column between the lowest and highest one written: after writes to columns 2 and 5,
  // columns 3 and 4 are fitted too. The result is ignored, as a failure to set widths should not
  // stop the save.
  if (AutoFit == 1 && !b->written_cols.empty())
    (void)b->ed.fit_columns(b->sheet, *b->written_cols.begin(), *b->written_cols.rbegin());
  if (!b->legacy) {
    const bool in_place = b->work == b->target;
    wb::Status s = in_place ? b->ed.save(&why) : b->ed.save_as(b->target, &why);
    if (!wb::ok(s)) return fail(kErrWorkbook, "Workbook " + b->target + " could not be saved: " + wb::message(s));
    // The target now holds the package, so the next Save can write it in place.
    b->work = b->target;
    b->is_new = false;
    return ok();
  }
  // An .xls: the edited package back to the older format.
  if (wb::Status s = b->ed.save(&why); !wb::ok(s)) return fail(kErrWorkbook, wb::message(s));
  // The converter reads the package from disk, so the editor's changes have to be saved to work
  // before this step.
  if (auto o = convert_document(b->work, "xls:MS Excel 97", b->target); !o)
    return fail(o.error().code, "Workbook " + b->target + " could not be saved: " + o.error().message);
  b->is_new = false;
  return ok();
}

// An empty cell is a success and gives a null value. The result is also kept in LastValue, which
// stays as it was when the call fails.
int QoExcel::Get(int h, int row, int col, Value& value) {
  Book* b = book(h);
  if (!b) return fail(kErrHandle, "no workbook " + std::to_string(h));
  wb::CellInfo c;
  if (wb::Status s = b->ed.cell(b->sheet, row, col, &c); !wb::ok(s)) return fail(kErrArgument, wb::message(s));
  Value v;
  switch (c.value.type) {
    case wb::CellType::Number:
      if (c.date) {
        if (c.value.number != std::floor(c.value.number)) v = Value(wb::serial_datetime(c.value.number));
        else v = Value(wb::serial_date(c.value.number));
      } else {
        v = Value(c.value.number);
      }
      break;
    case wb::CellType::Text:
    case wb::CellType::Error: v = Value(c.value.text); break;
    case wb::CellType::Boolean: v = Value(c.value.boolean); break;
    case wb::CellType::Empty: break;
  }
  LastValue = v;
  value = v;
  return ok();
}

int QoExcel::GetFormat(int h, int row, int col, Value& colour, Value& font, Value& size) {
  Book* b = book(h);
  if (!b) return fail(kErrHandle, "no workbook " + std::to_string(h));
  wb::CellInfo c;
  if (wb::Status s = b->ed.cell(b->sheet, row, col, &c); !wb::ok(s)) return fail(kErrArgument, wb::message(s));
  colour = Value(colour_of(c.font.rgb));
  font = Value(c.font.name);
  size = Value(c.font.size);
  return ok();
}

// The column is noted only after the write has worked.
int QoExcel::Put(int h, int row, int col, const Value& value) {
  Book* b = book(h);
  if (!b) return fail(kErrHandle, "no workbook " + std::to_string(h));
  PackageSheet target(b->ed, b->sheet);
  if (auto o = target.put(row, col, value); !o) return fail(o.error().code, o.error().message);
  b->written_cols.insert(col);
  return ok();
}

int QoExcel::PutFormat(int h, int row, int col, int height, int width, int colour, const std::string& font,
                       double size) {
  Book* b = book(h);
  if (!b) return fail(kErrHandle, "no workbook " + std::to_string(h));
  // Checking the two opposite corners covers the whole range: row 2 with height 3 ends at row 4.
  if (height < 1 || width < 1 || !wb::valid_cell(row, col) || !wb::valid_cell(row + height - 1, col + width - 1))
    return fail(kErrArgument, "PutFormat: no such range");
  wb::FontChange f;
  // The colour is applied every time, while a blank font name or a size of 0 leaves that property
  // as it is.
  f.rgb = rgb_of(colour);
  if (!alltrim(font).empty()) f.name = alltrim(font);
  if (size > 0) f.size = size;
  // Cells are changed one at a time, so a failure partway leaves the earlier ones with the new
  // font.
  for (int r = row; r < row + height; ++r)
    for (int c = col; c < col + width; ++c)
      if (wb::Status s = b->ed.set_font(b->sheet, r, c, f); !wb::ok(s)) return fail(kErrWorkbook, wb::message(s));
  return ok();
}

// Goes through Get, so it also replaces LastValue. An empty cell gives "U".
int QoExcel::Type(int h, int row, int col, Value& type) {
  Value v;
  // Get has already recorded and reported the failure, so its code is passed on as it is.
  if (int rc = Get(h, row, col, v); rc != 0) return rc;
  const char t = v.is_null() ? 'U' : v.type_letter();
  type = Value(std::string(1, t));
  return ok();
}

// Prints the workbook as it stands, unsaved edits included: it is written to a private package,
// converted to PDF, and sent to the viewer when preview is 1 or to the printer otherwise.
int QoExcel::PrintOut(int h, int preview) {
  Book* b = book(h);
  if (!b) return fail(kErrHandle, "no workbook " + std::to_string(h));
  auto copy = private_copy_name(".xlsx");
  if (!copy) return fail(copy.error().code, copy.error().message);
  std::string why;
  if (wb::Status s = b->ed.save_as(*copy, &why); !wb::ok(s)) return fail(kErrWorkbook, wb::message(s));
  // As in Show, the copy becomes the working file and the target waits for Save.
  b->work = *copy;
  auto pdf = private_copy_name(".pdf");
  if (!pdf) return fail(pdf.error().code, pdf.error().message);
  if (auto o = convert_document(*copy, "pdf", *pdf); !o) return fail(o.error().code, o.error().message);
  if (preview == 1) {
    auto v = xp::open_in_viewer(*pdf);
    if (!v) return fail(kErrViewer, v.error().message);
    return ok();
  }
  if (auto o = print_file(*pdf); !o) return fail(o.error().code, o.error().message);
  return ok();
}

int QoExcel::SelectSheet(int h, const std::string& name) {
  Book* b = book(h);
  if (!b) return fail(kErrHandle, "no workbook " + std::to_string(h));
  const int i = b->ed.sheet_index(alltrim(name));
  if (i < 0) return fail(kErrNoSheet, "Sheet does not exist: " + name);
  if (wb::Status s = b->ed.set_active_sheet(std::size_t(i)); !wb::ok(s)) return fail(kErrWorkbook, wb::message(s));
  // Changed only after the editor has accepted the sheet, so after a failure the cell calls still
  // work on the previous one.
  b->sheet = std::size_t(i);
  return ok();
}

int QoExcel::RenameSheet(int h, const std::string& name) {
  Book* b = book(h);
  if (!b) return fail(kErrHandle, "no workbook " + std::to_string(h));
  if (wb::Status s = b->ed.rename_sheet(b->sheet, name); !wb::ok(s))
    return fail(kErrArgument, std::string("RenameSheet: ") + wb::message(s));
  return ok();
}

int QoExcel::RunMacro(int h, const std::string& name, const std::vector<Value>& args) {
  (void)args;
  if (!book(h)) return fail(kErrHandle, "no workbook " + std::to_string(h));
  // Cleared so that a caller who ignores the error does not read an earlier result.
  MacroReturnValue = Value();
  return fail(kErrNotSupported, "RunMacro " + name + ": macros are not run (not supported)");
}

ObjectRef QoExcel::GetWorkbook(int h) {
  Book* b = book(h);
  // An unknown handle gives null without going through fail, so Error keeps its previous value.
  if (!b) return nullptr;
  return std::make_shared<WorkbookRef>(b->target);
}

}  // namespace vt::office
