// Two controls that work on a dataset through a data source:
//
// TvcKeyCombo lists the dataset's sort orders, by the titles of their first
// fields (" - Desc" after a descending one) or, with ShowAllIndexes, by index
// name, and switches the dataset's active index when one is picked. It
// follows a change of index made elsewhere.
//
// TvcIncrementalSearch moves the dataset to the first record whose search
// field starts with the typed text, 333 ms after the typing pauses: every key
// starts the delay again.
//
// Sort orders are those of the engine's tables; any other dataset has none.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "controls/grid/vcsearchtimer.h"
#include "platform/db/db.h"
#include "gui/stdctrls.h"

class TTable;

class TvcKeyCombo;
class TvcCustomDBGrid;
class TvcIncrementalSearch;

class TvcKeyDataLink : public TDataLink {
  VELMORA_CLASS(TvcKeyDataLink, TDataLink)
 public:
  explicit TvcKeyDataLink(TvcKeyCombo* Combo) : combo_(Combo) {}

 protected:
  void ActiveChanged() override;
  void DataSetChanged() override;

 private:
  TvcKeyCombo* combo_;
};

class TvcKeyCombo : public TCustomComboBox {
  VELMORA_CLASS(TvcKeyCombo, TCustomComboBox)
 public:
  explicit TvcKeyCombo(TComponent* AOwner = nullptr);
  ~TvcKeyCombo() override;

  TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(TDataSource* Value);
  bool ShowAllIndexes() const { return show_all_indexes_; }
  void SetShowAllIndexes(bool Value);
  const std::string& PrimaryKeyName() const { return primary_key_name_; }
  void SetPrimaryKeyName(const std::string& Value) { primary_key_name_ = Value; }
  std::string GetPrimaryName() const { return primary_key_name_.empty() ? "PrimaryKey" : primary_key_name_; }

  void LinkActive(bool Value);
  void InitCombo() { InitComboWithGrid(nullptr); }
  // Fills the items; with a grid only the fields it shows count.
  void InitComboWithGrid(TvcCustomDBGrid* Grid);
  void RefreshDisplay();
  virtual void DataChanged();

 protected:
  void Change() override;
  // Switches the platform database engine's table to the order picked.
  void PdeChange(TTable* Table);
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  std::string TitleOf(TDataSet* DataSet, const TIndexDef* Def, TvcCustomDBGrid* Grid) const;
  std::string CurrentTitle(TDataSet* DataSet) const;
  std::unique_ptr<TvcKeyDataLink> link_;
  bool show_all_indexes_ = false;
  std::string primary_key_name_ = "PrimaryKey";
  bool suppress_ = false;
  bool refreshing_ = false;
  TvcCustomDBGrid* grid_ = nullptr;
};

using TvcAfterSearchEvent = TEvent<void(TvcIncrementalSearch* Sender, bool MatchFound)>;

class TvcIncrementalSearch : public TCustomEdit {
  VELMORA_CLASS(TvcIncrementalSearch, TCustomEdit)
 public:
  explicit TvcIncrementalSearch(TComponent* AOwner = nullptr);
  ~TvcIncrementalSearch() override;

  TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(TDataSource* Value) { link_->SetDataSource(Value); }
  const std::string& SearchField() const { return search_field_; }
  void SetSearchField(const std::string& Value) { search_field_ = Value; }
  bool ShowMatchText() const { return show_match_text_; }
  void SetShowMatchText(bool Value) { show_match_text_ = Value; }
  const std::string& PictureMask() const { return picture_mask_; }
  void SetPictureMask(const std::string& Value) { picture_mask_ = Value; }
  bool PictureMaskAutoFill() const { return picture_mask_auto_fill_; }
  void SetPictureMaskAutoFill(bool Value) { picture_mask_auto_fill_ = Value; }
  bool PictureMaskFromField() const { return picture_mask_from_field_; }
  void SetPictureMaskFromField(bool Value) { picture_mask_from_field_ = Value; }
  TvcSearchTimer* SearchTimer() const { return timer_; }
  using TCustomEdit::SetText;

  // Searches now.
  void FindValue();
  // The field searched and whose mask the edit uses.
  std::string FindSearchField();
  // Runs the pending search at once.
  void FlushSearch();

  TvcAfterSearchEvent OnAfterSearch;

  void KeyUp(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;

 private:
  void OnEditTimerEvent(TObject* Sender);
  std::unique_ptr<TDataLink> link_;
  TvcSearchTimer* timer_ = nullptr;
  std::string last_searched_;
  std::string search_field_;
  bool show_match_text_ = false;
  std::string picture_mask_;
  bool picture_mask_auto_fill_ = true;
  bool picture_mask_from_field_ = false;
};
