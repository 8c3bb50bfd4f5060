// The data-aware standard controls: each shows one field of the current record
// of a data source through a TFieldDataLink, and the navigator moves through
// and edits the dataset.
//
// Common rules:
//   - the control follows the field at once when the record, the field's
//     value or the dataset's state changes (code setting a field included);
//   - the user's first change puts the dataset into edit mode (AutoEdit of the
//     source permitting); a control that cannot edit refuses the change;
//   - a control writes its pending value into the field when the focus leaves
//     it (before OnExit runs) and when the dataset posts. A value the field
//     refuses keeps the focus in the control;
//   - DataField can be rebound at any time.
// GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/db/db.h"
#include "gui/buttons.h"
#include "gui/extctrls.h"
#include "gui/stdctrls.h"

// The data link of a data-aware control (answer to CM_GETDATALINK).
TDataLink* GetControlDataLink(TControl* control);

// What every control showing one field shares, on whichever control it is
// built: its field data link, the properties naming the field (DataSource,
// DataField, Field, ReadOnly), the link's events as virtuals to override
// (DataChange, UpdateData, EditingChange, ActiveChange) and the answer to
// CM_GETDATALINK. A data control derives from TDataBound<its base control>.
template <class Base>
class TDataBound : public Base {
 public:
  explicit TDataBound(TComponent* AOwner) : Base(AOwner), link_(std::make_unique<TFieldDataLink>()) {
    link_->SetControl(this);
    link_->OnDataChange = [this](TObject*) { DataChange(); };
    link_->OnUpdateData = [this](TObject*) { UpdateData(); };
    link_->OnEditingChange = [this](TObject*) { EditingChange(); };
    link_->OnActiveChange = [this](TObject*) { ActiveChange(); };
  }
  ~TDataBound() override {
    // The control is going: the link tells it nothing more.
    link_->OnDataChange = nullptr;
    link_->OnUpdateData = nullptr;
    link_->OnEditingChange = nullptr;
    link_->OnActiveChange = nullptr;
    link_->SetDataSource(nullptr);
  }

  TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(TDataSource* s) { link_->SetDataSource(s); }
  const std::string& DataField() const { return link_->FieldName(); }
  void SetDataField(const std::string& f) { link_->SetFieldName(f); }
  TField* Field() const { return link_->Field(); }
  bool ReadOnly() const { return link_->ReadOnly(); }
  void SetReadOnly(bool v) { link_->SetReadOnly(v); }
  TFieldDataLink* DataLink() const { return link_.get(); }

 protected:
  // The record, the field's value or the field itself changed: show it.
  virtual void DataChange() {}
  // The dataset is about to post: write the pending value into the field.
  virtual void UpdateData() {}
  // The field became editable through the link, or stopped being so.
  virtual void EditingChange() {}
  // The dataset opened or closed.
  virtual void ActiveChange() {}
  void WndProc(TMessage& Message) override {
    if (Message.Msg == CM_GETDATALINK) {
      Message.Result = reinterpret_cast<std::intptr_t>(static_cast<TDataLink*>(link_.get()));
      return;
    }
    Base::WndProc(Message);
  }

  std::unique_ptr<TFieldDataLink> link_;
};

// A single-line edit of a field.
class TDBEdit : public TDataBound<TCustomEdit> {
  VELMORA_CLASS(TDBEdit, TCustomEdit)
 public:
  explicit TDBEdit(TComponent* AOwner = nullptr);
  ~TDBEdit() override;


  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;

 protected:
  void Change() override;
  bool EditCanModify() override;
  void CMEnter(TMessage& Message) override;
  void CMExit(TMessage& Message) override;

 private:
  void DataChange() override;
  void UpdateData() override;
  bool focused_ = false;
  bool loading_ = false;
  bool field_max_length_ = false;  // MaxLength came from the field's size
};

// A label showing a field's display text.
class TDBText : public TDataBound<TCustomLabel> {
  VELMORA_CLASS(TDBText, TCustomLabel)
 public:
  explicit TDBText(TComponent* AOwner = nullptr);
  ~TDBText() override;


 private:
  void DataChange() override;
};

// A check box bound to a Boolean field, or to a text field through
// ValueChecked / ValueUnchecked (each may list several values separated by
// ";", the first being the one written). A field that is null or holds
// neither value shows grayed. OnClick fires whenever the state changes,
// also when it follows the data.
class TDBCheckBox : public TDataBound<TCustomCheckBox> {
  VELMORA_CLASS(TDBCheckBox, TCustomCheckBox)
 public:
  explicit TDBCheckBox(TComponent* AOwner = nullptr);
  ~TDBCheckBox() override;

  const std::string& ValueChecked() const { return value_checked_; }
  void SetValueChecked(const std::string& v);
  const std::string& ValueUnchecked() const { return value_unchecked_; }
  void SetValueUnchecked(const std::string& v);

 protected:
  void Toggle() override;
  void CMExit(TMessage& Message) override;

 private:
  TCheckBoxState FieldState() const;
  void DataChange() override;
  void UpdateData() override;
  std::string value_checked_ = "True";
  std::string value_unchecked_ = "False";
};

// A memo of a memo (or any text) field.
class TDBMemo : public TDataBound<TCustomMemo> {
  VELMORA_CLASS(TDBMemo, TCustomMemo)
 public:
  explicit TDBMemo(TComponent* AOwner = nullptr);
  ~TDBMemo() override;

  // Off: the memo stays empty until LoadMemo (or a double click, or Enter).
  bool AutoDisplay() const { return auto_display_; }
  void SetAutoDisplay(bool v);
  void LoadMemo();

  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;

 protected:
  void Change() override;
  bool EditCanModify() override;
  void DblClick() override;
  void CMExit(TMessage& Message) override;

 private:
  void DataChange() override;
  void UpdateData() override;
  bool auto_display_ = true;
  bool loaded_ = false;
  bool loading_ = false;
};

// A picture held in a BLOB field. Windowed, so that it takes the focus and
// its clipboard keys: Ctrl+C copies, Ctrl+X cuts, Ctrl+V pastes, Delete clears.
class TDBImage : public TDataBound<TCustomControl> {
  VELMORA_CLASS(TDBImage, TCustomControl)
 public:
  explicit TDBImage(TComponent* AOwner = nullptr);
  ~TDBImage() override;

  TPicture* Picture() { return picture_.get(); }
  bool Stretch() const { return stretch_; }
  void SetStretch(bool v);
  bool Center() const { return center_; }
  void SetCenter(bool v);
  bool AutoDisplay() const { return auto_display_; }
  void SetAutoDisplay(bool v);
  TBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TBorderStyle s);
  void LoadPicture();
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();

  void KeyDown(Word& Key, TShiftState Shift) override;
  void DblClick() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 protected:
  void Paint() override;
  void CMExit(TMessage& Message) override;

 private:
  void DataChange() override;
  void UpdateData() override;
  void PictureChanged();
  std::unique_ptr<TPicture> picture_;
  bool stretch_ = false;
  bool center_ = true;
  bool auto_display_ = true;
  bool loaded_ = false;
  bool loading_ = false;
  TBorderStyle border_style_ = bsSingle;
};

// ---- Navigator ----------------------------------------------------------------------------------

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
using TButtonSet = TEnumSet<TNavigateBtn>;
using TNavClick = TEvent<void(TObject* Sender, TNavigateBtn Button)>;

class TDBNavigator;

// One button of a navigator.
class TNavButton : public TSpeedButton {
  VELMORA_CLASS(TNavButton, TSpeedButton)
 public:
  TNavButton(TComponent* AOwner, TNavigateBtn index) : TSpeedButton(AOwner), index_(index) {}
  TNavigateBtn Index() const { return index_; }

 protected:
  // The focused button of a focused navigator shows a focus rectangle.
  void Paint() override;

 private:
  TNavigateBtn index_;
};

// The ten buttons first, prior, next, last, insert, delete, edit, post,
// cancel, refresh, of which VisibleButtons show, sharing the width. They
// enable as the dataset's position and state allow. A click runs the action
// (BeforeAction first, delete after "Delete record?" when ConfirmDelete),
// then OnClick with the button. With the focus, Left and Right move among
// the visible buttons and Space clicks the one focused.
class TDBNavigator : public TCustomPanel {
  VELMORA_CLASS(TDBNavigator, TCustomPanel)
 public:
  explicit TDBNavigator(TComponent* AOwner = nullptr);
  ~TDBNavigator() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* s);
  TButtonSet VisibleButtons() const { return visible_; }
  void SetVisibleButtons(TButtonSet v);
  bool ConfirmDelete() const { return confirm_delete_; }
  void SetConfirmDelete(bool v) { confirm_delete_ = v; }
  TNavButton* Buttons(TNavigateBtn b) const { return buttons_[b]; }
  // Runs a button's action as its click does.
  void BtnClick(TNavigateBtn Index);
  TNavigateBtn FocusedButton() const { return focused_button_; }

  void KeyDown(Word& Key, TShiftState Shift) override;

  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;

  TNavClick BeforeAction;
  TNavClick OnClick;

 protected:
  void CMEnabledChanged(TMessage& Message) override;
  void WMGetDlgCode(TMessage& Message) override;
  void WMSetFocus(TMessage& Message) override;
  void WMKillFocus(TMessage& Message) override;

 private:
  class TNavDataLink;
  void LayoutButtons();
  void UpdateButtons();
  std::unique_ptr<TNavDataLink> link_;
  TNavButton* buttons_[nbRefresh + 1] = {};
  TButtonSet visible_ = {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh};
  bool confirm_delete_ = true;
  TNavigateBtn focused_button_ = nbFirst;
};
