/*
 * Lets the user reorder a dataset from a combo box and find records by typing. The combo's data
 * link passes on dataset events, which fill or refresh its items, and a pick goes through Change
 * to the table's index; suppress_ and refreshing_ keep those two directions from disturbing each
 * other. The search edit restarts a timer on each key that counts, and the tick runs FindValue,
 * which chooses a search method by the kind of table and its current order. Both controls rely on
 * the same helpers to find the active index and its first field.
 */
#include "controls/grid/vckeycb.h"

#include <algorithm>

#include "controls/base/vccommon.h"
#include "controls/base/vcintl.h"
#include "controls/base/vcpdetable.h"
#include "controls/base/vcsystem.h"
#include "controls/base/vcmatch.h"
#include "controls/grid/vcdbigrd.h"
#include "engine/dataset/dbtable.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/variants.h"
#include "platform/rtl/scope.h"

namespace {

// Index fields are separated by semicolons: "State;City" gives "State".
std::string FirstName(const std::string& fields) {
  size_t p = fields.find(';');
  return Trim(p == std::string::npos ? fields : fields.substr(0, p));
}

std::string Label(TField* f) {
  // Titles are compared as text when an item is picked, so listing and picking must both build
  // them through here.
  std::string s = f->DisplayLabel();
  std::replace(s.begin(), s.end(), '~', ' ');
  return s;
}

// The index definition the engine table is ordered by.
TIndexDef* ActiveDef(vdb::TVDBTable* t) {
  // Explicit field names take precedence over an index name. With neither set, the table is in
  // primary key order, so the definition marked primary is the answer. The result is null when
  // nothing matches.
  t->IndexDefs().Update();
  if (!t->IndexFieldNames().empty()) return t->IndexDefs().GetIndexForFields(t->IndexFieldNames(), false);
  for (int i = 0; i < t->IndexDefs().Count(); ++i) {
    TIndexDef* d = t->IndexDefs()[i];
    if (t->IndexName().empty() ? d->Options().Contains(ixPrimary) : SameText(d->Name(), t->IndexName())) return d;
  }
  return nullptr;
}

// The platform database engine's table; nullptr for other data sets.
TTable* PdeTable(TDataSet* ds) { return dynamic_cast<TTable*>(ds); }

// A library table driven by a query text has no orders of its own.
bool QueryDriven(TDataSet* ds) {
  // A null dataset is allowed: the cast then gives null and the answer is false.
  auto* t = dynamic_cast<TvcTable*>(ds);
  return t && t->Query()->Count() > 0;
}

// Whether the data set has orders this unit can list and switch.
bool HasOrders(TDataSet* ds) { return dynamic_cast<vdb::TVDBTable*>(ds) || PdeTable(ds); }

// The index definition a data set with orders is ordered by.
TIndexDef* ActiveDefOf(TDataSet* ds) {
  if (auto* t = dynamic_cast<vdb::TVDBTable*>(ds)) return ActiveDef(t);
  if (TTable* t = PdeTable(ds)) {
    t->IndexDefs().Update();
    return t->ActiveIndexDef();
  }
  return nullptr;
}

}  // namespace

void TvcKeyDataLink::ActiveChanged() { combo_->LinkActive(Active()); }
void TvcKeyDataLink::DataSetChanged() { combo_->DataChanged(); }

TvcKeyCombo::TvcKeyCombo(TComponent* AOwner) : TCustomComboBox(AOwner), link_(std::make_unique<TvcKeyDataLink>(this)) {
  SetStyle(csDropDownList);
}

// Detached while the combo's members still exist, since the link calls back into the combo.
TvcKeyCombo::~TvcKeyCombo() { link_->SetDataSource(nullptr); }

void TvcKeyCombo::SetDataSource(TDataSource* Value) {
  if (Value && Value->DataSet() && !HasOrders(Value->DataSet()))
    MessageDlg("DataSource must point to a dataset containing index information.", mtWarning, {mbOK}, 0);
  // The warning does not reject the source. A dataset without orders is linked all the same, and
  // InitComboWithGrid then leaves the items alone.
  link_->SetDataSource(Value);
  if (Value) Value->FreeNotification(this);
  LinkActive(link_->Active());
}

void TvcKeyCombo::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomComboBox::Notification(AComponent, Operation);
  // The source is being destroyed, so the link must let go of it before the pointer dangles.
  if (Operation == opRemove && link_ && AComponent == link_->DataSource()) link_->SetDataSource(nullptr);
}

void TvcKeyCombo::SetShowAllIndexes(bool Value) {
  show_all_indexes_ = Value;
  if (DataSource()) InitCombo();
}

void TvcKeyCombo::LinkActive(bool Value) {
  if (Value) InitCombo();
}

void TvcKeyCombo::RefreshDisplay() {
  // Tells InitComboWithGrid to keep the present items unless they no longer fit the dataset, and
  // mainly to bring the selection up to date. The scope guard resets the flag on early returns
  // too.
  refreshing_ = true;
  TScopeExit undo([&] { refreshing_ = false; });
  InitComboWithGrid(grid_);
}

void TvcKeyCombo::DataChanged() {
  // While Change is switching the index, the dataset's own notifications must not refill or
  // reselect the combo.
  if (suppress_ || !HandleAllocated() || !DataSource()) return;
  // Refreshed only while browsing, so an edit or insert in progress is left alone.
  if (DataSource()->State() == dsBrowse) RefreshDisplay();
}

// An empty result means the order cannot be offered by title: it is built on an expression, its
// first field is not in the dataset, or that field is not shown. A descending order on a field
// labelled City gives "City - Desc".
std::string TvcKeyCombo::TitleOf(TDataSet* DataSet, const TIndexDef* Def, TvcCustomDBGrid* Grid) const {
  if (Def->Options().Contains(ixExpression)) return {};
  TField* f = DataSet->FindField(FirstName(Def->Fields()));
  if (!f) return {};
  int at = 0;
  // With a grid the field must be among its selected columns; without one the field's own Visible
  // decides.
  bool counts = Grid ? vcFindSelected(Grid->Selected(), f->FieldName(), at) : f->Visible();
  if (!counts) return {};
  return Label(f) + (Def->Options().Contains(ixDescending) ? " - Desc" : "");
}

std::string TvcKeyCombo::CurrentTitle(TDataSet* DataSet) const {
  TIndexDef* d = ActiveDefOf(DataSet);
  return d ? TitleOf(DataSet, d, grid_) : std::string();
}

void TvcKeyCombo::InitComboWithGrid(TvcCustomDBGrid* Grid) {
  // Remembered because later refreshes, CurrentTitle and Change must judge the fields by the same
  // grid as the list was filled with.
  grid_ = Grid;
  TDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr;
  if (QueryDriven(ds)) {
    MessageDlg("TvcKeyCombo: DataSet cannot be a TvcTable using a Query.", mtWarning, {mbOK}, 0);
    return;
  }
  if (!HasOrders(ds)) return;
  TDataSet* t = ds;
  auto index_name = [&] {
    if (auto* v = dynamic_cast<vdb::TVDBTable*>(ds)) return v->IndexName();
    return PdeTable(ds)->IndexName();
  };
  // A title that no longer leads back to a field of this dataset shows that the list was made for
  // other fields, so even a refresh has to rebuild it. The suffix is seven characters long and is
  // cut first: "City - Desc" is looked up as "City".
  bool stale = false;
  for (int i = 0; i < Items()->Count() && !show_all_indexes_; ++i) {
    std::string title = Items()->Strings(i);
    if (title.size() > 7 && title.compare(title.size() - 7, 7, " - Desc") == 0) title.resize(title.size() - 7);
    if (vcGetFieldNameFromTitle(ds, title).empty()) stale = true;
  }
  if (!refreshing_ || stale) {
    Items()->Clear();
    // Marks the definitions as out of date so that Update reads them again.
    t->IndexDefs().SetUpdated(false);
    t->IndexDefs().Update();
    if (show_all_indexes_)
      for (int i = 0; i < t->IndexDefs().Count(); ++i) {
        TIndexDef* d = t->IndexDefs()[i];
        // The primary index may have no name, so it is listed under the configured one. Change
        // translates that name back.
        Items()->Add(d->Options().Contains(ixPrimary) || d->Name().empty() ? GetPrimaryName() : d->Name());
      }
  }
  if (!show_all_indexes_) {
    for (int i = 0; i < t->IndexDefs().Count(); ++i) {
      std::string title = TitleOf(ds, t->IndexDefs()[i], Grid);
      // Several indexes may start with the same field and so share one title, which is listed
      // once. Change decides which of them is meant.
      if (!title.empty() && Items()->IndexOf(title) < 0 && (!refreshing_ || stale)) Items()->Add(title);
    }
    std::string current = CurrentTitle(ds);
    // Stays -1 when the active order has no listed title, which clears the selection.
    int found = -1;
    for (int i = 0; i < Items()->Count(); ++i)
      if (SameText(Items()->Strings(i), current) || SameText(Items()->Strings(i), current + " - Desc")) {
        found = i;
        break;
      }
    if (found != ItemIndex()) SetItemIndex(found);
  } else {
    int i = Items()->IndexOf(index_name().empty() ? GetPrimaryName() : index_name());
    if (i != ItemIndex()) SetItemIndex(i);
  }
}

void TvcKeyCombo::Change() {
  TDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr;
  // Each path ends in the inherited Change, so the combo's change event comes after any switch of
  // index and its handler sees the new order.
  if (QueryDriven(ds)) {
    MessageDlg("TvcKeyCombo: DataSet cannot be a TvcTable using a Query.", mtWarning, {mbOK}, 0);
    TCustomComboBox::Change();
    return;
  }
  if (TTable* pt = PdeTable(ds)) {
    PdeChange(pt);
    TCustomComboBox::Change();
    return;
  }
  auto* t = dynamic_cast<vdb::TVDBTable*>(ds);
  if (!t) {
    if (ds) MessageDlg("TvcKeyCombo: Virtual DataSet does not have index information available.", mtWarning, {mbOK}, 0);
    TCustomComboBox::Change();
    return;
  }
  // Read before the switch, so that the picked item can be selected again by its text afterwards.
  const std::string text = Text();
  suppress_ = true;
  {
    TScopeExit undo([&] { suppress_ = false; });
    if (show_all_indexes_) {
      // An empty index name stands for the primary key order.
      t->SetIndexName(text == GetPrimaryName() ? std::string() : text);
    } else {
      t->IndexDefs().Update();
      // A case-insensitive order first, then any.
      TIndexDef* pick = nullptr;
      // If two indexes are both titled "City" and one ignores case, the first pass takes that one,
      // whatever its place in the list. FindValue can use its nearest-key search on such an order.
      for (int pass = 0; pass < 2 && !pick; ++pass)
        for (int i = 0; i < t->IndexDefs().Count() && !pick; ++i) {
          TIndexDef* d = t->IndexDefs()[i];
          if (pass == 0 && !d->Options().Contains(ixCaseInsensitive)) continue;
          if (TitleOf(ds, d, grid_) == text) pick = d;
        }
      if (pick) t->SetIndexName(pick->Options().Contains(ixPrimary) ? std::string() : pick->Name());
      SetItemIndex(Items()->IndexOf(text));
    }
  }
  TCustomComboBox::Change();
}

void TvcKeyCombo::PdeChange(TTable* t) {
  const std::string text = Text();
  suppress_ = true;
  TScopeExit undo([&] { suppress_ = false; });
  t->IndexDefs().Update();
  TIndexDef* pick = nullptr;
  // The ShowAllIndexes test in the loop conditions selects the way of matching: this loop compares
  // index names, the next one titles. Only one of them ever runs.
  for (int i = 0; i < t->IndexDefs().Count() && !pick && show_all_indexes_; ++i) {
    TIndexDef* d = t->IndexDefs()[i];
    const std::string name = d->Options().Contains(ixPrimary) || d->Name().empty() ? GetPrimaryName() : d->Name();
    if (name == text) pick = d;
  }
  // A case-insensitive order first, then any.
  for (int pass = 0; pass < 2 && !pick && !show_all_indexes_; ++pass)
    for (int i = 0; i < t->IndexDefs().Count() && !pick; ++i) {
      TIndexDef* d = t->IndexDefs()[i];
      if (pass == 0 && !d->Options().Contains(ixCaseInsensitive)) continue;
      if (TitleOf(t, d, grid_) == text) pick = d;
    }
  // Switched staying on the same record.
  if (pick) vcTableChangeIndex(t, pick);
  // Done even if no definition matched; the table then keeps its order.
  SetItemIndex(Items()->IndexOf(text));
}

// ---- Incremental search ----------------------------------------------------------------------

TvcIncrementalSearch::TvcIncrementalSearch(TComponent* AOwner)
    : TCustomEdit(AOwner), link_(std::make_unique<TDataLink>()) {
  timer_ = new TvcSearchTimer(this);
  timer_->SetInterval(333);
  timer_->OnTimer = [this](TObject* s) { OnEditTimerEvent(s); };
  SetText("");
}

TvcIncrementalSearch::~TvcIncrementalSearch() { link_->SetDataSource(nullptr); }

// The first field of the active order comes first, then SearchField, then the dataset's first
// field. Expression orders are passed over because they name no field to search. Without a dataset
// only SearchField can answer.
std::string TvcIncrementalSearch::FindSearchField() {
  TDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr;
  if (!ds) return search_field_;
  if (HasOrders(ds) && !QueryDriven(ds)) {
    if (TIndexDef* d = ActiveDefOf(ds); d && !d->Options().Contains(ixExpression) && !d->Fields().empty())
      return FirstName(d->Fields());
  }
  if (!search_field_.empty()) return search_field_;
  return ds->Fields().Count() > 0 ? ds->Fields()[0]->FieldName() : std::string();
}

void TvcIncrementalSearch::KeyUp(Word& Key, TShiftState Shift) {
  TCustomEdit::KeyUp(Key, Shift);
  // Codes 48 to 111 cover digits, letters and the numeric keypad, and those above 145 the
  // punctuation keys. Arrows, function keys and the lock keys start no search.
  const bool search_key = Key == VK_BACK || Key == VK_SPACE || Key == VK_DELETE || (Key >= 48 && Key <= 111) || Key > 145;
  // Keys that left the text as last searched need no new search.
  if (Text() == last_searched_ || !search_key) return;
  // With match text shown, deleting in a table narrowed to a range lifts the range and starts no
  // search.
  if (auto* vt = dynamic_cast<TvcTable*>(DataSource() ? DataSource()->DataSet() : nullptr);
      show_match_text_ && (Key == VK_BACK || Key == VK_DELETE) && vt && vt->NarrowSearch() && vt->RangeActive()) {
    vt->FastCancelRange();
    return;
  }
  timer_->Stop();
  if (!DataSource()) {
    MessageDlg("DataSource not defined - object " + Name(), mtWarning, {mbOK}, 0);
    return;
  }
  if (!DataSource()->DataSet()) {
    MessageDlg("Dataset not defined for DataSource", mtWarning, {mbOK}, 0);
    return;
  }
  // An open table of a local database file answers quickly: half the delay.
  auto* db = dynamic_cast<TDBDataSet*>(DataSource()->DataSet());
  // Active is tested before the database is asked for. The halved delay is 166 ms, by integer
  // division; datasets of other kinds get the full one.
  timer_->SetInterval(db && db->Active() && !db->Database()->IsSQLBased() ? 333 / 2 : 333);
  // Every key starts the delay again.
  timer_->Start();
}

void TvcIncrementalSearch::KeyPress(char& Key) {
  TCustomEdit::KeyPress(Key);
  if (Key == 0) return;
  // The control's own mask takes precedence; the field's mask is looked up only when there is
  // none.
  if (!picture_mask_.empty()) {
    vcApplyPictureMask(this, picture_mask_, picture_mask_auto_fill_, Key);
  } else if (picture_mask_from_field_ && DataSource() && DataSource()->DataSet()) {
    std::string mask;
    bool auto_fill = true, use = true;
    vcPictureByField(DataSource()->DataSet(), FindSearchField(), true, mask, auto_fill, use);
    if (!mask.empty() && use) vcApplyPictureMask(this, mask, auto_fill, Key);
  }
}

void TvcIncrementalSearch::OnEditTimerEvent(TObject*) {
  // Stopped first, so that one pause in typing gives one search.
  timer_->Stop();
  if (Text() != last_searched_) {
    FindValue();
    // Taken after the search, because FindValue may have completed the text. If "Bo" became
    // "Boston", it is "Boston" that later keys are compared with.
    last_searched_ = Text();
  }
}

void TvcIncrementalSearch::FlushSearch() {
  // Does nothing when no search is pending.
  if (timer_->Running()) OnEditTimerEvent(timer_);
}

void TvcIncrementalSearch::FindValue() {
  TDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr;
  if (!ds || !ds->Active()) return;
  const std::string text = Text();
  // The field named for the search, else the first of the order.
  TField* f = ds->FindField(search_field_.empty() ? FindSearchField() : search_field_);
  bool found = false;
  if (TTable* pt = PdeTable(ds); pt && f && !text.empty()) {
    auto* vt = dynamic_cast<TvcTable*>(pt);
    pt->IndexDefs().Update();
    // Without an index to search by, the records are matched one by one on the start of the field.
    // The text must first be a value the field can take.
    if (!vt || QueryDriven(pt) || pt->IndexFieldCount() == 0) {
      found = vcFieldIsValidLocateValue(f, text) &&
              vcDataSetFindRecord(ds, text, f->FieldName(), mtPartialMatchStart, false);
    } else {
      // The position of the search field in the order; the first field when it is not there.
      int position = 0;
      for (int i = 0; i < pt->IndexFieldCount(); ++i)
        if (TField* k = pt->IndexFields(i); k && SameText(k->FieldName(), f->FieldName())) position = i;
      // In an order on "State;City", searching City gives position 1.
      found = vcTableFindNearest(pt, text, position);
      // The field actually searched replaces the one asked for, so the match text shown below
      // comes from the right column.
      f = pt->IndexFields(position);
    }
  } else if (f && !text.empty() && vcFieldIsValidLocateValue(f, text)) {
    auto* t = dynamic_cast<vdb::TVDBTable*>(ds);
    TIndexDef* d = t ? ActiveDef(t) : nullptr;
    if (d && !d->Options().Contains(ixExpression) && d->Options().Contains(ixCaseInsensitive) &&
        SameText(FirstName(d->Fields()), f->FieldName())) {
      // Ordered by the field without regard to case: the nearest key.
      t->FindNearest({TVarRec(text)});
      // Being past the end means that no key is equal to or greater than the text.
      found = !t->Eof();
    } else if (t || !vcIntl()->UseLocateMethodForSearch()) {
      // The library's record matcher, from the first record, without case.
      found = vcDataSetFindRecord(ds, text, f->FieldName(), mtPartialMatchStart, false);
    } else {
      TLocateOptions o;
      o.Include(TLocateOption::loPartialKey);
      if (!d || d->Options().Contains(ixCaseInsensitive) || !SameText(FirstName(d->Fields()), f->FieldName()))
        o.Include(TLocateOption::loCaseInsensitive);
      // The wait cursor lasts until the end of this block, thus through the Locate.
      TScreenCursor hourglass;
      found = ds->Locate(f->FieldName(), Variant(text), o);
    }
    // A nearest-key search also stops on the next greater key: "Bo" may land on "Chicago". Only a
    // value that starts with the typed text, case aside, counts as found.
    found = found && UpperCase(f->Text()).rfind(UpperCase(text), 0) == 0;
  }
  // Raised before the text is completed, so the handler still sees what was typed.
  if (OnAfterSearch) OnAfterSearch(this, found);
  if (show_match_text_ && found) {
    // The added part is left selected so that the next key replaces it: "Bo" becomes "Boston" with
    // the caret position at 2 and four characters selected.
    size_t typed = text.size();
    SetText(f->Text());
    SetSelStart(static_cast<Integer>(typed));
    SetSelLength(static_cast<Integer>(Text().size() - typed));
  }
}
