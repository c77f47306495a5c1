#include "source/QelSourceProblem.h"

#include "platform/QelUnicode.h"
#include "source/QelInsideModule.h"

namespace qel {

namespace {
const char* ProblemText(int Code) {
  switch (Code) {
    case spTooLarge: return "too large to read inside";
    case spEncrypted: return "encrypted";
    case spDamaged: return "damaged";
    case spUnsupported: return "not readable inside (unsupported format)";
    case spNoModule: return "cannot read inside";
    default: return nullptr;
  }
}
}  // namespace

ESourceProblem::ESourceProblem(int Code)
    : Exception(FromUtf8(ProblemText(Code) ? ProblemText(Code) : "")), FCode(Code) {}

bool IsSourceProblem(int Error) { return ProblemText(Error) != nullptr; }

std::string ContentErrorText(int Error) {
  // The loader's reason names the file and what is wrong with it.
  if (Error == spNoModule) return std::string(ProblemText(Error)) + ": " + TQelInsideModule::Get().Error();
  if (const char* text = ProblemText(Error)) return text;
  if (Error == 0) return "not a regular file";
  return ToUtf8(SysErrorMessage(Error));
}

}  // namespace qel
