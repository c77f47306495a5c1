// The options of a content search. Setters notify the owning component
// (through OnChange) only when a value really changes; BeginUpdate /
// EndUpdate(true) fold a batch of changes into one notification.
#pragma once

#include "component/QelComponent.h"
#include "platform/QelTypes.h"
#include "text/QelCharacters.h"

namespace qel {

class TComponent;

class TQelSearchOptions : public TPersistent {
 public:
  QEL_CLASS_NAME(TQelSearchOptions)
  explicit TQelSearchOptions(TComponent* AOwner = nullptr) { (void)AOwner; }

  std::int32_t NearestLength() const { return FNearestLength; }
  void SetNearestLength(std::int32_t Value);
  bool MatchCase() const { return FMatchCase; }
  void SetMatchCase(bool Value);
  bool WholeWordsOnly() const { return FWholeWordsOnly; }
  void SetWholeWordsOnly(bool Value);
  // What ends a word for whole words and wildcards (QelCharacters.h).
  TQelWordBreaks WordBreaks() const { return FWordBreaks; }
  void SetWordBreaks(TQelWordBreaks Value);

  void BeginUpdate() { FUpdate = 1; }
  void EndUpdate(bool Update);
  void Change();
  // Copies the values and reports one change when any differed.
  void Assign(TPersistent* Source) override;

  TNotifyEvent OnChange;

  const TPropList& PublishedProperties() const override;

 private:
  std::int32_t FNearestLength = 50;
  bool FMatchCase = false;
  bool FWholeWordsOnly = false;
  TQelWordBreaks FWordBreaks = wbSpaces;
  unsigned char FUpdate = 0;
};

}  // namespace qel
