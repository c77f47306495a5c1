/*
 * Turns the negative problem codes into the text users see. ProblemText gives null for any other
 * code, so IsSourceProblem tests membership and ESourceProblem carries an empty message for an
 * unknown code.
 */
#include "source/QelSourceProblem.h"

#include "platform/QelUnicode.h"

namespace qel {

namespace {
const char* ProblemText(int Code) {
  switch (Code) {
    case spTooLarge: return "too large to read inside";
    case spEncrypted: return "encrypted";
    case spDamaged: return "damaged";
    case spUnsupported: return "not readable inside (unsupported format)";
    default: return nullptr;
  }
}
}  // namespace

ESourceProblem::ESourceProblem(int Code)
    : Exception(FromUtf8(ProblemText(Code) ? ProblemText(Code) : "")), FCode(Code) {}

bool IsSourceProblem(int Error) { return ProblemText(Error) != nullptr; }

std::string ContentErrorText(int Error) {
  if (const char* text = ProblemText(Error)) return text;
  if (Error == 0) return "not a regular file";
  return ToUtf8(SysErrorMessage(Error));
}

}  // namespace qel
