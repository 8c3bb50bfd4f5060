// Published properties: reading and writing an object's settings by name.
//
// A class publishes its properties once, in its .cpp file (the file that holds
// its constructor, so the linker keeps the registration with the class):
//
//   VELMORA_PUBLISH(TvcDBGrid,
//     PublishedStrings<TvcDBGrid>("ControlType", &TvcDBGrid::ControlType, &TvcDBGrid::SetControlType),
//     PublishedBoolean<TvcDBGrid>("ControlInfoInDataset", &TvcDBGrid::ControlInfoInDataset,
//                                 &TvcDBGrid::SetControlInfoInDataset));
//
// Lookup walks the object's class and then its ancestors, comparing names
// without regard to ASCII case, so the nearest class's property wins. Every
// property has a kind, answerable without reading it. A class or string-list
// property hands out the object itself (live), never a copy; its setter does
// whatever the class's own setter does (a string list copies the lines, a
// reference property stores the pointer).
//
// Registration happens during static initialisation; lookups are safe from
// any thread afterwards.
#pragma once

#include <any>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

class TStrings;

VELMORA_DECLARE_EXCEPTION(EPropertyError, Exception);

enum TPropKind {
  pkInteger,
  pkBoolean,
  pkEnumeration,  // ordinal of an enum
  pkSet,          // bit mask, bit n for the member of ordinal n
  pkString,
  pkClass,        // a TObject*
  pkStringList,   // a TStrings*; also answers to IsClassKind
  pkMethod,       // an event: a std::function held in a std::any
};

// Ordinal kinds are read and written as Int64.
inline bool IsOrdinalKind(TPropKind k) {
  return k == pkInteger || k == pkBoolean || k == pkEnumeration || k == pkSet;
}
// Properties that hold an object.
inline bool IsClassKind(TPropKind k) { return k == pkClass || k == pkStringList; }

struct TPropInfo {
  std::string Name;
  TPropKind Kind = pkInteger;
  // For pkClass: the class the property holds (TObject when any).
  const TClassInfo* PropClass = nullptr;
  // The class that published it.
  const TClassInfo* Owner = nullptr;

  // Exactly the members for the property's kind are set; setters may be empty
  // (read-only property).
  std::function<Int64(TObject*)> GetOrd;
  std::function<void(TObject*, Int64)> SetOrd;
  std::function<std::string(TObject*)> GetStr;
  std::function<void(TObject*, const std::string&)> SetStr;
  std::function<TObject*(TObject*)> GetObj;
  std::function<void(TObject*, TObject*)> SetObj;
  std::function<TStrings*(TObject*)> GetStrings;
  std::function<void(TObject*, TStrings*)> SetStrings;
  std::function<std::any(TObject*)> GetMethod;
  std::function<void(TObject*, const std::any&)> SetMethod;
  std::function<bool(TObject*)> MethodAssigned;

  bool IsWritable() const {
    return SetOrd || SetStr || SetObj || SetStrings || SetMethod;
  }
};

// Adds the properties of one class; returns true so it can initialise a static.
// A name published twice for one class replaces the earlier entry.
bool RegisterProperties(const TClassInfo* Class, std::vector<TPropInfo> Props);

// The property named Name of Class or its nearest ancestor that has one,
// ignoring case; nullptr when none.
const TPropInfo* GetPropInfo(const TClassInfo* Class, std::string_view Name);
const TPropInfo* GetPropInfo(const TObject* Instance, std::string_view Name);
// Every property of Class and its ancestors, ancestors' first; a name
// published again lower down appears once, with the lower class's entry.
std::vector<const TPropInfo*> GetPropList(const TClassInfo* Class);

bool IsPublishedProp(const TObject* Instance, std::string_view Name);
// True when the property exists and has kind Kind (pkClass also matches a
// string-list property, as a string list is an object).
bool PropIsType(const TObject* Instance, std::string_view Name, TPropKind Kind);

// Typed access. Each raises EPropertyError "Unknown property: "Name"" when the
// object has no such property, "Invalid property type: Name" when the kind does
// not fit, and "Property Name is read-only" for a setter-less write.
Int64 GetOrdProp(TObject* Instance, std::string_view Name);
void SetOrdProp(TObject* Instance, std::string_view Name, Int64 Value);
std::string GetStrProp(TObject* Instance, std::string_view Name);
void SetStrProp(TObject* Instance, std::string_view Name, const std::string& Value);
// Class kind (string lists included): the live object, never a copy.
TObject* GetObjectProp(TObject* Instance, std::string_view Name);
// Raises EPropertyError when Value is not of the property's class. For a
// string list the class's setter decides what happens (usually a copy).
void SetObjectProp(TObject* Instance, std::string_view Name, TObject* Value);
TStrings* GetStringsProp(TObject* Instance, std::string_view Name);
void SetStringsProp(TObject* Instance, std::string_view Name, TStrings* Value);
std::any GetMethodProp(TObject* Instance, std::string_view Name);
void SetMethodProp(TObject* Instance, std::string_view Name, const std::any& Value);
// Whether an event property holds a handler (false for an empty function).
bool MethodPropAssigned(TObject* Instance, std::string_view Name);

// The event of type F (a std::function type), empty when unassigned or of another type.
template <class F>
F GetMethodPropAs(TObject* Instance, std::string_view Name) {
  std::any a = GetMethodProp(Instance, Name);
  if (const F* f = std::any_cast<F>(&a)) return *f;
  return F{};
}

// ---- building entries ----
// Get is a member-function pointer or a callable taking C*; Set likewise, or
// nullptr for a read-only property.

namespace typinfo_detail {

template <class C>
C* Cast(TObject* Instance) {
  C* c = dynamic_cast<C*>(Instance);
  if (!c) throw EPropertyError("Invalid property owner");
  return c;
}

template <class C, class Set>
constexpr bool HasSetter() {
  return !std::is_same_v<std::decay_t<Set>, std::nullptr_t>;
}

template <class C, class Get, class Set>
TPropInfo Ordinal(const char* Name, TPropKind Kind, Get get, Set set) {
  TPropInfo p;
  p.Name = Name;
  p.Kind = Kind;
  p.Owner = C::StaticClassInfo();
  p.GetOrd = [get](TObject* o) { return static_cast<Int64>(std::invoke(get, Cast<C>(o))); };
  if constexpr (HasSetter<C, Set>()) {
    using Arg = std::decay_t<decltype(std::invoke(get, std::declval<C*>()))>;
    p.SetOrd = [set](TObject* o, Int64 v) {
      std::invoke(set, Cast<C>(o), static_cast<Arg>(v));
    };
  }
  return p;
}

}  // namespace typinfo_detail

template <class C, class Get, class Set = std::nullptr_t>
TPropInfo PublishedInteger(const char* Name, Get get, Set set = nullptr) {
  return typinfo_detail::Ordinal<C>(Name, pkInteger, get, set);
}
template <class C, class Get, class Set = std::nullptr_t>
TPropInfo PublishedBoolean(const char* Name, Get get, Set set = nullptr) {
  return typinfo_detail::Ordinal<C>(Name, pkBoolean, get, set);
}
template <class C, class Get, class Set = std::nullptr_t>
TPropInfo PublishedEnum(const char* Name, Get get, Set set = nullptr) {
  return typinfo_detail::Ordinal<C>(Name, pkEnumeration, get, set);
}
// The getter returns the bit mask (an integer type or a type convertible to one).
template <class C, class Get, class Set = std::nullptr_t>
TPropInfo PublishedSet(const char* Name, Get get, Set set = nullptr) {
  return typinfo_detail::Ordinal<C>(Name, pkSet, get, set);
}

template <class C, class Get, class Set = std::nullptr_t>
TPropInfo PublishedString(const char* Name, Get get, Set set = nullptr) {
  TPropInfo p;
  p.Name = Name;
  p.Kind = pkString;
  p.Owner = C::StaticClassInfo();
  p.GetStr = [get](TObject* o) { return std::string(std::invoke(get, typinfo_detail::Cast<C>(o))); };
  if constexpr (typinfo_detail::HasSetter<C, Set>())
    p.SetStr = [set](TObject* o, const std::string& v) { std::invoke(set, typinfo_detail::Cast<C>(o), v); };
  return p;
}

// PropClass is the class of the objects the property holds (P::StaticClassInfo()).
template <class C, class P, class Get, class Set = std::nullptr_t>
TPropInfo PublishedObject(const char* Name, Get get, Set set = nullptr) {
  TPropInfo p;
  p.Name = Name;
  p.Kind = pkClass;
  p.Owner = C::StaticClassInfo();
  p.PropClass = P::StaticClassInfo();
  p.GetObj = [get](TObject* o) -> TObject* { return std::invoke(get, typinfo_detail::Cast<C>(o)); };
  if constexpr (typinfo_detail::HasSetter<C, Set>()) {
    p.SetObj = [set](TObject* o, TObject* v) {
      P* typed = nullptr;
      if (v) {
        typed = dynamic_cast<P*>(v);
        if (!typed) throw EPropertyError("Invalid property value");
      }
      std::invoke(set, typinfo_detail::Cast<C>(o), typed);
    };
  }
  return p;
}

template <class C, class Get, class Set = std::nullptr_t>
TPropInfo PublishedStrings(const char* Name, Get get, Set set = nullptr) {
  TPropInfo p;
  p.Name = Name;
  p.Kind = pkStringList;
  p.Owner = C::StaticClassInfo();
  p.GetStrings = [get](TObject* o) -> TStrings* { return std::invoke(get, typinfo_detail::Cast<C>(o)); };
  if constexpr (typinfo_detail::HasSetter<C, Set>())
    p.SetStrings = [set](TObject* o, TStrings* v) { std::invoke(set, typinfo_detail::Cast<C>(o), v); };
  return p;
}

// An event of type F (a std::function type). Get returns the event (by value
// or reference); Set takes it.
template <class C, class F, class Get, class Set = std::nullptr_t>
TPropInfo PublishedEvent(const char* Name, Get get, Set set = nullptr) {
  TPropInfo p;
  p.Name = Name;
  p.Kind = pkMethod;
  p.Owner = C::StaticClassInfo();
  p.GetMethod = [get](TObject* o) { return std::any(F(std::invoke(get, typinfo_detail::Cast<C>(o)))); };
  p.MethodAssigned = [get](TObject* o) {
    return static_cast<bool>(std::invoke(get, typinfo_detail::Cast<C>(o)));
  };
  if constexpr (typinfo_detail::HasSetter<C, Set>()) {
    p.SetMethod = [set](TObject* o, const std::any& v) {
      F f;
      if (v.has_value()) {
        const F* typed = std::any_cast<F>(&v);
        if (!typed) throw EPropertyError("Invalid property value");
        f = *typed;
      }
      std::invoke(set, typinfo_detail::Cast<C>(o), f);
    };
  }
  return p;
}

#define VELMORA_PUBLISH_CAT2(a, b) a##b
#define VELMORA_PUBLISH_CAT(a, b) VELMORA_PUBLISH_CAT2(a, b)
// Registers Class's own published properties (not its ancestors').
#define VELMORA_PUBLISH(Class, ...)                                                          \
  [[maybe_unused]] static const bool VELMORA_PUBLISH_CAT(velmora_published_, __LINE__) = \
      RegisterProperties(Class::StaticClassInfo(), {__VA_ARGS__})
