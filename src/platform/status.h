#pragma once

// The result of one I/O step. Every file, lock and protection call of the
// platform layer answers with a Status; nothing throws across it.

#include <string>
#include <utility>

namespace kiosk::platform {

class Status {
 public:
  enum class Code {
    Ok,
    NotFound,        // the file or folder does not exist
    Exists,          // an exclusive create met an existing file
    IoError,         // any other operating-system failure
    KeyUnavailable,  // the protection key is missing or cannot be read
    AuthFailed,      // protected bytes do not open with this key and scope
    LockFailed,      // the lock file opened but the lock could not be taken
  };

  Status() = default;
  static Status ok() { return Status(); }
  // An operating-system failure: the message reads "{system message} (os error {code})".
  static Status from_errno(int err);
  static Status error(Code code, std::string message, int os_code = 0) {
    Status s;
    s.code_ = code;
    s.message_ = std::move(message);
    s.os_code_ = os_code;
    return s;
  }

  bool is_ok() const { return code_ == Code::Ok; }
  bool is_not_found() const { return code_ == Code::NotFound; }
  Code code() const { return code_; }
  int os_code() const { return os_code_; }
  const std::string& message() const { return message_; }

 private:
  Code code_ = Code::Ok;
  std::string message_;
  int os_code_ = 0;
};

// "{system message} (os error {code})", the form in which every operating-system
// error appears inside the journals' error texts.
std::string os_error_text(int err);

}  // namespace kiosk::platform
