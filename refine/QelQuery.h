// TQelQuery: a search expression compiled once, with what a search derives
// from it: the code and the compiler's messages, the code read as a tree,
// the fast content test's prepared words (its plan) and the index's
// narrowing plan. Immutable once made: the content threads of a search, the
// index, the line printer, --explain, the preview and the builder read one
// object, and none of them compiles again or writes into a component.
//
// The expression component (TQelRefine) compiles into one and keeps it; the
// file-search component takes it, or compiles one, when a search starts.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/QelStream.h"
#include "platform/QelTypes.h"
#include "refine/QelCodeTree.h"
#include "refine/QelContentMatcher.h"
#include "refine/QelNarrowingPlan.h"
#include "refine/QelRefineExecuter.h"
#include "refine/QelSegment.h"

namespace qel {

class TQelQuery {
 public:
  // Compiles Text (upper-cased first unless Options.MatchCase). Errors of
  // the compiler itself propagate.
  static std::shared_ptr<const TQelQuery> Compile(StringView Text, const TQelContentOptions& Options);

  const String& Text() const { return FText; }  // as given
  const TQelContentOptions& Options() const { return FOptions; }
  // A valid expression (a blank text is one, with no code).
  bool Valid() const { return FValid; }
  // What the parser wrote, also for an invalid expression (nothing for a
  // syntax error).
  const TSegment& Code() const { return FCode; }
  // The scanner's and parser's messages ("syntax error at line N").
  const std::vector<String>& Messages() const { return FMessages; }
  const TQelCodeTree& Tree() const { return FTree; }
  // The fast content test's words; null for an invalid expression or code
  // it refuses (then Evaluate answers).
  const std::shared_ptr<const TQelContentPlan>& ContentPlan() const { return FContentPlan; }
  const TQelNarrowingPlan& Narrowing() const { return FNarrowing; }

  // The executer's answer over Padded (a text with one space added before
  // and after it), with its filtered details when Detail is given; false
  // for empty code and for any error during the evaluation.
  // WordLimit (below 0: the options') bounds the characters of a
  // wildcard word's match kept per detail position.
  bool Evaluate(StringView Padded, TQelRefineDetail* Detail, std::int64_t WordLimit = -1) const;

 private:
  TQelQuery() = default;

  String FText;
  TQelContentOptions FOptions;
  bool FValid = false;
  TSegment FCode;
  std::vector<String> FMessages;
  TQelCodeTree FTree{TSegment()};
  std::shared_ptr<const TQelContentPlan> FContentPlan;
  TQelNarrowingPlan FNarrowing;
};

// " " + Text + " ", upper-cased unless MatchCase: the text Evaluate takes
// for a text given as such (TQelRefine::SearchTemplate).
String PaddedSearchText(StringView Text, bool MatchCase);

// " " + the stream's content from its position, decoded as every content
// is (QelTextStream.h), + " ": the text Evaluate takes. Read errors
// propagate.
String PaddedContentText(TStream& Stream);

}  // namespace qel
