#include "platform/classes/classes.h"

#include <algorithm>

#include "platform/classes/typinfo.h"

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

void EraseOne(std::vector<TComponent*>& list, TComponent* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

// Components mostly leave the last first: look from the end.
void EraseOneFromEnd(std::vector<TComponent*>& list, TComponent* item) {
  auto it = std::find(list.rbegin(), list.rend(), item);
  if (it != list.rend()) list.erase(std::next(it).base());
}

}  // namespace

bool IsValidIdent(const std::string& Ident) {
  if (Ident.empty()) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(Ident[0])) return false;
  for (char c : Ident)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

// ---- TPersistent ----

void TPersistent::Assign(TPersistent* Source) {
  if (Source)
    Source->AssignTo(this);
  else
    AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* Dest) { Dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* Source) const {
  std::string source_name = Source ? Source->ClassName() : "nil";
  throw EConvertError("Cannot assign a " + source_name + " to a " + ClassName());
}

// ---- TComponent ----

VELMORA_PUBLISH(TComponent,
                PublishedString<TComponent>("Name", &TComponent::Name, &TComponent::SetName),
                PublishedInteger<TComponent>("Tag", &TComponent::Tag, &TComponent::SetTag));

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  life_.Expire();
  DetachForDestruction();
  DestroyComponents();
}

void* TComponent::operator new(std::size_t Size) { return ::operator new(Size); }
void TComponent::operator delete(void* Block) { ::operator delete(Block); }

void TComponent::operator delete(TComponent* Component, std::destroying_delete_t) {
  if (TDispatchScope::Active() && Component->DefersFree()) {
    if (!Component->free_requested_) {
      Component->free_requested_ = true;
      // Gone for its weak references now; only the memory waits.
      Component->life_.Expire();
      Component->waiting_ = std::make_shared<char>(0);
      TDispatchScope::Defer([Component, waiting = std::weak_ptr<void>(Component->waiting_)] {
        if (!waiting.expired()) delete Component;
      });
      Component->FreeMarked();
    }
    return;
  }
  // No longer waiting: the events of its going (OnDestroy) reach their handlers.
  Component->free_requested_ = false;
  Component->life_.Expire();
  void* block = dynamic_cast<void*>(Component);
  Component->~TComponent();
  ::operator delete(block);
}

void TComponent::Free(TComponent* Component) {
  if (!Component) return;
  Component->DetachForDestruction();
  delete Component;
}

// Order of a component's departure: it and its components are marked
// csDestroying; free-notification partners hear of it; it leaves its owner,
// whose components hear of it. Its own components go later, in the destructor,
// after the derived destructors that may still use them.
void TComponent::DetachForDestruction() {
  if (detached_) return;
  detached_ = true;
  Destroying();
  // A partner's Notification may change our list; take one link at a time.
  while (!free_notifies_.empty()) {
    TComponent* partner = free_notifies_.back();
    free_notifies_.pop_back();
    EraseOne(partner->free_notifies_, this);
    partner->Notification(this, opRemove);
  }
  if (owner_) owner_->RemoveComponent(this);
}

TComponent* TComponent::Components(int Index) const {
  if (Index < 0 || Index >= ComponentCount())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return components_[static_cast<size_t>(Index)];
}

int TComponent::ComponentIndex() const {
  if (!owner_) return -1;
  const auto& list = owner_->components_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
  if (AName.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameNameIgnoringCase(c->name_, AName)) return c;
  return nullptr;
}

void TComponent::SetName(const std::string& NewName) {
  if (NewName == name_) return;
  if (!NewName.empty() && !IsValidIdent(NewName))
    throw EComponentError("'" + NewName + "' is not a valid component name");
  if (owner_)
    owner_->ValidateRename(this, name_, NewName);
  else
    ValidateRename(nullptr, name_, NewName);
  ChangeName(NewName);
}

void TComponent::ValidateRename(TComponent* AComponent, const std::string& CurName,
                                const std::string& NewName) {
  // Changing only the letter case of one's own name is not a clash.
  if (!AComponent || NewName.empty() || SameNameIgnoringCase(CurName, NewName)) return;
  TComponent* other = FindComponent(NewName);
  if (other && other != AComponent)
    throw EComponentError("A component named " + NewName + " already exists");
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->owner_ == this) return;
  if (!AComponent->name_.empty()) ValidateRename(AComponent, "", AComponent->name_);
  if (AComponent->owner_) AComponent->owner_->RemoveComponent(AComponent);
  // Owning its first component, a component that ignored its siblings must
  // hear of them again to pass the news on.
  if (components_.empty() && ignores_siblings_ && owner_) {
    components_.push_back(AComponent);
    owner_->RebuildHearers();
  } else {
    components_.push_back(AComponent);
  }
  if (AComponent->HearsSiblings()) hearers_.push_back(AComponent);
  AComponent->owner_ = this;
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->owner_ != this) return;
  // Leave the list first: the leaving component is not told of its own removal.
  EraseOneFromEnd(components_, AComponent);
  EraseOneFromEnd(hearers_, AComponent);
  AComponent->owner_ = nullptr;
  Notification(AComponent, opRemove);
}

void TComponent::IgnoreSiblings() {
  if (ignores_siblings_) return;
  ignores_siblings_ = true;
  if (owner_ && !HearsSiblings()) EraseOneFromEnd(owner_->hearers_, this);
}

void TComponent::RebuildHearers() {
  hearers_.clear();
  for (TComponent* c : components_)
    if (c->HearsSiblings()) hearers_.push_back(c);
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) Free(components_.back());
}

void TComponent::Destroying() {
  if (state_.Contains(csDestroying)) return;
  state_.Include(csDestroying);
  for (TComponent* c : components_) c->Destroying();
}

void TComponent::Unlink(TComponent* AComponent) {
  EraseOne(free_notifies_, AComponent);
  EraseOne(AComponent->free_notifies_, this);
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  if (std::find(free_notifies_.begin(), free_notifies_.end(), AComponent) == free_notifies_.end())
    free_notifies_.push_back(AComponent);
  if (std::find(AComponent->free_notifies_.begin(), AComponent->free_notifies_.end(), this) ==
      AComponent->free_notifies_.end())
    AComponent->free_notifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (AComponent) Unlink(AComponent);
}

namespace {

// Calls Notification on each of list's components in turn. A receiver may
// free components of ours; walk a snapshot and skip the gone. A component
// still in its place needs no search: freeing many components one by one
// stays linear in their number for each.
template <typename Tell>
void TellEach(const std::vector<TComponent*>& list, Tell tell) {
  if (list.empty()) return;
  std::vector<TComponent*> snapshot = list;
  for (size_t i = 0; i < snapshot.size(); ++i) {
    TComponent* c = snapshot[i];
    if ((i < list.size() && list[i] == c) || std::find(list.begin(), list.end(), c) != list.end()) tell(c);
  }
}

}  // namespace

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent) Unlink(AComponent);
  auto tell = [&](TComponent* c) { c->Notification(AComponent, Operation); };
  // Those that ignore their siblings hear nothing of one that is no partner
  // of theirs: the call would do nothing.
  bool partnersHere = false;
  if (AComponent)
    for (TComponent* partner : AComponent->free_notifies_)
      if (partner->owner_ == this) partnersHere = true;
  TellEach(partnersHere ? components_ : hearers_, tell);
}

void TComponent::Loaded() { state_.Exclude(csLoading); }

void TComponent::SetComponentState(TComponentStateItem Item, bool On) {
  if (Item == csDesigning) return;
  if (On)
    state_.Include(Item);
  else
    state_.Exclude(Item);
}

void BeginLoading(TComponent* Root) {
  if (!Root) return;
  Root->state_.Include(csLoading);
  Root->state_.Include(csReading);
  for (TComponent* c : Root->components_) BeginLoading(c);
}

void EndLoading(TComponent* Root) {
  if (!Root) return;
  Root->state_.Exclude(csReading);
  std::vector<TComponent*> snapshot = Root->components_;
  for (TComponent* c : snapshot) EndLoading(c);
  Root->Loaded();
}
