/*
 * Looks published properties up by name and decides whether a property's current value must be
 * written.
 */
#include "component/QelPublished.h"

namespace qel {

const TPropInfo* FindPublishedProperty(const TPersistent& Obj, std::string_view Name) {
  // The scan returns the first entry with the name, and InheritProps puts base entries first.
  for (const TPropInfo& p : Obj.PublishedProperties())
    if (p.Name == Name) return &p;
  return nullptr;
}

bool IsStoredProperty(const TPersistent& Obj, const TPropInfo& Prop) {
  if (!Prop.Stored || !Prop.Get) return false;
  if (std::holds_alternative<std::monostate>(Prop.Default)) return true;
  // The comparison is of variants, so the alternatives must match as well as the values.
  return Prop.Get(Obj) != Prop.Default;
}

}  // namespace qel
