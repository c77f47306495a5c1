#include "platform/QelExceptions.h"

#include <cstring>

#include "platform/QelResStrings.h"
#include "platform/QelUnicode.h"

namespace qel {

Exception::Exception(String message) : FMessage(std::move(message)), FWhat(ToUtf8(FMessage)) {}

EOSError::EOSError(int code, String message) : Exception(std::move(message)), FErrorCode(code) {}

String SysErrorMessage(int code) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  return FromUtf8(text);
}

void RaiseLastOSError(int code) { throw EOSError(code, Format(SOSError, {code, SysErrorMessage(code)})); }

}  // namespace qel
