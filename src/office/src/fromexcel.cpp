// fromexcel: a sheet's rows into micursor.
#include "vt/office/fromexcel.h"

#include <cmath>

#include "common.h"
#include "import_sources.h"
#include "vt/datetext.h"
#include "vt/export/export.h"
#include "vt/export/fieldnames.h"
#include "vt/latin1.h"
#include "vt/localtable/table.h"
#include "vt/log.h"
#include "vt/office/errors.h"
#include "vt/office/xcast.h"

namespace vt::office {

using namespace detail;

namespace {

// The row loop in fromexcel stops after row 65536 and headings past column 256 are ignored,
// whichever reader supplies the rows.
constexpr int kLastRow = 65536;
constexpr int kLastColumn = 256;
constexpr int kNameLength = 10;
constexpr const char* kTitle = "KEL";

// A whole number below 1e15 is printed without decimals, so a heading of 2024 gives "2024" while
// 2.5 gives "2.500000"; the bound also keeps the cast to long long in range. A value of no listed
// type gives an empty string, which makes fromexcel leave the column out.
std::string header_text(const Value& v) {
  if (v.is_text()) return v.text();
  if (v.is_number()) {
    const double n = v.number();
    if (n == std::floor(n) && std::fabs(n) < 1e15) return std::to_string(static_cast<long long>(n));
    return std::to_string(n);
  }
  if (v.is_date()) return dtoc(v.date(), rt().set);
  if (v.is_datetime()) return ttoc(v.datetime(), rt().set);
  if (v.is_logical()) return v.logical() ? "T" : "F";
  return {};
}

struct Column {
  int col = 0;  // the sheet's column
  std::string name;
  char type = 'C';
  int width = 30;
  int field = 0;  // index in micursor
};

// The pointer leads into the row's own cells, so it holds only until the reader refills that row.
const Value* at(const SourceRow& r, int col) {
  for (const auto& [c, v] : r.cells)
    if (c == col) return &v;
  return nullptr;
}

std::string shown(const Value& v) {
  if (v.is_text()) return "\"" + v.text().substr(0, 40) + (v.text().size() > 40 ? "..." : "") + "\"";
  return header_text(v);
}

// Shows nothing when there are no issues. At most 15 are listed and the rest are counted: 18
// issues give 15 entries and a closing line for 3 more. An issue with row 0 is printed without its
// row prefix.
void show_report(const std::string& file, const ImportReport& rep) {
  if (rep.issues.empty()) return;
  std::string text = "Importaci\xF3n de " + file + ": " + std::to_string(rep.issues.size()) +
                     (rep.issues.size() == 1 ? " observaci\xF3n" : " observaciones") + "\n";
  std::size_t n = 0;
  for (const ImportIssue& i : rep.issues) {
    if (++n > 15) {
      text += "... y " + std::to_string(rep.issues.size() - 15) + " m\xE1s";
      break;
    }
    text += "\n";
    if (i.row) text += "Fila " + std::to_string(i.row) + (i.field.empty() ? "" : ", " + i.field) + ": ";
    text += i.text;
  }
  plain_box(text, kTitle, ui::Icon::Exclamation);
}

}  // namespace

// Works in three passes over one forward-only reader: headings from row 1, field types from row 2,
// then the records from row 2 on. Failures to open, to find headings or to build the table return
// an Error, while trouble with single values is collected in the report and the import goes on.
Result<ImportReport> fromexcel(const Value& file) {
  const std::string path = alltrim(text_of(file));
  if (path.empty() || !file_exists(path)) return Error{kErrNoFile, "File does not exist"};
  auto opened = open_source(path);
  if (!opened) {
    const std::string msg = "No se pudo abrir " + path + ": " + opened.error().message;
    log::error("fromexcel: " + msg);
    plain_box(msg, kTitle, ui::Icon::Stop);
    return Error{opened.error().code, msg};
  }
  RowSource& src = **opened;
  ImportReport rep;
  rep.reader = src.kind();

  // Headers (row 1) and the types of row 2.
  SourceRow row;
  bool have = src.next(row);
  std::vector<Column> cols;
  xp::FieldNames names(kNameLength);
  // Readers may skip empty rows, so the first row delivered need not be row 1. If it is not, no
  // columns are made and the import ends with the message about missing headings.
  if (have && row.number == 1) {
    for (const auto& [c, v] : row.cells) {
      if (c > kLastColumn) break;
      const std::string h = header_text(v);
      // A column with a blank heading gets no field, and its cells are passed over in every later
      // row.
      if (alltrim(h).empty()) continue;
      cols.push_back(Column{c, names.make(h)});
    }
    // From here on `row` is a row read ahead, and `have` tells whether it holds one.
    have = src.next(row);
  }
  if (cols.empty()) {
    const std::string msg = "No se pudo importar " + path + ": la fila 1 no tiene encabezados";
    plain_box(msg, kTitle, ui::Icon::Stop);
    return Error{kErrFormat, msg};
  }
  for (Column& c : cols) {
    // Only row 2 decides the types. A missing row 2, an empty cell or a logical value gives a text
    // field of width 30.
    const Value* v = have && row.number == 2 ? at(row, c.col) : nullptr;
    if (v && v->is_number()) {
      c.type = 'N';
    } else if (v && (v->is_date() || v->is_datetime())) {
      c.type = 'D';
    } else {
      c.type = 'C';
      const std::size_t len = v && v->is_text() ? v->text().size() : 0;
      // A text of 12 characters gives width 30, one of 80 gives 80, and one of 300 gives 254
      // together with an issue.
      c.width = static_cast<int>(std::clamp<std::size_t>(len, 30, 254));
      if (len > 254)
        rep.issues.push_back(
            {2, c.name, "el texto de la fila 2 tiene " + std::to_string(len) + " caracteres; el campo admite 254"});
    }
  }
  xp::xbegin();
  for (std::size_t i = 0; i < cols.size(); ++i) {
    Column& c = cols[i];
    // Fields are created in the order of cols, so the position here is also the index into the
    // record built below.
    c.field = static_cast<int>(i);
    Outcome o = c.type == 'N'   ? xp::xnewatt(Value(c.name), Value("N"), Value(14), Value(4))
                : c.type == 'D' ? xp::xnewatt(Value(c.name), Value("D"), Value(8))
                                : xp::xnewatt(Value(c.name), Value("C"), Value(c.width));
    if (!o) return o.error();
  }
  if (auto o = xp::xend(); !o) return o.error();
  lt::Cursor* cur = lt::session().cursor(xp::kWorkCursor);
  if (!cur) return Error{kErrTable, "micursor was not created"};

  // The rows.  Each record is made whole, then appended in one step; a
  // field left blank gets "" (stored as the blank text), 0 or the empty date.
  std::vector<Value> blank;
  for (const lt::Field& f : cur->structure())
    blank.push_back(f.type == 'C' ? Value(std::string()) : lt::blank_value(f));
  std::vector<Value> values;
  int r = 2;
  bool previous_had_value = true;
  // The import ends at the first row with no value under a heading, and that row is still appended
  // as a blank record: with rows 2 and 3 filled and row 4 empty, three records are made.
  while (previous_had_value && r <= kLastRow) {
    // The row read ahead may lie further down than r; it then waits, and r is treated as an empty
    // row.
    const bool here = have && row.number == r;
    values = blank;
    previous_had_value = false;
    if (here) {
      if (row.lossy)
        rep.issues.push_back({r, "",
                              std::to_string(row.lossy) + " caracteres sin equivalente en Latin-1 (le\xED"
                                                          "dos como '?')"});
      std::size_t at_cell = 0;
      for (const Column& c : cols) {
        // The row's cells are in column order, as the columns are.
        while (at_cell < row.cells.size() && row.cells[at_cell].first < c.col) ++at_cell;
        if (at_cell >= row.cells.size() || row.cells[at_cell].first != c.col) continue;
        Value& raw = row.cells[at_cell].second;
        if (raw.is_empty()) continue;
        // Set before the conversion, so a row whose values are all refused still counts as filled
        // and does not end the import.
        previous_had_value = true;
        const bool same_type = raw.type_letter() == c.type;
        const char type[2] = {c.type, '\0'};
        // The cell is moved from only when no conversion is needed; after xcast it is intact, and
        // the messages below can still quote it.
        Value v = same_type ? std::move(raw) : xcast(raw, Value(type));
        if (v.is_empty()) {
          rep.issues.push_back({r, c.name, "el valor " + shown(raw) + " no es del tipo del campo; no se import\xF3"});
          continue;
        }
        if (c.type == 'C' && raw.is_number() && raw.number() != std::round(raw.number()))
          rep.issues.push_back(
              {r, c.name, "el n\xFAmero " + std::to_string(raw.number()) + " se guard\xF3 como " + v.text()});
        if (c.type == 'C' && v.text().size() > std::size_t(c.width))
          rep.issues.push_back({r, c.name,
                                "el texto de " + std::to_string(v.text().size()) + " caracteres se cort\xF3 a " +
                                    std::to_string(c.width)});
        // Whether the value fits is asked here only where it may not (the
        // append converts every value again); N(14,4) holds any number of
        // fewer than nine integer digits.
        if (!(c.type == 'N' && std::fabs(v.number()) >= 1e8)) {
          values[std::size_t(c.field)] = std::move(v);
          continue;
        }
        // Reached only by numbers of 1e8 or more in size. When one is refused, the slot keeps its
        // blank value of 0 and the rest of the record is still stored.
        auto stored = lt::coerce(cur->structure()[std::size_t(c.field)], v);
        if (!stored) {
          if (stored.error().code == lt::kErrOverflow)
            rep.issues.push_back({r, c.name, "el n\xFAmero " + shown(v) + " no cabe en N(14,4); no se import\xF3"});
          else rep.issues.push_back({r, c.name, stored.error().message});
          continue;
        }
        values[std::size_t(c.field)] = std::move(*stored);
      }
    }
    if (auto o = cur->add_record(values); !o) return Error{kErrTable, o.error().message};
    ++rep.records;
    // The reader advances only once its row has been used, otherwise a row waiting for its number
    // would be lost.
    if (here) {
      have = src.next(row);
    }
    ++r;
  }
  if (previous_had_value && have)
    rep.issues.push_back(
        {kLastRow, "", "la importaci\xF3n se detuvo en la fila 65536; las filas siguientes no se leyeron"});
  // Damage found midway does not undo the import: the records already appended stay, and the
  // report carries the reader's message as its last issue.
  if (auto e = src.error()) {
    rep.issues.push_back({r, "", e->message});
    log::error("fromexcel: " + path + ": " + e->message);
  }
  (void)cur->go_top();
  show_report(path, rep);
  return rep;
}

}  // namespace vt::office
