/*
 * Keeps an ordered list of owned items whose membership the items maintain themselves: an item's
 * constructor appends it to its collection's vector and its destructor takes it out. The
 * collection therefore removes an item simply by deleting it. An item's index is not stored but is
 * its place in that vector, so a move or a deletion renumbers the others by itself.
 */
#include "controls/base/vccollection.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"

TvcCollectionItem::TvcCollectionItem(TvcCollection* Collection) : collection_(Collection) {
  if (collection_ != nullptr) collection_->items_.push_back(this);
}

TvcCollectionItem::~TvcCollectionItem() {
  if (collection_ != nullptr) {
    auto& items = collection_->items_;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
  }
}

int TvcCollectionItem::Index() const {
  if (collection_ == nullptr) return -1;
  const auto& items = collection_->items_;
  return static_cast<int>(std::find(items.begin(), items.end(), this) - items.begin());
}

void TvcCollectionItem::SetIndex(int Value) {
  if (collection_ == nullptr) return;
  auto& items = collection_->items_;
  const int from = Index();
  const int to = std::clamp(Value, 0, static_cast<int>(items.size()) - 1);
  if (from == to) return;
  // The target counts positions after the removal: in A, B, C, moving A to 2 leaves B, C and
  // inserts at the end, giving B, C, A.
  items.erase(items.begin() + from);
  items.insert(items.begin() + to, this);
}

std::string TvcCollectionItem::GetDisplayName() const {
  return display_name_.empty() ? std::string(ClassName()) : display_name_;
}

IvcCollection* TvcCollectionItem::GetCollection() { return collection_; }

long TvcCollectionItem::QueryInterface(TvcInterfaceId Id, void** Obj) {
  // The cast comes before the store because the interface is a second base with its own address;
  // the caller must read the pointer back as IvcCollectionItem.
  if (Id == TvcInterfaceId::CollectionItem) {
    *Obj = static_cast<IvcCollectionItem*>(this);
    return 0;
  }
  *Obj = nullptr;
  return vcE_NOINTERFACE;
}

TvcCollection::~TvcCollection() { Clear(); }

TvcCollectionItem* TvcCollection::Add() { return new TvcCollectionItem(this); }

TvcCollectionItem* TvcCollection::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (%d)", {Index});
  return items_[static_cast<size_t>(Index)];
}

void TvcCollection::Delete(int Index) { delete Items(Index); }

// The loop ends only because each item's destructor erases it from items_.
void TvcCollection::Clear() {
  while (!items_.empty()) delete items_.back();
}

long TvcCollection::QueryInterface(TvcInterfaceId Id, void** Obj) {
  if (Id == TvcInterfaceId::Collection) {
    *Obj = static_cast<IvcCollection*>(this);
    return 0;
  }
  *Obj = nullptr;
  return vcE_NOINTERFACE;
}
