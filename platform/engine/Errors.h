// Error types shared by the platform and the system: each says what went wrong.
#pragma once
#include <stdexcept>
#include <string>

namespace platform::engine {

// A required object was absent (a null reference).
class NullReferenceError : public std::runtime_error {
 public:
  explicit NullReferenceError(const std::string& what = "Object reference not set to an instance of an object.")
      : std::runtime_error(what) {}
};

// An argument was invalid; carries the parameter's name.
class ArgumentError : public std::invalid_argument {
 public:
  ArgumentError(const std::string& message, std::string paramName = {})
      : std::invalid_argument(paramName.empty() ? message : message + " (Parameter '" + paramName + "')"),
        message_(message), paramName_(std::move(paramName)) {}
  const std::string& Message() const noexcept { return message_; }
  const std::string& ParamName() const noexcept { return paramName_; }

 private:
  std::string message_;
  std::string paramName_;
};

// An argument lay outside the allowed range.
class ArgumentOutOfRangeError : public ArgumentError {
 public:
  using ArgumentError::ArgumentError;
};

// An index lay outside the bounds of an array or text.
class IndexOutOfRangeError : public std::out_of_range {
 public:
  explicit IndexOutOfRangeError(const std::string& what = "Index was outside the bounds of the array.")
      : std::out_of_range(what) {}
};

// A file-system or stream operation failed.
class IoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A table has no entry under the key asked for.
class KeyNotFoundError : public std::out_of_range {
 public:
  explicit KeyNotFoundError(const std::string& key)
      : std::out_of_range("The given key '" + key + "' was not present in the dictionary.") {}
};

// An operation is not valid in the object's current state.
class InvalidOperationError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace platform::engine
