// General-purpose containers of the run time, all counting from 1: a growing
// stack, a keyed list that allows repeated keys (collection), and the
// two-dimensional array that grows by rows on demand.  The array class serves
// both of the run time's forms:
//   * `array`    exact text comparison in find(), whatever the setting;
//   * `kelarray` find() compares texts under the current exact setting
//                (rt().set.exact): with it off, a stored text equals the
//                value when it begins with it.
// Everything else (growth, sort, columns, dump, error report) is shared.
//
// Cells hold Values.  A cell never written reads as logical false, the run
// time's value of a fresh array element; addto() on such a cell (or on any
// cell holding false) stores the value added.
//
// Errors inside an array method (a row or column outside the storage, adding
// values of different kinds) do not throw: the method reports one message to
// the application's error handling (see set_array_error_handler) and answers
// false / a null value.  The message is the error's text, two LFs,
// "Array dimensions: <rows> x <stored columns>", LF, "Array parameters:"
// with " fila = <row>" and " columna = <column>" where the method has them,
// two LFs, "Array dump:", LF and dump().
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vt/value.h"

namespace vt {

// ---- stack ------------------------------------------------------------------
// Slots grow by `paso` (10) when full and shrink by one step when a whole
// step is free above the top after a pop; the capacity never goes below one
// step.
class stack : public Object {
 public:
  stack();
  std::string class_name() const override { return "stack"; }
  void push(Value v);
  // Removes and returns the top value; on an empty stack it answers logical
  // false (a fresh slot's value) and changes nothing.
  Value pop();
  bool isempty() const { return tope_ == 0; }
  // Drops every item and returns to a capacity of one step.
  void empty();
  int tope() const { return tope_; }
  int capacidad() const { return static_cast<int>(vector_.size()); }
  static constexpr int paso = 10;

 private:
  std::vector<Value> vector_;
  int tope_ = 0;
};

// ---- collection -------------------------------------------------------------
// Entries (key, value) in the order added; a repeated key makes a second
// entry.  Grows like the stack.
class collection : public Object {
 public:
  collection();
  std::string class_name() const override { return "collection"; }
  void add(Value key, Value value);
  // Index of the first entry whose key matches, 0 when none.  A text key
  // matches a stored text key under the current exact setting (with it off,
  // the stored key matches when it begins with the searched key); other
  // kinds match when equal.
  int find(const Value& key) const;
  // The value of entry `index` (1..tope); null outside.
  Value item(int index) const;
  Value key(int index) const;
  void empty();
  int tope() const { return tope_; }
  int capacidad() const { return static_cast<int>(vector_.size()); }
  static constexpr int paso = 10;

 private:
  struct Entry {
    Value key, value;
  };
  std::vector<Entry> vector_;
  int tope_ = 0;
};

// ---- array / kelarray -------------------------------------------------------
using PlainArray = std::vector<std::vector<Value>>;  // rows of cells

class array : public Object {
 public:
  // Storage of rows x columns (each 1 when below 1); tope 0, step 10.
  explicit array(int rows = 1, int columns = 1);
  std::string class_name() const override { return "array"; }

  // Grows to reach `row`: rows rise by `step` until they reach it (cells
  // kept), then tope rises to the row when below.  False for a row below 1.
  bool checksize(int row);
  bool checkSize(int row) { return checksize(row); }
  // Grows to the row, stores the value.
  bool set(int row, int column, Value v);
  // The cell; does not grow.  Null (and an error report) outside the storage.
  Value get(int row, int column = 1) const;
  // Grows to the row, stores the first min(columns, 19) values in columns
  // 1, 2, ...; the others are ignored.
  bool assign(int row, std::initializer_list<Value> values);
  bool assign(int row, const std::vector<Value>& values);
  // Grows to the row, adds the value to the cell: numbers sum, texts
  // concatenate, a cell holding false takes the value.
  bool addto(int row, int column, const Value& v);
  bool addTo(int row, int column, const Value& v) { return addto(row, column, v); }
  // First row from 1 to the limit (tope when not given; never past the
  // storage) whose cell in the column equals the value, 0 when none.
  int find(const Value& v, int column = 1, std::optional<int> limit = std::nullopt) const;
  // Sorts whole rows by the column, stable, 0 ascending / 1 descending.  The
  // rows sorted are the first `count`; without a count (or -1) the written
  // rows 1..tope, so that rows never written do not mix with the data; 0
  // sorts nothing.  Order of kinds: null, logical, number, date, datetime,
  // text, object; texts byte by byte with blanks padding the shorter.
  bool sort(int column = 1, std::optional<int> count = std::nullopt, int order = 0);
  // The storage becomes a copy of the plain array (rows as given, columns the
  // longest row); rows and columns follow its size; tope unchanged.
  void copy(const PlainArray& plain);
  // Grows to the target row, copies every stored column of the source row.
  bool cprow(int source, int target);
  // Inserts an empty column at `column` (later ones move right).  When no
  // spare stored column is left, the storage widens by one instead of losing
  // the last column.  columns rises by 1.
  bool inscol(int column);
  bool insCol(int column) { return inscol(column); }
  // Removes the column (later ones move left, the last stored column becomes
  // fresh); the storage keeps its width; columns falls by 1.
  bool delcol(int column);
  bool delCol(int column) { return delcol(column); }
  // A new object of the same class with a copy of the storage, rows and
  // columns; its tope is 0.
  std::shared_ptr<array> clone() const;
  // The first min(rows, 10) rows: "NN: " then each stored cell's text form
  // followed by "; ", then LF.
  std::string dump() const;

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  int stored_columns() const { return stored_; }
  int tope() const { return tope_; }
  void set_tope(int t) { tope_ = t < 0 ? 0 : t; }
  int step = 10;

  // The plain content (rows x stored columns), for callers that hand the
  // array to other code.
  PlainArray to_plain() const;

 protected:
  enum class TextCompare { Exact, Setting };
  array(int rows, int columns, TextCompare compare);
  virtual std::shared_ptr<array> make_like(int rows, int columns) const;

 private:
  // Cell positions in the width of the vector: rows times columns may not fit an int.
  static std::size_t cell(int row, int column, int stored) {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(stored) + static_cast<std::size_t>(column - 1);
  }
  Value& at(int row, int column) { return cells_[cell(row, column, stored_)]; }
  const Value& at(int row, int column) const { return cells_[cell(row, column, stored_)]; }
  bool in_storage(int row, int column) const { return row >= 1 && row <= rows_ && column >= 1 && column <= stored_; }
  void resize(int rows, int stored);
  void report(int number, const std::string& message, std::optional<int> row, std::optional<int> column) const;

  std::vector<Value> cells_;
  int rows_ = 1;
  int columns_ = 1;
  int stored_ = 1;
  int tope_ = 0;
  TextCompare compare_ = TextCompare::Exact;
};

class kelarray : public array {
 public:
  explicit kelarray(int rows = 1, int columns = 1) : array(rows, columns, TextCompare::Setting) {}
  std::string class_name() const override { return "kelarray"; }

 protected:
  std::shared_ptr<array> make_like(int rows, int columns) const override;
};

// Where array errors go.  The default calls the named handler "qo_errw"
// (error number, message) when one is registered, and otherwise logs the
// message and shows it in a message box titled "KEL".  Returns the previous
// handler; an empty function restores the default.
using ArrayErrorHandler = std::function<void(int number, const std::string& message)>;
ArrayErrorHandler set_array_error_handler(ArrayErrorHandler h);

// ---- Procedures over arrays and stacks --------------------------------------
std::shared_ptr<array> xarray(int rows = 1, int columns = 1);
bool xassign(array& a, int row, std::initializer_list<Value> values);
bool xset(array& a, int row, int column, Value v);
bool xaddto(array& a, int row, int column, const Value& v);
Value xget(const array& a, int row, int column = 1);
int xfind(const array& a, const Value& v, int column = 1, std::optional<int> limit = std::nullopt);
bool xsort(array& a, int column = 1, std::optional<int> count = std::nullopt, int order = 0);
void xatope(array& a, int tope);
void xcopy(array& a, const PlainArray& plain);
bool xcprow(array& a, int source, int target);
bool xinscol(array& a, int column);
bool xdelcol(array& a, int column);
std::shared_ptr<array> xclone(const array& a);
bool xIsEmpty(const stack& s);
Value xpop(stack& s);
void xpush(stack& s, Value v);

}  // namespace vt
