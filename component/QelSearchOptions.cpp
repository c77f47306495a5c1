/*
 * Holds the content-search settings. Each setter changes only a value that really differs and then
 * calls Change. Change forwards to OnChange unless a batch opened by BeginUpdate is active. Assign
 * copies all four settings at once and reports at most one change. PublishedProperties lists the
 * four settings after the base's entries.
 */
#include "component/QelSearchOptions.h"

#include "component/QelPublished.h"
#include "component/QelWordBreaksProp.h"

namespace qel {

void TQelSearchOptions::SetNearestLength(std::int32_t Value) {
  // Setting an equal value returns early, so no notification is raised.
  if (Value == FNearestLength) return;
  FNearestLength = Value;
  Change();
}

void TQelSearchOptions::SetMatchCase(bool Value) {
  if (Value == FMatchCase) return;
  FMatchCase = Value;
  Change();
}

void TQelSearchOptions::SetWholeWordsOnly(bool Value) {
  if (Value == FWholeWordsOnly) return;
  FWholeWordsOnly = Value;
  Change();
}

void TQelSearchOptions::SetWordBreaks(TQelWordBreaks Value) {
  if (Value == FWordBreaks) return;
  FWordBreaks = Value;
  Change();
}

void TQelSearchOptions::EndUpdate(bool Update) {
  // The flag has one level: EndUpdate(false) ends the batch without reporting the changes made
  // during it.
  FUpdate = 0;
  if (Update) Change();
}

void TQelSearchOptions::Change() {
  // Change is public, so it also lets the owner raise a notification after a batch.
  if (FUpdate == 0 && OnChange) OnChange(this);
}

void TQelSearchOptions::Assign(TPersistent* Source) {
  auto* other = dynamic_cast<TQelSearchOptions*>(Source);
  if (!other) {
    TPersistent::Assign(Source);
    return;
  }
  // The difference is measured before copying, because afterwards every field compares equal.
  // Assigning an object to itself therefore raises nothing.
  const bool differs = other->FNearestLength != FNearestLength || other->FMatchCase != FMatchCase ||
                       other->FWholeWordsOnly != FWholeWordsOnly || other->FWordBreaks != FWordBreaks;
  FNearestLength = other->FNearestLength;
  FMatchCase = other->FMatchCase;
  FWholeWordsOnly = other->FWholeWordsOnly;
  FWordBreaks = other->FWordBreaks;
  if (differs) Change();
}

const TPropList& TQelSearchOptions::PublishedProperties() const {
  using C = TQelSearchOptions;
  // The defaults 50, false and false equal the field initialisers, so only changed settings are
  // stored. The word-break entry comes last.
  static const TPropList props =
      InheritProps(TPersistent::PublishedProperties(),
                   {MakeProp<C, std::int32_t>("NearestLength", TPropKind::Integer, "Integer", 50LL, &C::NearestLength,
                                              &C::SetNearestLength),
                    MakeProp<C, bool>("MatchCase", TPropKind::Boolean, "Boolean", 0LL, &C::MatchCase, &C::SetMatchCase),
                    MakeProp<C, bool>("WholeWordsOnly", TPropKind::Boolean, "Boolean", 0LL, &C::WholeWordsOnly,
                                      &C::SetWholeWordsOnly),
                    WordBreaksProp<C>()});
  return props;
}

}  // namespace qel
