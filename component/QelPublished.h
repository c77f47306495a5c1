// Published properties: each class declares its stored settings once, as a
// list of TPropInfo (name, kind, type name, default, stored flag, accessors),
// so that code can enumerate them, e.g. to write and read whole objects.
//
// Values travel as TPropValue: integers, enumerations (ordinal), sets (bit
// mask, bit n = member n), booleans (0/1) and characters (code unit) as
// long long; floating point as double; texts as String; owned sub-objects
// (kind Class) as a TPersistent pointer, read-only, enumerated in turn.
#pragma once

#include <functional>
#include <string_view>
#include <variant>
#include <vector>

#include "component/QelComponent.h"

namespace qel {

// The kinds keep the toolkit's names. Scoped enumerators cannot hide the
// types Char and String, but GCC's -Wshadow says they do.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class TPropKind { Integer, Int64, Boolean, Char, Enumeration, Set, Float, String, Class, Event };
#pragma GCC diagnostic pop

using TPropValue = std::variant<std::monostate, long long, double, String, TPersistent*>;

struct TPropInfo {
  std::string_view Name;
  TPropKind Kind;
  std::string_view TypeName;
  TPropValue Default;  // monostate: no stored default (always written)
  bool Stored = true;
  std::vector<std::string_view> Members;  // enumeration and set members, in order
  std::function<TPropValue(const TPersistent&)> Get;
  std::function<void(TPersistent&, const TPropValue&)> Set;  // empty for read-only kinds
};

// Looks a property up by name (exact), or nullptr.
const TPropInfo* FindPublishedProperty(const TPersistent& Obj, std::string_view Name);

// True when the property should be written: stored, and its value differs
// from the declared default (or it has none).
bool IsStoredProperty(const TPersistent& Obj, const TPropInfo& Prop);

// Builds a class's list: the base class's entries followed by its own, and
// then any shared group of entries (Extra).
inline TPropList InheritProps(const TPropList& Base, std::initializer_list<TPropInfo> Own,
                              const TPropList& Extra = {}) {
  TPropList all = Base;
  all.insert(all.end(), Own.begin(), Own.end());
  all.insert(all.end(), Extra.begin(), Extra.end());
  return all;
}

// An event: listed with its type, never stored (a callback has no stored
// form on this platform).
inline TPropInfo EventProp(std::string_view Name, std::string_view TypeName = "TNotifyEvent") {
  TPropInfo p;
  p.Name = Name;
  p.Kind = TPropKind::Event;
  p.TypeName = TypeName;
  p.Stored = false;
  return p;
}

// Accessor helpers: adapt a getter/setter pair of class C to TPropInfo's form.
template <class C, class V, class G, class S>
TPropInfo MakeProp(std::string_view Name, TPropKind Kind, std::string_view TypeName, TPropValue Default, G Getter,
                   S Setter, bool Stored = true, std::vector<std::string_view> Members = {}) {
  TPropInfo p;
  p.Name = Name;
  p.Kind = Kind;
  p.TypeName = TypeName;
  p.Default = std::move(Default);
  p.Stored = Stored;
  p.Members = std::move(Members);
  p.Get = [Getter](const TPersistent& o) -> TPropValue {
    const V v = (static_cast<const C&>(o).*Getter)();
    if constexpr (std::is_same_v<V, String>)
      return v;
    else if constexpr (std::is_floating_point_v<V>)
      return double(v);
    else if constexpr (std::is_pointer_v<V>)
      return static_cast<TPersistent*>(v);
    else
      return static_cast<long long>(v);
  };
  if constexpr (!std::is_same_v<S, std::nullptr_t>) {
    p.Set = [Setter](TPersistent& o, const TPropValue& val) {
      if constexpr (std::is_same_v<V, String>)
        (static_cast<C&>(o).*Setter)(std::get<String>(val));
      else if constexpr (std::is_floating_point_v<V>)
        (static_cast<C&>(o).*Setter)(V(std::get<double>(val)));
      else
        (static_cast<C&>(o).*Setter)(static_cast<V>(std::get<long long>(val)));
    };
  }
  return p;
}

}  // namespace qel
