// TObject, the root of every class of the toolkit: a virtual destructor and
// the class's own name, which the toolkit's messages quote. The object model
// that builds on it (assignable, owned, published) is component/QelComponent.h.
#pragma once

#include "platform/QelTypes.h"

namespace qel {

class TObject {
 public:
  virtual ~TObject() = default;
  // The class's own name, as the toolkit's messages quote it.
  virtual String ClassName() const { return u"TObject"; }
};

// Declares ClassName for a class; put it in the public section.
#define QEL_CLASS_NAME(Name) \
  ::qel::String ClassName() const override { return u## #Name; }

}  // namespace qel
