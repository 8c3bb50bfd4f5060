// Collections whose items are reached through two small interfaces: a
// collection answers for its items, an item for its display name, itself and
// its collection. The navigator's button list and buttons implement them.
// Lifetime stays with the owner: the interfaces count no references.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/classes/classes.h"

class TvcCollection;
class TvcCollectionItem;
class IvcCollection;

// E_NOINTERFACE, what QueryInterface answers for an interface not implemented.
inline constexpr long vcE_NOINTERFACE = static_cast<long>(0x80004002L);

class IvcCollectionItem {
 public:
  virtual ~IvcCollectionItem() = default;
  virtual std::string GetDisplayName() const = 0;
  virtual TObject* GetInstance() = 0;
  virtual IvcCollection* GetCollection() = 0;
};

class IvcCollection {
 public:
  virtual ~IvcCollection() = default;
  virtual int GetCount() const = 0;
  virtual IvcCollectionItem* GetItem(int Index) = 0;
};

enum class TvcInterfaceId { Collection, CollectionItem };

class TvcCollectionItem : public TPersistent, public IvcCollectionItem {
  VELMORA_CLASS(TvcCollectionItem, TPersistent)
 public:
  explicit TvcCollectionItem(TvcCollection* Collection);
  ~TvcCollectionItem() override;

  TvcCollection* Collection() const { return collection_; }
  // Position in the collection; setting it moves the item.
  int Index() const;
  void SetIndex(int Value);
  // The class name when no name was given.
  std::string GetDisplayName() const override;
  void SetDisplayName(const std::string& Value) { display_name_ = Value; }
  TObject* GetInstance() override { return this; }
  IvcCollection* GetCollection() override;

  // The interface protocol without reference counting: 0 and the interface,
  // or vcE_NOINTERFACE and nullptr.
  long QueryInterface(TvcInterfaceId Id, void** Obj);
  int _AddRef() { return 1; }
  int _Release() { return 0; }

 private:
  friend class TvcCollection;
  TvcCollection* collection_ = nullptr;
  std::string display_name_;
};

class TvcCollection : public TPersistent, public IvcCollection {
  VELMORA_CLASS(TvcCollection, TPersistent)
 public:
  TvcCollection() = default;
  ~TvcCollection() override;
  TvcCollection(const TvcCollection&) = delete;
  TvcCollection& operator=(const TvcCollection&) = delete;

  // A new item of the collection's item kind, owned by the collection.
  virtual TvcCollectionItem* Add();
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError when Index is out of range.
  TvcCollectionItem* Items(int Index) const;
  void Delete(int Index);
  void Clear();

  int GetCount() const override { return Count(); }
  IvcCollectionItem* GetItem(int Index) override { return Items(Index); }

  long QueryInterface(TvcInterfaceId Id, void** Obj);
  int _AddRef() { return 1; }
  int _Release() { return 0; }

 private:
  friend class TvcCollectionItem;
  std::vector<TvcCollectionItem*> items_;
};
