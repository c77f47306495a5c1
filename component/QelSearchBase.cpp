/*
 * Implements update batching and change notification for the two base classes, and sets up the
 * dialog component's owned search options. TQelObject keeps a single flag, so one EndUpdate ends
 * any batch. TQelCustomComponent counts nested BeginUpdate calls. The dialog component owns its
 * TQelSearchOptions and routes the options' OnChange into its own virtual ChildChanged.
 */
#include "component/QelSearchBase.h"

#include "component/QelPublished.h"

namespace qel {

void TQelObject::EndUpdate(bool aValue) {
  // The flag is cleared outright, so two BeginUpdate calls are ended by a single EndUpdate.
  FUpdate = 0;
  if (aValue) Change();
}

void TQelObject::ChildChanged(TObject*) { Change(); }

void TQelObject::Change() {
  if (FUpdate != 1 && OnChange) OnChange(this);
}

void TQelCustomComponent::EndUpdate(bool aValue) {
  // The count never goes below zero, and only the outermost EndUpdate notifies: after two
  // BeginUpdate calls, only the second EndUpdate(true) calls Change.
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount == 0 && aValue) Change();
}

void TQelCustomComponent::ChildChanged(TObject*) { Change(); }

void TQelCustomComponent::Change() {
  if (!IsUpdating() && OnChange) OnChange(this);
}

TQelSearchBaseDlgComponent::TQelSearchBaseDlgComponent(TComponent* aOwner)
    : TQelCustomComponent(aOwner), FSearchOptions(new TQelSearchOptions(this)) {
  // The lambda calls ChildChanged virtually when the event fires, so the override of the object's
  // actual class runs.
  FSearchOptions->OnChange = [this](TObject* Sender) { ChildChanged(Sender); };
}

TQelSearchBaseDlgComponent::~TQelSearchBaseDlgComponent() {
  // The handler captures this, so it is cleared before the options are deleted.
  FSearchOptions->OnChange = nullptr;
  delete FSearchOptions;
}

const TPropList& TQelSearchBaseDlgComponent::DialogProperties() {
  using C = TQelSearchBaseDlgComponent;
  using K = TPropKind;
  // The names are in the enumeration's order, so the position of a name in this list is its bit in
  // the set's mask.
  static const std::vector<std::string_view> options = {
      "vboShowEvaluateButton", "vboShowCancelButton", "vboShowHelpButton",  "vboShowGlyphs",     "vboShowOptionsPage",
      "vboAutoSelect",         "vboCenterDialog",     "vboCenterOwnerForm", "vboSimpleInterface"};
  // The defaults match the field initialisers, so IsStoredProperty skips settings that were never
  // changed.
  static const TPropList props = {
      MakeProp<C, TQelFsDialogOptions>("DlgBuilderOptions", K::Set, "TQelFsDialogOptions",
                                       (long long)kDefaultDialogOptions.Bits(), &C::DlgBuilderOptions,
                                       &C::SetDlgBuilderOptions, true, options),
      EventProp("OnDlgCustomize"), EventProp("OnDlgHelpClick"),
      MakeProp<C, Char>("AnySingleCharacter", K::Char, "Char", (long long)u'?', &C::AnySingleCharacter,
                        &C::SetAnySingleCharacter),
      MakeProp<C, Char>("AnySequenceCharacter", K::Char, "Char", (long long)u'*', &C::AnySequenceCharacter,
                        &C::SetAnySequenceCharacter)};
  return props;
}

}  // namespace qel
