// Why a container could not be read inside. The reasons travel where an
// errno travels (the walk's file errors, the component's error events) as
// negative codes, so every front end that shows an errno shows these too,
// through ContentErrorText.
#pragma once

#include <string>

#include "platform/QelExceptions.h"

namespace qel {

enum TQelSourceProblemCode : int {
  spTooLarge = -1001,    // a bound was reached
  spEncrypted = -1002,   // a member or document needs a password
  spDamaged = -1003,     // the format is broken or cut short
  spUnsupported = -1004  // a compression or format this build cannot read
};

class ESourceProblem : public Exception {
 public:
  explicit ESourceProblem(int Code);
  int Code() const { return FCode; }

 private:
  int FCode;
};

// The text of a file error: a problem code above, an errno, or 0 for an
// entry that is not a regular file.
std::string ContentErrorText(int Error);
bool IsSourceProblem(int Error);

}  // namespace qel
