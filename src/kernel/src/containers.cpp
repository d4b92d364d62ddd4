#include "vt/kernel/containers.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "internal.h"
#include "vt/context.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/registry.h"
#include "vt/ui.h"

namespace vt {
namespace {

constexpr int kErrSubscript = 31;
constexpr int kErrMismatch = 107;
const char* const kMsgSubscript = "Invalid subscript reference.";
const char* const kMsgMismatch = "Operator/operand type mismatch.";

std::mutex g_handler_mu;
ArrayErrorHandler g_handler;

void default_array_error(int number, const std::string& message) {
  log::error(message);
  if (handlers().has("qo_errw")) {
    Args args{Value(number), Value(message)};
    (void)handlers().call("qo_errw", args);
    return;
  }
  ui::MessageBox box;
  box.text = message;
  box.title = "KEL";
  box.icon = ui::Icon::Stop;
  (void)ui::current().message_box(box);
}

bool keys_match(const Value& stored, const Value& searched, bool exact) {
  if (stored.is_text() && searched.is_text()) return rt_text_equal(stored.text(), searched.text(), exact);
  return stored == searched;
}

int kind_rank(const Value& v) {
  switch (v.type()) {
    case ValueType::Null: return 0;
    case ValueType::Logical: return 1;
    case ValueType::Number: return 2;
    case ValueType::Date: return 3;
    case ValueType::DateTime: return 4;
    case ValueType::Character: return 5;
    case ValueType::Object: return 6;
  }
  return 7;
}

// <0, 0, >0 in the sort order of array::sort.
int sort_compare(const Value& a, const Value& b) {
  const int ra = kind_rank(a), rb = kind_rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  switch (a.type()) {
    case ValueType::Logical: return int(a.logical()) - int(b.logical());
    case ValueType::Number: return a.number() < b.number() ? -1 : (b.number() < a.number() ? 1 : 0);
    case ValueType::Date: return a.date() < b.date() ? -1 : (b.date() < a.date() ? 1 : 0);
    case ValueType::DateTime: return a.datetime() < b.datetime() ? -1 : (b.datetime() < a.datetime() ? 1 : 0);
    case ValueType::Character: return kernel_detail::rt_text_order(a.text(), b.text());
    default: return 0;
  }
}

std::string num(int n) { return std::to_string(n); }

}  // namespace

// ---- stack ------------------------------------------------------------------

stack::stack() : vector_(paso, Value(false)) {}

void stack::push(Value v) {
  if (tope_ == capacidad()) vector_.resize(vector_.size() + paso, Value(false));
  vector_[static_cast<std::size_t>(tope_++)] = std::move(v);
}

Value stack::pop() {
  if (tope_ == 0) return Value(false);
  Value v = std::move(vector_[static_cast<std::size_t>(--tope_)]);
  vector_[static_cast<std::size_t>(tope_)] = Value(false);
  if (capacidad() > paso && capacidad() - tope_ >= paso) vector_.resize(vector_.size() - paso);
  return v;
}

void stack::empty() {
  vector_.assign(paso, Value(false));
  tope_ = 0;
}

// ---- collection -------------------------------------------------------------

collection::collection() : vector_(paso) {}

void collection::add(Value key, Value value) {
  if (tope_ == capacidad()) vector_.resize(vector_.size() + paso);
  vector_[static_cast<std::size_t>(tope_++)] = {std::move(key), std::move(value)};
}

int collection::find(const Value& key) const {
  const bool exact = rt().set.exact;
  for (int k = 0; k < tope_; ++k)
    if (keys_match(vector_[static_cast<std::size_t>(k)].key, key, exact)) return k + 1;
  return 0;
}

Value collection::item(int index) const {
  if (index < 1 || index > tope_) return {};
  return vector_[static_cast<std::size_t>(index - 1)].value;
}

Value collection::key(int index) const {
  if (index < 1 || index > tope_) return {};
  return vector_[static_cast<std::size_t>(index - 1)].key;
}

void collection::empty() {
  vector_.assign(paso, Entry{});
  tope_ = 0;
}

// ---- array ------------------------------------------------------------------

array::array(int rows, int columns) : array(rows, columns, TextCompare::Exact) {}

array::array(int rows, int columns, TextCompare compare) : compare_(compare) {
  rows_ = std::max(rows, 1);
  columns_ = stored_ = std::max(columns, 1);
  cells_.assign(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(stored_), Value(false));
}

std::shared_ptr<array> array::make_like(int rows, int columns) const { return std::make_shared<array>(rows, columns); }
std::shared_ptr<array> kelarray::make_like(int rows, int columns) const {
  return std::make_shared<kelarray>(rows, columns);
}

void array::resize(int rows, int stored) {
  std::vector<Value> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(stored), Value(false));
  for (int r = 1; r <= std::min(rows, rows_); ++r)
    for (int c = 1; c <= std::min(stored, stored_); ++c) cells[cell(r, c, stored)] = std::move(at(r, c));
  cells_ = std::move(cells);
  rows_ = rows;
  stored_ = stored;
}

void array::report(int number, const std::string& message, std::optional<int> row, std::optional<int> column) const {
  std::string m = message + "\n\nArray dimensions: " + num(rows_) + " x " + num(stored_) + "\nArray parameters:";
  if (row) m += " fila = " + num(*row);
  if (column) m += " columna = " + num(*column);
  m += "\n\nArray dump:\n" + dump();
  ArrayErrorHandler h;
  {
    std::lock_guard lk(g_handler_mu);
    h = g_handler;
  }
  if (h) h(number, m);
  else default_array_error(number, m);
}

bool array::checksize(int row) {
  if (row < 1) {
    report(kErrSubscript, kMsgSubscript, row, std::nullopt);
    return false;
  }
  if (row > rows_) {
    const int st = std::max(step, 1);
    int r = rows_;
    while (r < row) r += st;
    resize(r, stored_);
  }
  if (tope_ < row) tope_ = row;
  return true;
}

bool array::set(int row, int column, Value v) {
  if (column < 1 || column > stored_ || row < 1) {
    report(kErrSubscript, kMsgSubscript, row, column);
    return false;
  }
  if (!checksize(row)) return false;
  at(row, column) = std::move(v);
  return true;
}

Value array::get(int row, int column) const {
  if (!in_storage(row, column)) {
    report(kErrSubscript, kMsgSubscript, row, column);
    return {};
  }
  return at(row, column);
}

bool array::assign(int row, const std::vector<Value>& values) {
  if (!checksize(row)) return false;
  const int n = std::min({static_cast<int>(values.size()), columns_, stored_, 19});
  for (int c = 1; c <= n; ++c) at(row, c) = values[static_cast<std::size_t>(c - 1)];
  return true;
}

bool array::assign(int row, std::initializer_list<Value> values) { return assign(row, std::vector<Value>(values)); }

bool array::addto(int row, int column, const Value& v) {
  if (column < 1 || column > stored_ || row < 1) {
    report(kErrSubscript, kMsgSubscript, row, column);
    return false;
  }
  if (!checksize(row)) return false;
  Value& cell = at(row, column);
  if (cell.is_logical() && !cell.logical()) {
    cell = v;
  } else if (cell.is_number() && v.is_number()) {
    cell = Value(cell.number() + v.number());
  } else if (cell.is_text() && v.is_text()) {
    cell = Value(cell.text() + v.text());
  } else {
    report(kErrMismatch, kMsgMismatch, row, column);
    return false;
  }
  return true;
}

int array::find(const Value& v, int column, std::optional<int> limit) const {
  if (column < 1 || column > stored_) {
    report(kErrSubscript, kMsgSubscript, std::nullopt, column);
    return 0;
  }
  const bool exact = compare_ == TextCompare::Exact || rt().set.exact;
  const int last = std::min(limit.value_or(tope_), rows_);
  for (int r = 1; r <= last; ++r)
    if (keys_match(at(r, column), v, exact)) return r;
  return 0;
}

bool array::sort(int column, std::optional<int> count, int order) {
  if (column < 1 || column > stored_) {
    report(kErrSubscript, kMsgSubscript, std::nullopt, column);
    return false;
  }
  int n = count.value_or(-1);
  if (n < 0) n = tope_;
  n = std::min(n, rows_);
  if (n <= 1) return true;
  std::vector<std::vector<Value>> rows(static_cast<std::size_t>(n));
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= stored_; ++c) rows[static_cast<std::size_t>(r - 1)].push_back(std::move(at(r, c)));
  const auto key = static_cast<std::size_t>(column - 1);
  std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
    const int cmp = sort_compare(a[key], b[key]);
    return order == 1 ? cmp > 0 : cmp < 0;
  });
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= stored_; ++c)
      at(r, c) = std::move(rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]);
  return true;
}

void array::copy(const PlainArray& plain) {
  int rows = std::max(static_cast<int>(plain.size()), 1);
  int cols = 1;
  for (const auto& r : plain) cols = std::max(cols, static_cast<int>(r.size()));
  cells_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), Value(false));
  rows_ = rows;
  stored_ = columns_ = cols;
  for (std::size_t r = 0; r < plain.size(); ++r)
    for (std::size_t c = 0; c < plain[r].size(); ++c)
      at(static_cast<int>(r) + 1, static_cast<int>(c) + 1) = plain[r][c];
}

bool array::cprow(int source, int target) {
  if (source < 1 || source > rows_) {
    report(kErrSubscript, kMsgSubscript, source, std::nullopt);
    return false;
  }
  if (!checksize(target)) return false;
  if (source == target) return true;
  for (int c = 1; c <= stored_; ++c) at(target, c) = at(source, c);
  return true;
}

bool array::inscol(int column) {
  if (column < 1 || column > columns_ + 1) {
    report(kErrSubscript, kMsgSubscript, std::nullopt, column);
    return false;
  }
  if (columns_ >= stored_) resize(rows_, stored_ + 1);
  for (int r = 1; r <= rows_; ++r) {
    for (int c = stored_; c > column; --c) at(r, c) = std::move(at(r, c - 1));
    at(r, column) = Value(false);
  }
  ++columns_;
  return true;
}

bool array::delcol(int column) {
  if (column < 1 || column > stored_ || columns_ <= 1) {
    report(kErrSubscript, kMsgSubscript, std::nullopt, column);
    return false;
  }
  for (int r = 1; r <= rows_; ++r) {
    for (int c = column; c < stored_; ++c) at(r, c) = std::move(at(r, c + 1));
    at(r, stored_) = Value(false);
  }
  --columns_;
  return true;
}

std::shared_ptr<array> array::clone() const {
  auto a = make_like(rows_, columns_);
  a->cells_ = cells_;
  a->rows_ = rows_;
  a->columns_ = columns_;
  a->stored_ = stored_;
  a->step = step;
  a->tope_ = 0;
  return a;
}

std::string array::dump() const {
  std::string s;
  char head[16];
  for (int r = 1; r <= std::min(rows_, 10); ++r) {
    std::snprintf(head, sizeof head, "%02d: ", r);
    s += head;
    for (int c = 1; c <= stored_; ++c) {
      s += kernel_detail::value_text(at(r, c));
      s += "; ";
    }
    s += "\n";
  }
  return s;
}

PlainArray array::to_plain() const {
  PlainArray p(static_cast<std::size_t>(rows_));
  for (int r = 1; r <= rows_; ++r)
    for (int c = 1; c <= stored_; ++c) p[static_cast<std::size_t>(r - 1)].push_back(at(r, c));
  return p;
}

ArrayErrorHandler set_array_error_handler(ArrayErrorHandler h) {
  std::lock_guard lk(g_handler_mu);
  std::swap(h, g_handler);
  return h;
}

// ---- Procedures -------------------------------------------------------------

std::shared_ptr<array> xarray(int rows, int columns) { return std::make_shared<array>(rows, columns); }
bool xassign(array& a, int row, std::initializer_list<Value> values) { return a.assign(row, values); }
bool xset(array& a, int row, int column, Value v) { return a.set(row, column, std::move(v)); }
bool xaddto(array& a, int row, int column, const Value& v) { return a.addto(row, column, v); }
Value xget(const array& a, int row, int column) { return a.get(row, column); }
int xfind(const array& a, const Value& v, int column, std::optional<int> limit) { return a.find(v, column, limit); }
bool xsort(array& a, int column, std::optional<int> count, int order) { return a.sort(column, count, order); }
void xatope(array& a, int tope) { a.set_tope(tope); }
void xcopy(array& a, const PlainArray& plain) { a.copy(plain); }
bool xcprow(array& a, int source, int target) { return a.cprow(source, target); }
bool xinscol(array& a, int column) { return a.inscol(column); }
bool xdelcol(array& a, int column) { return a.delcol(column); }
std::shared_ptr<array> xclone(const array& a) { return a.clone(); }
bool xIsEmpty(const stack& s) { return s.isempty(); }
Value xpop(stack& s) { return s.pop(); }
void xpush(stack& s, Value v) { s.push(std::move(v)); }

}  // namespace vt
