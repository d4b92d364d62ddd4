#include "vt/office/utilities.h"

#include <unistd.h>

#include <memory>

#include "common.h"
#include "sheet_targets.h"
#include "vt/export/export.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/office/converter.h"
#include "vt/office/errors.h"
#include "vt/settings.h"
#include "vt/tempdir.h"
#include "vt/workbook/xlsx.h"

namespace vt::office {

using namespace detail;

namespace {

struct OleApp {
  wb::Workbook book;
  wb::Worksheet* sheet = nullptr;
};
std::unique_ptr<OleApp>& oleapp() {
  static std::unique_ptr<OleApp> app;
  return app;
}

// A new file name in a folder, made exclusively.
Result<std::string> new_file(const std::string& folder, const std::string& base, const std::string& ext) {
  for (int k = 1; k < 10000; ++k) {
    const std::string p = folder + "/" + base + (k > 1 ? "-" + std::to_string(k) : "") + ext;
    if (auto f = create_exclusive(p)) {
      ::close(f->fd);
      return p;
    }
  }
  return Error{kErrWorkbook, "no free file name in " + folder};
}

}  // namespace

void xcreate() {
  auto app = std::make_unique<OleApp>();
  (void)app->book.add_sheet("Hoja1", wb::SheetMode::InMemory, &app->sheet);
  oleapp() = std::move(app);
}

Outcome xceldas(const Value& row, const Value& col, const Value& value) {
  OleApp* app = oleapp().get();
  if (!app || !app->sheet) return Error{kErrHandle, "xceldas: no workbook (xcreate was not called)"};
  const int r = positive_or(row, 0), c = positive_or(col, 0);
  if (!wb::valid_cell(r, c))
    return Error{kErrArgument, "xceldas: no cell at row " + row.debug() + ", column " + col.debug()};
  if (value.is_date() && value.date().empty()) return {};
  if (value.is_datetime() && value.datetime().empty()) return {};
  ModelSheet target(app->book, *app->sheet);
  return target.put(r, c, value);
}

Result<std::string> xshow() {
  OleApp* app = oleapp().get();
  if (!app) return Error{kErrHandle, "xshow: no workbook (xcreate was not called)"};
  std::string folder = settings().get_or("export.folder", "");
  if (folder.empty()) {
    auto d = private_temp_dir();
    if (!d) return Error{kErrWorkbook, d.error().message};
    folder = *d;
  }
  auto path = new_file(folder, "Libro", ".xlsx");
  if (!path) return path.error();
  std::string why;
  if (wb::Status s = wb::write_xlsx(app->book, *path, {}, &why); !wb::ok(s)) {
    ::unlink(path->c_str());
    return workbook_error(s, "Workbook " + *path + " could not be written", why);
  }
  auto v = xp::open_in_viewer(*path);
  if (!v) return Error{kErrViewer, v.error().message};
  return *path;
}

void xquit() { oleapp().reset(); }

bool ChkParms(Value& name) {
  if (!name.is_text()) return false;
  std::string n = alltrim(name.text());
  if (n.size() < 4 || lower(n.substr(n.size() - 4)) != ".rtf") return false;
  n = absolute(n);
  if (!file_exists(n)) return false;
  name = Value(n);
  return true;
}

std::string xrtf2pdf(const Value& file) {
  Value name = file.is_text() ? Value(alltrim(file.text())) : file;
  if (!ChkParms(name)) return "";
  std::string folder = settings().get_or("office.temp_folder", "");
  if (folder.empty()) {
    auto d = private_temp_dir();
    if (!d) {
      log::error("xrtf2pdf: " + d.error().message);
      return "";
    }
    folder = *d;
  }
  const std::string base = base_name(name.text());
  const std::string pdf = folder + "/" + base.substr(0, base.size() - 4) + ".pdf";
  ::unlink(pdf.c_str());
  if (auto o = convert_document(name.text(), "pdf", pdf); !o) {
    log::error("xrtf2pdf: " + o.error().message);
    return "";
  }
  return file_exists(pdf) ? pdf : "";
}

}  // namespace vt::office
