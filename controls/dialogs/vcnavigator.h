// The data-aware navigator: a panel of buttons that move through and edit the
// records of a data source, keep a bookmark per dataset and open the
// library's dialogs for the same dataset. The buttons are the navigator's
// children, reached through its Buttons list, which also lays them out in
// rows (or columns) and sizes them.
//
// The repeating buttons (first, prior, next, last and the page buttons)
// click again while held: after RepeatInterval.InitialDelay, then every
// RepeatInterval.Interval milliseconds. Their timer runs on the search
// timers' shared clock (TvcSearchTimer), which tests drive by hand.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/base/vcdialog.h"
#include "controls/dialogs/vcspeedbtn.h"
#include "platform/db/db.h"
#include "gui/extctrls.h"

class TvcDBNavigator;
class TvcNavButtons;
class TvcSearchTimer;

enum TvcNavButtonStyle {
  nbsFirst, nbsPrior, nbsNext, nbsLast, nbsInsert, nbsDelete, nbsEdit, nbsPost, nbsCancel, nbsRefresh,
  nbsPriorPage, nbsNextPage, nbsSaveBookmark, nbsRestoreBookmark, nbsFilterDialog, nbsRecordViewDialog,
  nbsLocateDialog, nbsSearchDialog, nbsCustom
};
using TvcNavButtonStyles = TEnumSet<TvcNavButtonStyle>;
constexpr TvcNavButtonStyles vcStandardNavStyles = {nbsFirst, nbsPrior, nbsNext, nbsLast, nbsInsert, nbsDelete,
                                                    nbsEdit, nbsPost, nbsCancel, nbsRefresh, nbsPriorPage,
                                                    nbsNextPage, nbsSaveBookmark, nbsRestoreBookmark};
constexpr TvcNavButtonStyles vcDialogNavStyles = {nbsFilterDialog, nbsRecordViewDialog, nbsLocateDialog,
                                                  nbsSearchDialog};
constexpr TvcNavButtonStyles vcRepeatNavStyles = {nbsFirst, nbsPrior, nbsNext, nbsLast, nbsPriorPage, nbsNextPage};

// "First", "RecordViewDialog" ...: the style's name without its "nbs".
std::string NavButtonStyleName(TvcNavButtonStyle Style);

enum TvcUpdateCause { usDataChanged, usEditingChanged, usActiveChanged, usOther };
enum TvcNavLayout { nlHorizontal, nlVertical };
enum TvcNavAutoSizeStyle { asSizeNavigator, asSizeNavButtons, asNone };
enum TvcNavOption { noConfirmDelete };
using TvcNavOptions = TEnumSet<TvcNavOption>;

struct TvcNavRepeatInterval {
  Cardinal InitialDelay = 500;
  Cardinal Interval = 100;
};

// The dialog classes a dialog button can create, by class name ("TvcLocateDialog").
// Each dialog module registers its own; the navigator registers the ones it
// knows of when first asked.
struct TvcNavDialogClass {
  // A new dialog owned by Owner.
  std::function<TvcCustomDialog*(TComponent* Owner)> Create;
  // Hands the dialog the navigator's data source (and its dataset).
  std::function<void(TvcCustomDialog* Dialog, TDataSource* Source, TDataSet* DataSet)> Bind;
};
void RegisterNavDialogClass(const std::string& ClassName, TvcNavDialogClass Class);
// Null when no class of that name was registered.
const TvcNavDialogClass* FindNavDialogClass(const std::string& ClassName);
// Registers the library's dialogs (locate, filter, record view, search); the
// registry calls it once, before its first use (vcnavdialogs.cpp).
void RegisterStandardNavDialogs();

// The image list of 18 x 18 glyphs shared by all navigators: style s has its
// enabled image at 2s and its disabled one at 2s + 1.
TImageList* NavigatorGlyphs();

class TvcNavButton;
using TvcCustomDialogEvent = TEvent<void(TObject* Sender, TvcCustomDialog* Dialog)>;
using TvcUpdateStateEvent =
    TEvent<void(TvcDBNavigator* Navigator, TvcNavButton* Button, TvcUpdateCause Cause)>;

class TvcNavButton : public TvcSpeedButton {
  VELMORA_CLASS(TvcNavButton, TvcSpeedButton)
 public:
  explicit TvcNavButton(TComponent* AOwner = nullptr);
  ~TvcNavButton() override;

  TvcCustomDialog* Dialog() const { return dialog_; }
  virtual void SetDialog(TvcCustomDialog* Value);
  Integer Index() const { return GetIndex(); }
  virtual void SetIndex(Integer Value);
  bool LineBreak() const { return line_break_; }
  virtual void SetLineBreak(bool Value);
  TvcNavButtonStyle Style() const { return style_; }
  virtual void SetStyle(TvcNavButtonStyle Value);

  TvcDBNavigator* Navigator() const { return GetNavigator(); }
  // The dialog a dialog button opens for DataSet: its own, one of the right
  // class on that dataset, or a new one (null for other styles).
  TvcCustomDialog* GetDialog(TDataSet* DataSet);
  virtual std::string GetDefaultHint() const;
  virtual void UpdateState(TvcUpdateCause Cause);
  // Whether the auto-repeat timer is running.
  bool Repeating() const { return timer_ != nullptr; }

  void SetParent(TWinControl* AParent) override;
  void Click() override;

  TvcCustomDialogEvent OnAfterCreateDialog;
  TNotifyEvent OnRowChanged;
  TvcUpdateStateEvent OnUpdateState;

 protected:
  virtual Integer GetIndex() const;
  virtual TvcDBNavigator* GetNavigator() const;
  virtual void CancelTimer();
  virtual void CreateTimer();
  virtual void TimerEvent();
  virtual void UpdateGlyph();
  virtual bool IsVisible() const;
  Integer GetImageIndex() const override;
  void SetImageIndex(Integer Value) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void CMMouseEnter(TMessage& Message) override;
  void CMMouseLeave(TMessage& Message) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TvcNavButtons;
  friend class TvcDBNavigator;
  void Act(TDataSet* DataSet);

  TvcCustomDialog* dialog_ = nullptr;
  bool line_break_ = false;
  TvcNavButtonStyle style_ = nbsFirst;
  std::unique_ptr<TvcSearchTimer> timer_;
  std::unique_ptr<TvcSearchTimer> retired_;
};

class TvcNavButtons : public TPersistent {
  VELMORA_CLASS(TvcNavButtons, TPersistent)
 public:
  explicit TvcNavButtons(TvcDBNavigator* Navigator) : navigator_(Navigator) {}

  void BeginUpdate() { ++updating_; }
  void EndUpdate() { --updating_; }
  bool Updating() const { return updating_ > 0; }
  Integer Count() const { return static_cast<Integer>(buttons_.size()); }
  // Raise EInvalidOperation outside the valid range.
  TvcNavButton* Items(Integer Index) const;
  TvcNavButton* VisibleButton(Integer Index) const;
  Integer VisibleCount() const;
  TvcDBNavigator* Navigator() const { return navigator_; }

  TvcNavButton* Add(TvcNavButtonStyle Style, TComponent* Component = nullptr);
  void AddVidiVozerDialogs();
  void Clear();
  void CreateDefaultButtons();
  void MakeVisible(TvcNavButtonStyle Style);
  void MakeInvisible(TvcNavButtonStyle Style);
  bool IgnoreButton(const TvcNavButton* Button) const;
  // The visible button reaching furthest right (down), and that edge.
  TvcNavButton* RightmostButton(Integer& Edge) const;
  TvcNavButton* BottommostButton(Integer& Edge) const;
  TvcNavButton* FindButtonAtPos(TvcNavButton* Button, Integer X, Integer Y) const;
  void UpdateButtonsRect();
  void UpdateButtonsPos();
  void UpdateButtonsState(TvcUpdateCause Cause);

 private:
  friend class TvcNavButton;
  friend class TvcDBNavigator;
  void MakeButtonsVisible();
  void Detach(TvcNavButton* Button);
  void Move(TvcNavButton* Button, Integer Index);
  Integer IndexOf(const TvcNavButton* Button) const;

  TvcDBNavigator* navigator_;
  std::vector<TvcNavButton*> buttons_;
  int updating_ = 0;
};

class TvcNavDataLink;

class TvcDBNavigator : public TCustomPanel {
  VELMORA_CLASS(TvcDBNavigator, TCustomPanel)
 public:
  explicit TvcDBNavigator(TComponent* AOwner = nullptr);
  ~TvcDBNavigator() override;

  TvcNavAutoSizeStyle AutosizeStyle() const { return autosize_style_; }
  virtual void SetAutosizeStyle(TvcNavAutoSizeStyle Value);
  TvcNavButtons* Buttons() const { return buttons_.get(); }
  TDataSource* DataSource() const;
  virtual void SetDataSource(TDataSource* Value);
  // Takes the data source of any component that has one; a component
  // without one changes nothing unless Force (which clears it).
  void SetDataSourceFromComponent(TComponent* Component, bool Force);
  bool Flat() const { return flat_; }
  virtual void SetFlat(bool Value);
  TImageList* ImageList() const { return image_list_; }
  virtual void SetImageList(TImageList* Value);
  TvcNavLayout Layout() const { return layout_; }
  virtual void SetAlignment(TvcNavLayout Value);
  void SetLayout(TvcNavLayout Value) { SetAlignment(Value); }
  Integer MoveBy() const { return move_by_; }
  virtual void SetMoveBy(Integer Value);
  TvcNavOptions Options() const { return options_; }
  virtual void SetOptions(TvcNavOptions Value) { options_ = Value; }
  TvcNavRepeatInterval& RepeatInterval() { return repeat_interval_; }
  TvcNavButtonStyles VisibleButtons() const { return GetVisibleButtons(); }
  virtual void SetVisibleButtons(TvcNavButtonStyles Value);

  // The dataset of the data source; with Raise, a missing one raises EInvalidOperation.
  virtual TDataSet* GetDataSet(bool Raise) const;
  // The bookmark kept for DataSet (Save: of the current record, replacing it).
  TBookmark GetBookmark(TDataSet* DataSet, bool Save);
  void FreeBookmark(TDataSet* DataSet);
  virtual Integer CalcBorderWidth() const;
  virtual Integer CalcWidth() const;
  virtual void UpdateAutosize();
  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;

 protected:
  virtual void DataChanged();
  virtual void EditingChanged();
  virtual void ActiveChanged();
  virtual TvcNavButtonStyles GetVisibleButtons() const;
  void InsertControl(TControl* c) override;
  void RemoveControl(TControl* c) override;
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void CMEnabledChanged(TMessage& Message) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Paint() override;
  void CreateWnd() override;

 private:
  friend class TvcNavDataLink;
  friend class TvcNavButton;
  friend class TvcNavButtons;
  void FitNewNavigator();
  struct TvcNavBookmark {
    TDataSet* DataSet;
    TBookmark Bookmark;
  };

  std::unique_ptr<TvcNavButtons> buttons_;
  std::unique_ptr<TvcNavDataLink> link_;
  std::vector<TvcNavBookmark> bookmarks_;
  TvcNavAutoSizeStyle autosize_style_ = asSizeNavigator;
  bool flat_ = true;
  TImageList* image_list_ = nullptr;
  TvcNavLayout layout_ = nlHorizontal;
  Integer move_by_ = 10;
  TvcNavOptions options_ = {noConfirmDelete};
  TvcNavRepeatInterval repeat_interval_;
  bool painting_ = false;
  bool destroying_ = false;
  // Until the first fit the navigator is 1 pixel wide and its buttons keep to one row.
  bool fresh_ = true;
};
