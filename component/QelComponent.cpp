/*
 * Assign hands the copy to Source->AssignTo, whose default fails through AssignError, so a
 * subclass can accept a source either in its own Assign or in the source's AssignTo. An owner
 * keeps the components it owns in a vector, frees them when destroyed, and each component unlinks
 * itself from its owner.
 */
#include "component/QelComponent.h"

#include <algorithm>

#include "platform/QelExceptions.h"
#include "component/QelPublished.h"
#include "platform/QelResStrings.h"

namespace qel {

void TPersistent::Assign(TPersistent* Source) {
  if (Source) {
    Source->AssignTo(this);
  } else {
    AssignError(nullptr);
  }
}

void TPersistent::AssignTo(TPersistent* Dest) { Dest->AssignError(this); }

void TPersistent::AssignError(TPersistent* Source) {
  const String source = Source ? Source->ClassName() : String(u"nil");
  throw EConvertError(Format(SAssignError, {source, ClassName()}));
}

const TPropList& TPersistent::PublishedProperties() const {
  static const TPropList none;
  return none;
}

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  FDestroying = true;
  // Owned components are freed last-created first, as each leaves the list.
  while (!FComponents.empty()) delete FComponents.back();
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* C) {
  FComponents.push_back(C);
  C->FOwner = this;
}

void TComponent::RemoveComponent(TComponent* C) {
  auto it = std::find(FComponents.begin(), FComponents.end(), C);
  // A component that is not in the list is ignored, but its owner link is still cleared.
  if (it != FComponents.end()) FComponents.erase(it);
  C->FOwner = nullptr;
}

}  // namespace qel
