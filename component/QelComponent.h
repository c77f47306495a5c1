// The toolkit's object model on top of TObject: TPersistent (assignable, with
// enumerable published properties) and TComponent (owner-managed lifetime).
//
// A component frees the components it owns when it is destroyed; a component
// destroyed directly leaves its owner's list first. Published properties are
// declared once per class as a TPropList (see QelPublished.h) so that settings
// storage can write and read whole objects.
#pragma once

#include <vector>

#include "platform/QelObject.h"

namespace qel {

struct TPropInfo;
using TPropList = std::vector<TPropInfo>;

class TPersistent : public TObject {
 public:
  QEL_CLASS_NAME(TPersistent)
  // Copies Source into this object. The default asks Source to AssignTo this,
  // which fails with "Cannot assign a %s to a %s".
  virtual void Assign(TPersistent* Source);
  // The published properties of the object's class, base classes first.
  virtual const TPropList& PublishedProperties() const;

 protected:
  virtual void AssignTo(TPersistent* Dest);
  [[noreturn]] void AssignError(TPersistent* Source);
};

class TComponent : public TPersistent {
 public:
  QEL_CLASS_NAME(TComponent)
  explicit TComponent(TComponent* AOwner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  const String& Name() const { return FName; }
  void SetName(const String& Value) { FName = Value; }
  int ComponentCount() const { return int(FComponents.size()); }
  TComponent* Components(int Index) const { return FComponents[std::size_t(Index)]; }
  bool Destroying() const { return FDestroying; }

 private:
  void InsertComponent(TComponent* C);
  void RemoveComponent(TComponent* C);

  TComponent* FOwner = nullptr;
  String FName;
  std::vector<TComponent*> FComponents;
  bool FDestroying = false;
};

}  // namespace qel
