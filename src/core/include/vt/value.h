// The one value type of the run time, shared by every subsystem.
//
// A Value is one of: null, character (Latin-1 text), number (double), date,
// datetime, logical, or object (a shared reference to an Object).  It is what
// generated code passes for "any" arguments, what the named-handler registry
// passes to and from handlers, what the local tables store per field, and
// what the saved-variables file restores.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "vt/date.h"

namespace vt {

// Base of every object a Value can hold (forms, collections, structured
// types...).  Objects are shared by reference, as in the run time.
class Object {
 public:
  virtual ~Object() = default;
  // The class name as generated code spells it ("QoDbConnection", ...).
  virtual std::string class_name() const = 0;
};
using ObjectRef = std::shared_ptr<Object>;

enum class ValueType : std::uint8_t { Null, Character, Number, Date, DateTime, Logical, Object };

class Value {
 public:
  Value() = default;                                     // null
  Value(std::string s) : v_(std::move(s)) {}             // NOLINT
  Value(std::string_view s) : v_(std::string(s)) {}      // NOLINT
  Value(const char* s) : v_(std::string(s ? s : "")) {}  // NOLINT
  Value(double n) : v_(n) {}                             // NOLINT
  template <typename I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  Value(I n) : v_(static_cast<double>(n)) {}  // NOLINT
  Value(bool b) : v_(b) {}                    // NOLINT
  Value(Date d) : v_(d) {}                    // NOLINT
  Value(DateTime t) : v_(t) {}                // NOLINT
  Value(ObjectRef o) : v_(std::move(o)) {}    // NOLINT

  static Value null() { return {}; }

  ValueType type() const { return static_cast<ValueType>(v_.index()); }
  bool is_null() const { return type() == ValueType::Null; }
  bool is_text() const { return type() == ValueType::Character; }
  bool is_number() const { return type() == ValueType::Number; }
  bool is_date() const { return type() == ValueType::Date; }
  bool is_datetime() const { return type() == ValueType::DateTime; }
  bool is_logical() const { return type() == ValueType::Logical; }
  bool is_object() const { return type() == ValueType::Object; }

  // The run time's type letter: C, N, D, T, L, O, and X for null.
  char type_letter() const;

  // Accessors.  Each gives its kind's neutral value ("" / 0 / empty date /
  // false / nullptr) when the value is of another kind; use the is_...()
  // tests where the difference matters.
  const std::string& text() const;
  double number() const;
  Date date() const;
  DateTime datetime() const;
  bool logical() const;
  const ObjectRef& object() const;
  template <typename T>
  std::shared_ptr<T> object_as() const {
    return std::dynamic_pointer_cast<T>(object());
  }

  // The run time's EMPTY(): null, "" or all blanks, 0, the empty date or
  // datetime, false, and a null object reference.
  bool is_empty() const;

  // Same kind and same content (objects: same reference).  Texts compare
  // exactly, byte for byte.
  bool operator==(const Value& o) const;

  // A short description for logs and test failures, e.g. C"abc", N5, D2003-07-05.
  std::string debug() const;

 private:
  std::variant<std::monostate, std::string, double, Date, DateTime, bool, ObjectRef> v_;
};

}  // namespace vt
