#include <cmath>
#include <optional>

#include "internal.h"
#include "vt/export/pivot.h"
#include "vt/latin1.h"
#include "vt/localtable/dbf.h"
#include "vt/log.h"

namespace vt::xp {
namespace detail {
namespace {
std::optional<Description>& state() {
  static std::optional<Description> d;
  return d;
}
}  // namespace

void begin_description(Description d) { state() = std::move(d); }
void end_description() { state().reset(); }

Description* mutable_description() { return state() ? &*state() : nullptr; }

lt::Cursor* work_cursor() { return lt::session().cursor(kWorkCursor); }

std::string text_of(const Value& v) { return v.is_text() ? v.text() : std::string(); }

bool given(const Value& v) { return !v.is_null() && !(v.is_text() && alltrim(v.text()).empty()); }

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur.push_back(c);
    }
  }
  out.push_back(cur);
  return out;
}

Result<std::vector<int>> field_list(const lt::Cursor& c, std::string_view list) {
  std::vector<int> out;
  if (alltrim(list).empty()) {
    for (int i = 0; i < c.field_count(); ++i) out.push_back(i);
    return out;
  }
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    const std::string name = alltrim(list.substr(start, comma - start));
    if (!name.empty()) {
      const int i = c.field_index(name);
      if (i < 0) return Error{kErrField, "no field " + upper(name) + " in micursor"};
      out.push_back(i);
    }
    start = comma + 1;
  }
  return out;
}

std::string with_extension(const std::string& path, std::string_view ext) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < path.size()) return path;
  return path + "." + std::string(ext);
}

}  // namespace detail

using detail::given;
using detail::text_of;

char Description::totals_place() const {
  if (totals.empty()) return 0;
  const char c = upper(totals[0]);
  return (c == 'C' || c == 'P') ? c : 0;
}

const Description* description() { return detail::mutable_description(); }

void xbegin(const Value& magic, const Value& totals) {
  Description d;
  d.magic = given(magic) && !(magic.is_logical() && !magic.logical()) && !(magic.is_number() && magic.number() == 0);
  d.totals = text_of(totals);
  detail::begin_description(std::move(d));
}

namespace {
Error no_description() { return Error{kErrNoDescription, "no export description: call xbegin first"}; }

Outcome set_text(std::string Description::*member, const Value& text) {
  auto* d = detail::mutable_description();
  if (!d) return no_description();
  d->*member = text_of(text);
  return {};
}

int int_of(const Value& v) {
  if (v.is_number() && std::isfinite(v.number())) return static_cast<int>(std::trunc(v.number()));
  return 0;
}

ColumnDecl make_decl(const Value& name, const Value& type, const Value& width, const Value& decimals,
                     const Value& operation, const Value& freeze) {
  ColumnDecl c;
  c.name = alltrim(text_of(name));
  const std::string t = alltrim(text_of(type));
  c.type = t.empty() ? 'C' : upper(t[0]);
  c.width = int_of(width);
  c.decimals_given = decimals.is_number();
  c.decimals = c.decimals_given ? int_of(decimals) : 0;
  c.operation = alltrim(text_of(operation));
  c.freeze = alltrim(text_of(freeze));
  if (c.type == 'N') {
    if (!c.decimals_given) {
      c.number_format = "0";
    } else if (c.decimals <= 0) {
      c.number_format = "#,##0";
    } else {
      c.number_format = "#,##0." + std::string(static_cast<std::size_t>(c.decimals), '0');
    }
  }
  return c;
}
}  // namespace

Outcome xheader(const Value& text) { return set_text(&Description::heading, text); }
Outcome xtitle(const Value& text) { return set_text(&Description::title, text); }
Outcome xcomment(const Value& text) { return set_text(&Description::comment, text); }
Outcome xfoot(const Value& text) { return set_text(&Description::footer, text); }

Outcome xcommentOnCell(const Value& text, const Value& row, const Value& col) {
  auto* d = detail::mutable_description();
  if (!d) return no_description();
  d->cell_comment = text_of(text);
  d->cell_row = int_of(row);
  d->cell_col = int_of(col);
  return {};
}

Outcome xnewatt(const Value& name, const Value& type, const Value& width, const Value& decimals, const Value& operation,
                const Value& freeze) {
  auto* d = detail::mutable_description();
  if (!d) return no_description();
  d->columns.push_back(make_decl(name, type, width, decimals, operation, freeze));
  return {};
}

Outcome xaddatt(const Value& name, const Value& type, const Value& width, const Value& decimals, const Value& operation,
                const Value& freeze) {
  auto* d = detail::mutable_description();
  if (!d) return no_description();
  lt::Cursor* c = detail::work_cursor();
  if (!c) return Error{kErrNoCursor, "micursor is not open"};
  const ColumnDecl decl = make_decl(name, type, width, decimals, operation, freeze);
  auto f = lt::make_field(decl.name, decl.type, decl.width, decl.decimals);
  if (!f) return Error{kErrTable, f.error().message};
  if (auto o = c->add_field(*f); !o) return Error{kErrTable, o.error().message};
  d->columns.push_back(decl);
  return {};
}

Outcome xend() {
  auto* d = detail::mutable_description();
  if (!d) return no_description();
  if (d->columns.empty()) return {};
  lt::Structure s;
  for (const auto& c : d->columns) {
    auto f = lt::make_field(c.name, c.type, c.width, c.decimals);
    if (!f) return Error{kErrTable, f.error().message};
    s.push_back(*f);
  }
  lt::SelectionGuard keep;
  auto c = lt::session().create(kWorkCursor, s);
  if (!c) return Error{kErrTable, c.error().message};
  return {};
}

Outcome xuse(const Value& table) {
  Outcome result;
  const std::string name = alltrim(text_of(table));
  if (!name.empty()) {
    lt::SelectionGuard keep;
    auto c = lt::session().open_dbf(detail::with_extension(name, "dbf"), kWorkCursor, lt::OpenMode::ReadWrite);
    if (!c) result = Error{kErrTable, c.error().message};
  } else if (detail::work_cursor()) {
    if (auto o = lt::session().close(kWorkCursor); !o) result = Error{kErrTable, o.error().message};
  }
  detail::end_description();
  clear_pivot_tables();
  return result;
}

const ExcelParams& getExcelParams() {
  // Fixed: the workbook stores numbers and dates as values (see export.h).
  static const ExcelParams p;
  return p;
}

}  // namespace vt::xp
