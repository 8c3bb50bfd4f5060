// The component model: TPersistent (copying one object's state onto another)
// and TComponent (a named object with an owner that frees it, notifications
// when components come and go, the loading state). Forms, data modules,
// datasets, sessions and controls all derive from TComponent.
//
// Not thread-safe: components live on the thread that made them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

// Events are TEvent members (TNotifyEvent is in types.h; event.h says how a
// component freed by a handler waits for the dispatch to end).

class TPersistent : public TObject {
  VELMORA_CLASS(TPersistent, TObject)

 public:
  // Copies Source's state onto this object. The base asks Source to do it
  // (AssignTo); when neither side knows the other, raises EConvertError
  // "Cannot assign a <source class> to a <this class>" ("nil" for no source).
  virtual void Assign(TPersistent* Source);

 protected:
  // Copies this object onto Dest; the base raises the EConvertError above.
  virtual void AssignTo(TPersistent* Dest);

 private:
  [[noreturn]] void AssignError(const TPersistent* Source) const;
};

enum TOperation { opInsert, opRemove };

enum TComponentStateItem {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,  // never set here: there is no form designer
  csUpdating,
};

// A small set of TComponentStateItem values.
class TComponentState {
 public:
  constexpr TComponentState() = default;
  constexpr bool Contains(TComponentStateItem item) const { return (bits_ >> item) & 1u; }
  constexpr void Include(TComponentStateItem item) { bits_ |= 1u << item; }
  constexpr void Exclude(TComponentStateItem item) { bits_ &= ~(1u << item); }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr bool operator==(const TComponentState&) const = default;

 private:
  std::uint32_t bits_ = 0;
};

class TComponent : public TPersistent {
  VELMORA_CLASS(TComponent, TPersistent)

 public:
  // Joins AOwner's components when AOwner is given (AOwner then frees it).
  explicit TComponent(TComponent* AOwner = nullptr);
  // Prefer Free(): by the time this destructor runs the derived parts are gone,
  // so receivers of the removal notifications can only compare the pointer.
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // Tells everyone concerned that this component goes while it is still whole
  // (free-notification partners, the owner and its components), then deletes it.
  // Owned components are destroyed the same way. Does nothing on nullptr.
  static void Free(TComponent* Component);
  // `delete` of any component: one that defers its freeing (DefersFree) and
  // is freed while a dispatch runs is only marked (FreeRequested) and freed
  // when the outermost dispatch ends; anything else goes at once.
  void operator delete(TComponent* Component, std::destroying_delete_t);
  // The allocation that delete above pairs with (the global one), and what
  // gives the memory back when a constructor throws.
  static void* operator new(std::size_t Size);
  static void* operator new(std::size_t, void* Place) noexcept { return Place; }
  static void operator delete(void* Block);
  static void operator delete(void*, void*) noexcept {}
  // Freed while a dispatch ran, and waiting for it to end.
  bool FreeRequested() const override { return free_requested_; }
  // What weak references (TWeakRef) watch. It expires at Free or delete, even
  // when the component then waits for a dispatch to end: from there on no weak
  // reference hands it out.
  TLifeToken& LifeToken() const { return life_; }

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  // Raises EListError when Index is out of range.
  TComponent* Components(int Index) const;
  // Position in the owner's list, -1 without an owner.
  int ComponentIndex() const;
  // The owned component of that name, ignoring case; nullptr for "" or none.
  TComponent* FindComponent(const std::string& AName) const;

  const std::string& Name() const { return name_; }
  // Raises EComponentError when NewName is not an identifier ("" is allowed)
  // or another component of the owner has it, ignoring case.
  virtual void SetName(const std::string& NewName);

  std::intptr_t Tag() const { return tag_; }
  void SetTag(std::intptr_t Value) { tag_ = Value; }

  TComponentState ComponentState() const { return state_; }

  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  // Frees every owned component, the last first.
  void DestroyComponents();
  // Marks this component and everything it owns as being destroyed.
  void Destroying();

  // Asks that AComponent be told (Notification with opRemove) when this
  // component is freed; the link is mutual, so this one also hears when
  // AComponent goes first. RemoveFreeNotification drops the link both ways.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

 protected:
  // Called when AComponent joins (opInsert) or leaves (opRemove) the owner's
  // components, and on free-notification partners when one is freed. The base
  // forgets a removed partner and passes the call on to every owned component;
  // overrides call the base.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  // Whether a free asked for during a dispatch waits for it to end (controls).
  virtual bool DefersFree() const { return false; }
  // Called once when a free waits for the dispatch to end, on the whole
  // object: what must stop at once (a control leaves the screen) stops here.
  virtual void FreeMarked() {}
  // Called once everything has been set after loading; clears csLoading.
  virtual void Loaded();
  virtual void ValidateRename(TComponent* AComponent, const std::string& CurName,
                              const std::string& NewName);
  void ChangeName(const std::string& NewName) { name_ = NewName; }
  void SetComponentState(TComponentStateItem Item, bool On);
  void Updating() { state_.Include(csUpdating); }
  void Updated() { state_.Exclude(csUpdating); }
  // For a class whose Notification does nothing with a component joining or
  // leaving the owner unless that component is its free-notification partner
  // (beyond passing the news on to what it owns): the owner then tells it of
  // other comings and goings only while it owns components, so that an owner
  // of many such components does not call all the rest for each that comes
  // or goes.
  void IgnoreSiblings();

 private:
  mutable TLifeToken life_;
  bool free_requested_ = false;
  // While a free waits: what the waiting free watches, gone with the object
  // (which something else may free first, as its owner going does).
  std::shared_ptr<void> waiting_;
  friend void BeginLoading(TComponent* Root);
  friend void EndLoading(TComponent* Root);

  // Everything that must happen while the object is still whole; runs once.
  void DetachForDestruction();
  void Unlink(TComponent* AComponent);
  bool HearsSiblings() const { return !ignores_siblings_ || !components_.empty(); }
  void RebuildHearers();

  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> free_notifies_;
  // The owned components told of any join or departure (HearsSiblings), in
  // components_ order; the rest hear only of their partners'.
  std::vector<TComponent*> hearers_;
  bool ignores_siblings_ = false;
  std::string name_;
  std::intptr_t tag_ = 0;
  TComponentState state_;
  bool detached_ = false;
};

// Building a component tree in code the way streaming would: BeginLoading
// sets csLoading and csReading on Root and everything it owns (recursively);
// EndLoading clears csReading and calls Loaded on each owned component, then
// on Root, so that settings that depend on each other take effect together.
void BeginLoading(TComponent* Root);
void EndLoading(TComponent* Root);

// True for a non-empty ASCII identifier: a letter or "_", then letters, digits or "_".
bool IsValidIdent(const std::string& Ident);
