// The memo dialog: a modal window that shows one text field at full size,
// for reading or editing. TvcMemoDialog is the component a form holds (bound
// to a field through DataSource and DataField); TvcMemoDlg is the window it
// shows; vcEditMemoField joins the two. The grid opens it on memo cells.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "controls/grid/vcdbigrd.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

class TvcMemoDlg;
class TvcMemoDialog;

using TvcMemoDlgEvent = TEvent<void(TvcMemoDlg* Dialog)>;
using TvcMemoUserButtonEvent = TEvent<void(TvcMemoDlg* Dialog, TMemo* Memo)>;

class TvcMemoDlg : public TForm {
  VELMORA_CLASS(TvcMemoDlg, TForm)
 public:
  explicit TvcMemoDlg(TComponent* AOwner = nullptr);

  TMemo* Memo() const { return memo_; }
  TPanel* UserButtonPanel() const { return user_button_panel_; }
  TButton* UserButton1() const { return user_button1_; }
  TButton* UserButton2() const { return user_button2_; }
  TButton* OKButton() const { return ok_button_; }
  TButton* CancelButton() const { return cancel_button_; }
  TvcMemoDialog* MemoComponent() const { return memo_component_; }
  void SetMemoComponent(TvcMemoDialog* c) { memo_component_ = c; }
  // The dialog's own bounds apply (a positive left or a top of 1 or more).
  bool HasOwnPosition() const { return own_position_; }

  void ResizeControls();

 protected:
  void DoShow() override;
  void Resize() override;
  void KeyPress(char& Key) override;

 private:
  void FormCloseQuery(bool& CanClose);
  void MemoKeyDown(Word& Key, TShiftState Shift);

  TMemo* memo_ = nullptr;
  TPanel* user_button_panel_ = nullptr;
  TButton* user_button1_ = nullptr;
  TButton* user_button2_ = nullptr;
  TButton* ok_button_ = nullptr;
  TButton* cancel_button_ = nullptr;
  TvcMemoDialog* memo_component_ = nullptr;
  bool shown_once_ = false;
  bool own_position_ = false;
};

class TvcMemoDialog : public TComponent {
  VELMORA_CLASS(TvcMemoDialog, TComponent)
 public:
  explicit TvcMemoDialog(TComponent* AOwner = nullptr);
  ~TvcMemoDialog() override;

  TDataSource* DataSource() const { return data_source_; }
  void SetDataSource(TDataSource* Value);
  const std::string& DataField() const { return data_field_; }
  void SetDataField(const std::string& Value) { data_field_ = Value; }
  std::string GetDataField() const { return data_field_; }
  TFont* Font() { return &font_; }
  void SetFont(const TFont& Value) { font_.Assign(Value); }
  TvcMemoAttributes MemoAttributes() const { return attributes_; }
  void SetvcMemoAttributes(TvcMemoAttributes Value) { attributes_ = Value; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& Value) { caption_ = Value; }
  Integer DlgLeft() const { return dlg_left_; }
  void SetDlgLeft(Integer v) { dlg_left_ = v; }
  Integer DlgTop() const { return dlg_top_; }
  void SetDlgTop(Integer v) { dlg_top_ = v; }
  Integer DlgWidth() const { return dlg_width_; }
  void SetDlgWidth(Integer v) { dlg_width_ = v; }
  Integer DlgHeight() const { return dlg_height_; }
  void SetDlgHeight(Integer v) { dlg_height_ = v; }
  const std::string& UserButton1Caption() const { return user1_caption_; }
  void SetUserButton1Caption(const std::string& v) { user1_caption_ = v; }
  const std::string& UserButton2Caption() const { return user2_caption_; }
  void SetUserButton2Caption(const std::string& v) { user2_caption_ = v; }
  // The window while it is shown.
  TvcMemoDlg* Dialog() const { return dialog_; }

  TvcMemoDlgEvent OnInitDialog;
  TvcMemoDlgEvent OnCloseDialog;
  TvcMemoUserButtonEvent OnUserButton1Click;
  TvcMemoUserButtonEvent OnUserButton2Click;

  virtual void DoInitDialog();
  virtual void DoCloseDialog();
  // Shows the dialog; true when the user confirmed with OK.
  virtual bool Execute();

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend bool vcEditMemoField(TCustomForm* Form, TvcMemoDialog* MemoDialog, bool Editable);
  TDataSource* data_source_ = nullptr;
  std::string data_field_;
  TFont font_;
  TvcMemoAttributes attributes_{mSizeable, mWordWrap};
  std::string caption_;
  Integer dlg_left_ = 0, dlg_top_ = 0, dlg_width_ = 561, dlg_height_ = 396;
  std::string user1_caption_, user2_caption_;
  TvcMemoDlg* dialog_ = nullptr;
};

// Shows MemoDialog's field (or nothing) in a TvcMemoDlg; Form's stay-on-top
// style carries over. Writes the text back when confirmed and Editable.
bool vcEditMemoField(TCustomForm* Form, TvcMemoDialog* MemoDialog, bool Editable);
