// The toolkit's exception classes. Failures of the toolkit and of conversions
// carry texts from the resource-string table (QelResStrings.h); platform call
// failures carry the platform's error code.
#pragma once

#include <exception>
#include <string>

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

class EConvertError : public Exception { using Exception::Exception; };
class EStreamError : public Exception { using Exception::Exception; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EStringListError : public Exception { using Exception::Exception; };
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
