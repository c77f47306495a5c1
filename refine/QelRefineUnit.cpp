/*
 * Implements the search-expression component: ParseTemplate compiles through TQelQuery::Compile,
 * copies the query's code and messages into Code and Errors, and keeps the query. Each search
 * recompiles Template, then Evaluate runs the kept query over padded text and times it; Query
 * reuses the kept query only while its text and options still match.
 */
#include "refine/QelRefineUnit.h"

#include "platform/QelAppHooks.h"
#include "component/QelPublished.h"
#include "component/QelWordBreaksProp.h"
#include "refine/QelBuilderHook.h"
#include "text/QelCharacters.h"

namespace qel {

namespace {

// Milliseconds since Start; unsigned, so a wrap of the counter is harmless.
std::int32_t ElapsedSince(std::uint32_t Start) { return std::int32_t(GetTickCount() - Start); }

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
  const std::uint32_t start = GetTickCount();
  std::shared_ptr<const TQelQuery> query = TQelQuery::Compile(szTemplate, ContentOptions());
  FCode->Clear();
  FCode->AddSegment(query->Code());
  FErrors->Clear();
  for (const String& line : query->Messages()) FErrors->Add(line);
  // FQuery is replaced only after Code and Errors are filled, so the three describe the same
  // compile.
  FQuery = std::move(query);
  FLastParseTime = ElapsedSince(start);
  return FQuery->Valid();
}

std::shared_ptr<const TQelQuery> TQelRefine::Query() {
  // Options are compared too: switching MatchCase changes the upper-casing of the compiled words,
  // so a query of the same text would be stale.
  if (!FQuery || FQuery->Text() != FTemplate || !(FQuery->Options() == ContentOptions())) ParseTemplate(FTemplate);
  return FQuery;
}

bool TQelRefine::Evaluate(const String& Text, TQelRefineDetail* Detail) {
  const std::uint32_t start = GetTickCount();
  // Before any compile FQuery is null and the answer is false.
  const bool result = FQuery && FQuery->Evaluate(Text, Detail);
  FLastSearchTime = ElapsedSince(start);
  return result;
}

bool TQelRefine::SearchTemplate(StringView szText) {
  ParseTemplate(FTemplate);
  // The text is upper-cased here when MatchCase is off, matching how the compiled words were
  // upper-cased.
  return Evaluate(PaddedSearchText(szText, FMatchCase), nullptr);
}

bool TQelRefine::SearchTemplateEx(StringView szText, TQelRefineDetail& Detail) {
  ParseTemplate(FTemplate);
  return Evaluate(PaddedSearchText(szText, FMatchCase), &Detail);
}

bool TQelRefine::SearchTemplateInStream(TStream& Stream, TQelRefineDetail& Detail) {
  // The content is read before compiling, so a read error leaves the last compile in place.
  const String text = PaddedContentText(Stream);
  ParseTemplate(FTemplate);
  return Evaluate(text, &Detail);
}

bool TQelRefine::ShowDialog(TComponent* AOwner, int X, int Y) { return RunBuilderDialog(*this, AOwner, X, Y); }

const TPropList& TQelRefine::PublishedProperties() const {
  using C = TQelRefine;
  using K = TPropKind;
  // Built once, on the first call; the defaults 50 and 0 match the members' initial values.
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
