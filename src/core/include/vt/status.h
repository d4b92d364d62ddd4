// Status conventions shared by every subsystem.
//
// Across subsystem boundaries nothing throws: operations return a status and
// the caller decides.  The conventions, which generated programs rely on:
//
//   * Library calls of the data-access layer return a 16-bit status,
//     0 for success (a few documented calls answer non-zero for "yes").
//     Handles are 16-bit, -1 for "none".
//   * Classification routines return an error class (0, 1, 101, 103, 105,
//     106, 107, 500, 999).
//   * Operations that may refuse answer a logical (bool).
//   * Validation walks answer -1 for "all valid", or the tab index of the
//     failing control (-2 / -3 for a page frame).
//
// Everything that returns a status is [[nodiscard]]: ignoring one must be an
// explicit, visible decision ((void) or a named helper).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vt {

using Status16 = std::int16_t;  // status of a data-access library call
using Handle16 = std::int16_t;  // connection or statement handle, -1 = none

inline constexpr Status16 kOk = 0;
inline constexpr Handle16 kNoHandle = -1;

// An error carried inside a subsystem or across one where a plain status is
// not enough: a code owned by the subsystem and a message for the user/log.
struct Error {
  int code = -1;
  std::string message;
};

// The value of an operation that may fail, without exceptions.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const Error& error() const { return std::get<1>(v_); }
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Error> v_;
};

// Result of an operation with no value: ok, or an error.
class [[nodiscard]] Outcome {
 public:
  Outcome() = default;
  Outcome(Error e) : err_(std::move(e)) {}  // NOLINT(google-explicit-constructor)
  static Outcome success() { return {}; }
  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *err_; }

 private:
  std::optional<Error> err_;
};

}  // namespace vt
