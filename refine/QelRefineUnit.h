// TQelRefine: the search-expression component. It holds an expression
// (Template) with the options it is matched under, compiles it into Code
// (with the compiler's messages in Errors), and answers whether a text or a
// stream's content satisfies it: the executer runs over the text with one
// space added before and after it, so the first and last words of a text sit
// between separators. It times the last compile and the last evaluation and
// opens the expression builder on itself when a builder has registered.
//
// Every search compiles Template first. A compile makes a TQelQuery (the
// code with its tree and prepared words, QelQuery.h), which the component
// keeps: a file search takes it as it stands when it starts, instead of
// compiling again, as long as it is of Template under the current options.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/QelStream.h"
#include "component/QelStringList.h"
#include "refine/QelContentMatcher.h"
#include "refine/QelQuery.h"
#include "refine/QelRefineExecuter.h"
#include "refine/QelSegment.h"
#include "component/QelSearchBase.h"

namespace qel {

class TQelRefine : public TQelSearchBaseDlgComponent {
 public:
  QEL_CLASS_NAME(TQelRefine)
  explicit TQelRefine(TComponent* AOwner = nullptr);
  ~TQelRefine() override;

  // Compiles szTemplate (upper-cased first unless MatchCase) into Code and
  // Errors; true when it is a valid expression. Errors of the compiler
  // itself propagate, and LastParseTime then keeps its value.
  bool ParseTemplate(StringView szTemplate);
  // Whether szText satisfies Template; false for empty code and for any
  // error during the evaluation.
  bool SearchTemplate(StringView szText);
  // The same; on an evaluation without error Detail receives the details,
  // whose positions count from 2 for the first character of szText.
  bool SearchTemplateEx(StringView szText, TQelRefineDetail& Detail);
  // Whether the stream's content from its position, read as 8-bit text in
  // the system code page, satisfies Template. Read errors propagate.
  bool SearchTemplateInStream(TStream& Stream, TQelRefineDetail& Detail);
  // Opens the expression builder (see QelBuilderHook.h); true on OK.
  // Owner is the form to centre over or nullptr; X, Y of -1: no position.
  bool ShowDialog(TComponent* AOwner, int X, int Y);

  const TSegment& Code() const { return *FCode; }
  const TStringList& Errors() const { return *FErrors; }
  std::int32_t LastParseTime() const { return FLastParseTime; }
  std::int32_t LastSearchTime() const { return FLastSearchTime; }

  std::int32_t NearestLength() const { return FNearestLength; }
  void SetNearestLength(std::int32_t Value) { FNearestLength = Value; }
  bool MatchCase() const { return FMatchCase; }
  void SetMatchCase(bool Value) { FMatchCase = Value; }
  bool WholeWordsOnly() const { return FWholeWordsOnly; }
  void SetWholeWordsOnly(bool Value) { FWholeWordsOnly = Value; }
  // What ends a word for whole words and wildcards (QelCharacters.h).
  TQelWordBreaks WordBreaks() const { return FWordBreaks; }
  void SetWordBreaks(TQelWordBreaks Value) { FWordBreaks = Value; }
  // These options, as the content test of compiled code takes them.
  TQelContentOptions ContentOptions() const {
    return {FMatchCase,           FWholeWordsOnly,        FWordBreaks,     FNearestLength,
            AnySingleCharacter(), AnySequenceCharacter(), FDetailWordLimit};
  }
  // The last compile; null before the first.
  const std::shared_ptr<const TQelQuery>& LastQuery() const { return FQuery; }
  // Template compiled under the current options: the last compile when it
  // was of them, else a compile now (ParseTemplate).
  std::shared_ptr<const TQelQuery> Query();
  const String& Template() const { return FTemplate; }
  void SetTemplate(const String& Value);
  // The executer's ActualWordLimit for the details of the searches: the
  // characters of a wildcard word's match kept per position (unlimited by
  // default; not a stored property).
  std::int64_t DetailWordLimit() const { return FDetailWordLimit; }
  void SetDetailWordLimit(std::int64_t Value) { FDetailWordLimit = Value; }

  const TPropList& PublishedProperties() const override;

 private:
  bool Evaluate(const String& Text, TQelRefineDetail* Detail);

  std::shared_ptr<const TQelQuery> FQuery;
  std::unique_ptr<TSegment> FCode;
  std::unique_ptr<TStringList> FErrors;
  std::int32_t FNearestLength = 50;
  std::int32_t FLastParseTime = 0;
  std::int32_t FLastSearchTime = 0;
  bool FMatchCase = false;
  bool FWholeWordsOnly = false;
  TQelWordBreaks FWordBreaks = wbSpaces;
  String FTemplate;
  std::int64_t FDetailWordLimit = INT64_MAX;
};

}  // namespace qel
