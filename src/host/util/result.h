// A value or the reason there is none: Status's counterpart for an
// operation that gives something. A function returns its value as it is,
// or Status::error("why") for a failure; the caller asks ok() before taking
// value(). [[nodiscard]], as Status is, so that no failure goes unread.
#pragma once

#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "host/util/status.h"

namespace host {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: `return value;`
  // A failure; an ok Status holds no value and is taken as a failure too, so
  // that a value is never made up.
  Result(Status error)  // NOLINT: `return Status::error(...);`
      : held_(std::in_place_index<1>, error.ok() ? std::string("no value") : error.message()) {}

  // A text where the value is no text is a failure written without
  // Status::error (a path, say, would take it as its value): refused.
  template <class U>
  requires(!std::is_same_v<std::decay_t<U>, T> && !std::is_convertible_v<T, std::string> &&
           std::is_convertible_v<U, std::string>) Result(U&&)
  = delete;

  bool ok() const { return held_.index() == 0; }

  // The value. REQUIRES: ok().
  T& value() & { return std::get<0>(held_); }
  const T& value() const& { return std::get<0>(held_); }
  T&& value() && { return std::get<0>(std::move(held_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The reason; empty when ok.
  const std::string& message() const {
    static const std::string none;
    return ok() ? none : std::get<1>(held_);
  }
  // The reason, or nullptr when ok: `if (auto* error = result.error())`.
  const std::string* error() const { return ok() ? nullptr : &std::get<1>(held_); }
  // The outcome without the value.
  Status status() const { return ok() ? Status::success() : Status::error(message()); }

  friend std::ostream& operator<<(std::ostream& out, const Result& result) {
    return out << (result.ok() ? std::string("ok") : result.message());
  }

 private:
  std::variant<T, std::string> held_;
};

}  // namespace host
