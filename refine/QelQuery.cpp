#include "refine/QelQuery.h"

#include "component/QelStringList.h"
#include "refine/QelCompile.h"
#include "text/QelCharacters.h"
#include "text/QelTextStream.h"

namespace qel {

std::shared_ptr<const TQelQuery> TQelQuery::Compile(StringView Text, const TQelContentOptions& Options) {
  std::shared_ptr<TQelQuery> q(new TQelQuery);
  q->FText = String(Text);
  q->FOptions = Options;
  TStringList messages;
  q->FValid = CompileExpression(Options.MatchCase ? String(Text) : UpperText(Text), q->FCode, &messages);
  q->FMessages.assign(messages.begin(), messages.end());
  q->FTree = TQelCodeTree(q->FCode);
  if (q->FValid) {
    q->FContentPlan = MakeContentPlan(q->FTree, Options);
    q->FNarrowing = MakeNarrowingPlan(q->FTree, Options);
  }
  return q;
}

bool TQelQuery::Evaluate(StringView Padded, TQelRefineDetail* Detail, std::int64_t WordLimit) const {
  if (FCode.Count() == 0) return false;
  try {
    TQelRefineExecuter executer;
    executer.AnySingleCharacter = FOptions.AnySingleCharacter;
    executer.AnySequenceCharacter = FOptions.AnySequenceCharacter;
    executer.SetNearLength(FOptions.NearLength);
    executer.SetWholeWordsOnly(FOptions.WholeWordsOnly);
    executer.SetWordBreaks(FOptions.WordBreaks);
    executer.SetMatchCase(FOptions.MatchCase);
    executer.SetActualWordLimit(WordLimit >= 0 ? WordLimit : FOptions.DetailWordLimit);
    const bool result = executer.ExecuteCode(FCode, Padded);
    if (Detail) *Detail = executer.Detail();
    return result;
  } catch (...) {
    // Whatever went wrong while evaluating, the text is no match.
    return false;
  }
}

String PaddedSearchText(StringView Text, bool MatchCase) {
  String s;
  s.reserve(Text.size() + 2);
  s.push_back(u' ');
  if (MatchCase) {
    s.append(Text);
  } else {
    for (Char c : Text) s.push_back(UpperChar(c));
  }
  s.push_back(u' ');
  return s;
}

// The content is decoded while it is read, a chunk at a time, so the 8-bit
// copy is never held whole; sizes are 64-bit. It is read to its end, the
// size being only a hint (files of /proc report 0). The text is not
// upper-cased: the executer folds the text side itself.
String PaddedContentText(TStream& Stream) {
  String text(1, u' ');
  // Room for the closing space too: growing a text of hundreds of MB for one
  // character would hold it twice.
  const std::int64_t expected = Stream.Size() - Stream.Position();
  if (expected > 0) text.reserve(std::size_t(expected) + 2);
  AppendContentText(text, Stream, -1);
  text.push_back(u' ');
  return text;
}

}  // namespace qel
