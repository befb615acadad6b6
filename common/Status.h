#pragma once
// Errors as values. No exception crosses a module boundary: every operation
// that can fail returns a Status or a Result<T>.

#include <string>
#include <utility>

namespace common {

// The outcome of an operation: ok, or an error code in Windows terms
// (2 file not found, 3 path not found, 5 access denied, 32 sharing violation,
// 38 end of file, ...) with the text that describes it.
class Status {
 public:
  Status() = default;
  static Status ok() { return Status(); }
  static Status error(int code, std::string text) { return Status(code, std::move(text)); }

  bool isOk() const { return code_ == 0; }
  explicit operator bool() const { return isOk(); }
  int code() const { return code_; }
  const std::string& text() const { return text_; }

 private:
  Status(int code, std::string text) : code_(code), text_(std::move(text)) {}
  int code_ = 0;
  std::string text_;
};

// A value or the Status that explains why there is none.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Status status) : status_(std::move(status)) {}  // NOLINT
  bool isOk() const { return status_.isOk(); }
  explicit operator bool() const { return isOk(); }
  const Status& status() const { return status_; }
  int code() const { return status_.code(); }
  // Precondition: isOk().
  T& value() { return value_; }
  const T& value() const { return value_; }
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

 private:
  T value_{};
  Status status_;
};

}  // namespace common
