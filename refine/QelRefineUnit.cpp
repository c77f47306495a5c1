#include "refine/QelRefineUnit.h"

#include "platform/QelAppHooks.h"
#include "component/QelPublished.h"
#include "component/QelWordBreaksProp.h"
#include "refine/QelBuilderHook.h"
#include "refine/QelCompile.h"
#include "text/QelCharacters.h"
#include "text/QelTextStream.h"

namespace qel {

namespace {

// Milliseconds since Start; unsigned, so a wrap of the counter is harmless.
std::int32_t ElapsedSince(std::uint32_t Start) { return std::int32_t(GetTickCount() - Start); }

// " " + Text + " ", upper-cased unless MatchCase, in one allocation.
String PaddedText(StringView Text, bool MatchCase) {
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

}  // namespace

TQelRefine::TQelRefine(TComponent* AOwner)
    : TQelSearchBaseDlgComponent(AOwner),
      FCode(std::make_unique<TSegment>()),
      FErrors(std::make_unique<TStringList>()) {}

TQelRefine::~TQelRefine() = default;

void TQelRefine::SetTemplate(const String& Value) {
  if (Value != FTemplate) FTemplate = Value;
}

bool TQelRefine::ParseTemplate(StringView szTemplate) {
  const String text = FMatchCase ? String(szTemplate) : UpperText(szTemplate);
  const std::uint32_t start = GetTickCount();
  if (!FCompiled || text != FCompiledText) {
    FCompiled = false;
    FCode->Clear();
    FErrors->Clear();
    FCompiledOk = CompileExpression(text, *FCode, FErrors.get());
    FCompiledText = text;
    FCompiled = true;
  }
  FLastParseTime = ElapsedSince(start);
  return FCompiledOk;
}

bool TQelRefine::Evaluate(const String& Text, TQelRefineDetail* Detail) {
  const std::uint32_t start = GetTickCount();
  bool result = false;
  if (FCode->Count() > 0) {
    try {
      TQelRefineExecuter executer;
      executer.AnySingleCharacter = AnySingleCharacter();
      executer.AnySequenceCharacter = AnySequenceCharacter();
      executer.SetNearLength(FNearestLength);
      executer.SetWholeWordsOnly(FWholeWordsOnly);
      executer.SetWordBreaks(FWordBreaks);
      executer.SetMatchCase(FMatchCase);
      executer.SetActualWordLimit(FDetailWordLimit);
      result = executer.ExecuteCode(*FCode, Text);
      if (Detail) *Detail = executer.Detail();
    } catch (...) {
      // Whatever went wrong while evaluating, the text is no match.
      result = false;
    }
  }
  FLastSearchTime = ElapsedSince(start);
  return result;
}

bool TQelRefine::SearchTemplate(StringView szText) {
  ParseTemplate(FTemplate);
  return Evaluate(PaddedText(szText, FMatchCase), nullptr);
}

bool TQelRefine::SearchTemplateEx(StringView szText, TQelRefineDetail& Detail) {
  ParseTemplate(FTemplate);
  return Evaluate(PaddedText(szText, FMatchCase), &Detail);
}

// The content is decoded while it is read, a chunk at a time, so the 8-bit
// copy is never held whole; sizes are 64-bit. It is read to its end, the
// size being only a hint (files of /proc report 0). The text is not
// upper-cased: the executer folds the text side itself.
bool TQelRefine::SearchTemplateInStream(TStream& Stream, TQelRefineDetail& Detail) {
  String text(1, u' ');
  // Room for the closing space too: growing a text of hundreds of MB for one
  // character would hold it twice.
  const std::int64_t expected = Stream.Size() - Stream.Position();
  if (expected > 0) text.reserve(std::size_t(expected) + 2);
  AppendContentText(text, Stream, -1);
  text.push_back(u' ');
  ParseTemplate(FTemplate);
  return Evaluate(text, &Detail);
}

bool TQelRefine::ShowDialog(TComponent* AOwner, int X, int Y) { return RunBuilderDialog(*this, AOwner, X, Y); }

const TPropList& TQelRefine::PublishedProperties() const {
  using C = TQelRefine;
  using K = TPropKind;
  static const TPropList props = InheritProps(
      TQelSearchBaseDlgComponent::PublishedProperties(),
      {MakeProp<C, std::int32_t>("NearestLength", K::Integer, "Integer", 50LL, &C::NearestLength, &C::SetNearestLength),
       MakeProp<C, bool>("MatchCase", K::Boolean, "Boolean", 0LL, &C::MatchCase, &C::SetMatchCase),
       MakeProp<C, bool>("WholeWordsOnly", K::Boolean, "Boolean", 0LL, &C::WholeWordsOnly, &C::SetWholeWordsOnly),
       WordBreaksProp<C>(),
       MakeProp<C, String>("Template", K::String, "TQelSearchTemplate", TPropValue(), &C::Template, &C::SetTemplate)},
      DialogProperties());
  return props;
}

}  // namespace qel
