// The outcome of an operation that either works or fails with a reason: ok,
// or an error text for the console or the operator. [[nodiscard]], so that
// no failure is dropped unread; a value that may be missing is an optional,
// never a Status.
#pragma once

#include <ostream>
#include <string>
#include <utility>

namespace host {

class [[nodiscard]] Status {
 public:
  static Status success() { return Status(); }
  static Status error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !failed_; }
  // The reason; empty when ok.
  const std::string& message() const { return message_; }

  bool operator==(const Status&) const = default;
  // For test failures and console lines: "ok" or the reason.
  friend std::ostream& operator<<(std::ostream& out, const Status& status) {
    return out << (status.ok() ? std::string("ok") : status.message());
  }

 private:
  Status() = default;
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

}  // namespace host
