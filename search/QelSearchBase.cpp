/*
 * Parent objects and components learn of their children's changes through Change, which calls
 * OnChange unless an update is in progress. The dialog component owns its search options and
 * routes their changes to its own ChildChanged.
 */
#include "search/QelSearchBase.h"

namespace qel {

void TQelObject::EndUpdate(bool aValue) {
  FUpdate = 0;
  if (aValue) Change();
}

void TQelObject::ChildChanged(TObject*) { Change(); }

void TQelObject::Change() {
  if (FUpdate != 1 && OnChange) OnChange(this);
}

void TQelCustomComponent::EndUpdate(bool aValue) {
  // The count stops at zero, so an extra EndUpdate leaves it at zero and may still report a
  // change.
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount == 0 && aValue) Change();
}

void TQelCustomComponent::ChildChanged(TObject*) { Change(); }

void TQelCustomComponent::Change() {
  if (!IsUpdating() && OnChange) OnChange(this);
}

TQelSearchBaseDlgComponent::TQelSearchBaseDlgComponent(TComponent* aOwner)
    : TQelCustomComponent(aOwner), FSearchOptions(new TQelSearchOptions(this)) {
  FSearchOptions->OnChange = [this](TObject* Sender) { ChildChanged(Sender); };
}

TQelSearchBaseDlgComponent::~TQelSearchBaseDlgComponent() {
  FSearchOptions->OnChange = nullptr;
  delete FSearchOptions;
}

}  // namespace qel
