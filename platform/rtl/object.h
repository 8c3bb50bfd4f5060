// TObject: the root of the platform's class tree. Every class that the system
// names at run time (exception displays, the property registry, "is this a
// grid?" checks of the control library) declares itself with VELMORA_CLASS so
// that ClassName and InheritsFrom work by name over the chain of ancestors.
#pragma once

// One record per class: its name and its parent's record (null for TObject).
struct TClassInfo {
  const char* name;
  const TClassInfo* parent;

  // True when this class is `other` or descends from it.
  bool InheritsFrom(const TClassInfo* other) const;
  // The same by name, ignoring ASCII case, as the platform compares class names.
  bool InheritsFrom(const char* class_name) const;
};

class TObject {
 public:
  TObject() = default;
  virtual ~TObject();
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;

  static const TClassInfo* StaticClassInfo();
  virtual const TClassInfo* ClassInfo() const { return StaticClassInfo(); }

  const char* ClassName() const { return ClassInfo()->name; }
  bool InheritsFrom(const TClassInfo* other) const { return ClassInfo()->InheritsFrom(other); }
  bool InheritsFrom(const char* class_name) const { return ClassInfo()->InheritsFrom(class_name); }
  // Freed while a dispatch ran and waiting for it to end (event.h): its
  // events no longer reach their handlers.
  virtual bool FreeRequested() const { return false; }
};

// Put inside the body of every class derived from TObject that the system may
// name at run time:   class TButton : public TWinControl { VELMORA_CLASS(TButton, TWinControl) ... };
#define VELMORA_CLASS(Name, Parent)                                               \
 public:                                                                          \
  static const TClassInfo* StaticClassInfo() {                                    \
    static const TClassInfo info{#Name, Parent::StaticClassInfo()};               \
    return &info;                                                                 \
  }                                                                               \
  const TClassInfo* ClassInfo() const override { return StaticClassInfo(); }      \
                                                                                  \
 private:
