/*
 * Keeps a process-wide table of named properties for each class and lets callers read and write
 * them on an object by name. A lookup climbs from the object's class record through its parents,
 * so a derived class's entry hides an inherited one of the same name. The accessors resolve the
 * name, check the kind, for writes check that a setter exists, and then call the function stored
 * in the TPropInfo; a failed step raises EPropertyError. One mutex guards the table during lookup
 * and registration, and is released before a getter or setter runs.
 */
#include "platform/classes/typinfo.h"

#include <deque>
#include <map>
#include <mutex>

#include "platform/rtl/stringlist.h"

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Folds only A to Z, whatever the locale. The length test also keeps b[i] in range.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// Class record -> its own properties. Entries are never removed and a deque
// never moves them, so the TPropInfo pointers handed out stay valid for the
// life of the program, also across later registrations.
std::map<const TClassInfo*, std::deque<TPropInfo>>& Registry() {
  // Built on first use, so a registration made during static initialization finds it ready
  // whatever the order of the source files.
  static std::map<const TClassInfo*, std::deque<TPropInfo>> registry;
  return registry;
}

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}

// Searches this class alone, not its parents. The caller must hold RegistryMutex, which is not
// recursive, so locking again here would deadlock.
const TPropInfo* FindOwn(const TClassInfo* Class, std::string_view Name) {
  auto& reg = Registry();
  auto it = reg.find(Class);
  if (it == reg.end()) return nullptr;
  for (const TPropInfo& p : it->second)
    if (SameNameIgnoringCase(p.Name, Name)) return &p;
  return nullptr;
}

// A null Instance also ends here as an unknown property, so the accessors never pass null to a
// stored getter or setter.
const TPropInfo& Require(const TObject* Instance, std::string_view Name) {
  const TPropInfo* p = GetPropInfo(Instance, Name);
  if (!p) throw EPropertyError("Unknown property: \"" + std::string(Name) + "\"");
  return *p;
}

[[noreturn]] void InvalidType(const TPropInfo& p) {
  throw EPropertyError("Invalid property type: " + p.Name);
}

[[noreturn]] void ReadOnly(const TPropInfo& p) {
  throw EPropertyError("Property " + p.Name + " is read-only");
}

}  // namespace

bool RegisterProperties(const TClassInfo* Class, std::vector<TPropInfo> Props) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& own = Registry()[Class];
  for (TPropInfo& p : Props) {
    p.Owner = Class;
    if (!p.PropClass && IsClassKind(p.Kind)) p.PropClass = TObject::StaticClassInfo();
    bool replaced = false;
    for (TPropInfo& q : own)
      if (SameNameIgnoringCase(q.Name, p.Name)) {
        // Overwriting in place keeps the entry's address and position: a pointer handed out
        // earlier now shows the new definition. Within one Props list, the later duplicate wins.
        q = std::move(p);
        replaced = true;
        break;
      }
    if (!replaced) own.push_back(std::move(p));
  }
  return true;
}

const TPropInfo* GetPropInfo(const TClassInfo* Class, std::string_view Name) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  for (const TClassInfo* c = Class; c; c = c->parent)
    if (const TPropInfo* p = FindOwn(c, Name)) return p;
  return nullptr;
}

const TPropInfo* GetPropInfo(const TObject* Instance, std::string_view Name) {
  return Instance ? GetPropInfo(Instance->ClassInfo(), Name) : nullptr;
}

// Lists inherited properties first. An override takes the inherited one's place: if a class
// derived from TComponent registers Tag and Color, the result is Name, the derived Tag, Color.
std::vector<const TPropInfo*> GetPropList(const TClassInfo* Class) {
  std::vector<const TClassInfo*> chain;
  for (const TClassInfo* c = Class; c; c = c->parent) chain.insert(chain.begin(), c);
  std::lock_guard<std::mutex> lock(RegistryMutex());
  std::vector<const TPropInfo*> list;
  for (const TClassInfo* c : chain) {
    auto it = Registry().find(c);
    if (it == Registry().end()) continue;
    for (const TPropInfo& p : it->second) {
      bool overridden = false;
      for (auto& q : list)
        if (SameNameIgnoringCase(q->Name, p.Name)) {
          q = &p;
          overridden = true;
        }
      if (!overridden) list.push_back(&p);
    }
  }
  return list;
}

bool IsPublishedProp(const TObject* Instance, std::string_view Name) {
  return GetPropInfo(Instance, Name) != nullptr;
}

bool PropIsType(const TObject* Instance, std::string_view Name, TPropKind Kind) {
  const TPropInfo* p = GetPropInfo(Instance, Name);
  if (!p) return false;
  // Asking for pkClass also accepts a string list, but asking for pkStringList does not accept a
  // plain pkClass property.
  return p->Kind == Kind || (Kind == pkClass && IsClassKind(p->Kind));
}

Int64 GetOrdProp(TObject* Instance, std::string_view Name) {
  const TPropInfo& p = Require(Instance, Name);
  if (!IsOrdinalKind(p.Kind)) InvalidType(p);
  return p.GetOrd(Instance);
}

void SetOrdProp(TObject* Instance, std::string_view Name, Int64 Value) {
  const TPropInfo& p = Require(Instance, Name);
  if (!IsOrdinalKind(p.Kind)) InvalidType(p);
  // An empty setter is what marks a property read-only. The kind was tested first, so a wrong kind
  // is reported even on a read-only property.
  if (!p.SetOrd) ReadOnly(p);
  p.SetOrd(Instance, Value);
}

std::string GetStrProp(TObject* Instance, std::string_view Name) {
  const TPropInfo& p = Require(Instance, Name);
  if (p.Kind != pkString) InvalidType(p);
  return p.GetStr(Instance);
}

void SetStrProp(TObject* Instance, std::string_view Name, const std::string& Value) {
  const TPropInfo& p = Require(Instance, Name);
  if (p.Kind != pkString) InvalidType(p);
  if (!p.SetStr) ReadOnly(p);
  p.SetStr(Instance, Value);
}

TObject* GetObjectProp(TObject* Instance, std::string_view Name) {
  const TPropInfo& p = Require(Instance, Name);
  if (p.Kind == pkStringList) return p.GetStrings(Instance);
  if (p.Kind != pkClass) InvalidType(p);
  return p.GetObj(Instance);
}

void SetObjectProp(TObject* Instance, std::string_view Name, TObject* Value) {
  const TPropInfo& p = Require(Instance, Name);
  if (!IsClassKind(p.Kind)) InvalidType(p);
  // The two kinds keep their setters in different members, so the one that matches the kind is
  // tested.
  if (!(p.Kind == pkClass ? bool(p.SetObj) : bool(p.SetStrings))) ReadOnly(p);
  if (p.Kind == pkClass) {
    p.SetObj(Instance, Value);
    return;
  }
  // A null Value reaches the setter as a null list; an object that is not a TStrings raises before
  // the setter runs.
  TStrings* list = nullptr;
  if (Value) {
    list = dynamic_cast<TStrings*>(Value);
    if (!list) throw EPropertyError("Invalid property value");
  }
  p.SetStrings(Instance, list);
}

TStrings* GetStringsProp(TObject* Instance, std::string_view Name) {
  const TPropInfo& p = Require(Instance, Name);
  // Stricter than GetObjectProp: a pkClass property is refused even if its object is a TStrings.
  if (p.Kind != pkStringList) InvalidType(p);
  return p.GetStrings(Instance);
}

void SetStringsProp(TObject* Instance, std::string_view Name, TStrings* Value) {
  const TPropInfo& p = Require(Instance, Name);
  if (p.Kind != pkStringList) InvalidType(p);
  if (!p.SetStrings) ReadOnly(p);
  p.SetStrings(Instance, Value);
}

std::any GetMethodProp(TObject* Instance, std::string_view Name) {
  const TPropInfo& p = Require(Instance, Name);
  if (p.Kind != pkMethod) InvalidType(p);
  return p.GetMethod(Instance);
}

void SetMethodProp(TObject* Instance, std::string_view Name, const std::any& Value) {
  const TPropInfo& p = Require(Instance, Name);
  if (p.Kind != pkMethod) InvalidType(p);
  if (!p.SetMethod) ReadOnly(p);
  p.SetMethod(Instance, Value);
}

bool MethodPropAssigned(TObject* Instance, std::string_view Name) {
  const TPropInfo& p = Require(Instance, Name);
  if (p.Kind != pkMethod) InvalidType(p);
  // Asks the stored function, since a std::any wrapping an empty event would still count as having
  // a value.
  return p.MethodAssigned(Instance);
}
