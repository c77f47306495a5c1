// The toolkit's exception classes. Failures of the toolkit and of conversions
// carry texts from the resource-string table (QelResStrings.h); platform call
// failures carry the platform's error code.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "platform/QelTypes.h"

namespace qel {

class Exception : public std::exception {
 public:
  explicit Exception(String message);
  const String& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FWhat.c_str(); }

 private:
  String FMessage;
  std::string FWhat;
};

class EConvertError : public Exception {
  using Exception::Exception;
};
// A stream failure; ErrorCode is the errno of the system call that failed,
// 0 when none did (a short read, a write to a read-only stream).
class EStreamError : public Exception {
 public:
  explicit EStreamError(String message, int code = 0) : Exception(std::move(message)), FErrorCode(code) {}
  int ErrorCode() const noexcept { return FErrorCode; }

 private:
  int FErrorCode;
};
class EReadError : public EStreamError {
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
  using EStreamError::EStreamError;
};
class EStringListError : public Exception {
  using Exception::Exception;
};
// Work stopped on request (a cancelled search): not an error to report.
class EAbort : public Exception {
 public:
  EAbort() : Exception(u"Operation aborted") {}
};

// A failed platform call; ErrorCode is the errno value.
class EOSError : public Exception {
 public:
  EOSError(int code, String message);
  int ErrorCode() const noexcept { return FErrorCode; }

 private:
  int FErrorCode;
};

// Raises EOSError for code with the system's text for it.
[[noreturn]] void RaiseLastOSError(int code);

// The system's text for an errno value.
String SysErrorMessage(int code);

}  // namespace qel
