/*
 * Edits a text field in a modal window. TvcMemoDialog holds the settings and events, and its
 * Execute calls vcEditMemoField, which builds the form, loads the field, shows the window and
 * writes the text back after an OK. The form takes over the component's size, captions and user
 * buttons when first shown, and asks before dropping changes. The component's dialog_ points to
 * the form only during that call, so its events have a dialog to pass.
 */
#include "controls/grid/vcmemodlg.h"

#include "controls/base/vcintl.h"
#include "gui/dialogs.h"
#include "gui/liveness.h"
#include "platform/rtl/scope.h"

// ---- TvcMemoDlg ---------------------------------------------------------------------------------

TvcMemoDlg::TvcMemoDlg(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("Dialog");
  SetBounds(0, 0, 561, 395);
  SetPosition(poScreenCenter);
  TFontStyles bold;
  bold.Include(fsBold);
  TForm::Font()->SetStyle(bold);
  memo_ = new TMemo(this);
  memo_->SetParent(this);
  memo_->SetScrollBars(ssVertical);
  memo_->SetWantTabs(true);
  memo_->SetWantReturns(true);
  memo_->OnKeyDown = [this](TObject*, Word& Key, TShiftState Shift) { MemoKeyDown(Key, Shift); };
  user_button_panel_ = new TPanel(this);
  user_button_panel_->SetParent(this);
  user_button_panel_->SetBevelInner(bvRaised);
  user_button_panel_->SetBevelOuter(bvLowered);
  user_button_panel_->SetCaption("");
  user_button_panel_->SetVisible(false);
  // The event is given as a pointer to member and read at the click, so a handler assigned after
  // the form was made is still called.
  auto make_user_button = [this](TvcMemoUserButtonEvent TvcMemoDialog::*Event) {
    auto* b = new TButton(this);
    b->SetParent(user_button_panel_);
    b->SetBounds(0, 4, 89, 26);
    b->SetVisible(false);
    b->OnClick = [this, Event](TObject*) {
      if (memo_component_ && memo_component_->*Event) {
        auto handler = memo_component_->*Event;
        handler(this, memo_);
      }
    };
    return b;
  };
  user_button1_ = make_user_button(&TvcMemoDialog::OnUserButton1Click);
  user_button2_ = make_user_button(&TvcMemoDialog::OnUserButton2Click);
  ok_button_ = vcCreateCommonButton(this, bkOK);
  ok_button_->SetTabOrder(1);
  ok_button_->SetVisible(true);
  cancel_button_ = vcCreateCommonButton(this, bkCancel);
  cancel_button_->SetTabOrder(2);
  cancel_button_->SetVisible(true);
  OnCloseQuery = [this](TObject*, bool& CanClose) { FormCloseQuery(CanClose); };
  ResizeControls();
}

void TvcMemoDlg::ResizeControls() {
  // Setting bounds in the constructor can bring a resize here early. The cancel button is the last
  // control made, so once it exists the others do too.
  if (cancel_button_ == nullptr) return;  // still being made
  const Integer width = ClientWidth() - 12;
  // With a client height of 369 the memo gets 316 and ends at 322, and the buttons start at 333.
  // The lower limit of 20 keeps the height positive in a very small window.
  const Integer height = std::max<Integer>(ClientHeight() - 53, 20);
  memo_->SetBounds(6, 6, width, height);
  const Integer top = memo_->Height() + 17;
  const Integer ok_width = ok_button_->Width();
  if (user_button_panel_->Visible())
    user_button_panel_->SetBounds(memo_->Left() - 1, memo_->Top() + memo_->Height() + 2, user_button_panel_->Width(),
                                  34);
  ok_button_->SetTop(top);
  cancel_button_->SetTop(top);
  // A read-only memo needs only OK: in the middle, or to the right when user buttons take up the
  // left side.
  if (memo_->ReadOnly()) {
    const bool user = user_button1_->Visible() || user_button2_->Visible();
    ok_button_->SetLeft(user ? memo_->Left() + memo_->Width() - ok_width - 25
                             : memo_->Left() + memo_->Width() / 2 - ok_width / 2);
    cancel_button_->SetVisible(false);
  } else {
    // OK ends 20 pixels before Cancel starts, whatever the button width: with 75 they sit 190 and
    // 95 back from the memo's width.
    ok_button_->SetLeft(memo_->Width() - 2 * (ok_width + 20));
    cancel_button_->SetLeft(memo_->Width() - (ok_width + 20));
  }
}

void TvcMemoDlg::Resize() {
  TForm::Resize();
  ResizeControls();
}

void TvcMemoDlg::DoShow() {
  // The settings are applied at the first showing only, so a later one keeps the size and place
  // the user gave the window.
  if (!shown_once_ && memo_component_) {
    shown_once_ = true;
    TvcMemoDialog* c = memo_component_;
    memo_->SetFont(*c->Font());
    SetCaption(c->Caption());
    // Both coordinates at zero mean no position was chosen: the window keeps its place on the
    // screen and takes only the size.
    if (c->DlgLeft() == 0 && c->DlgTop() == 0) {
      SetBounds(Left(), Top(), c->DlgWidth(), c->DlgHeight());
    } else if (c->DlgLeft() > 0 || c->DlgTop() >= 1) {
      // Centring has to be switched off, or it would override the coordinates.
      SetPosition(poDesigned);
      own_position_ = true;
      SetBounds(c->DlgLeft(), c->DlgTop(), c->DlgWidth(), c->DlgHeight());
    }
    // Right edge of the last button placed. With both buttons 89 wide, the first spans 10 to 99
    // and the second 114 to 203, making the panel 213 wide. A second button alone starts at 15.
    Integer right = 0;
    if (!c->UserButton1Caption().empty() || !c->UserButton2Caption().empty()) {
      user_button_panel_->SetVisible(true);
      if (!c->UserButton1Caption().empty()) {
        user_button1_->SetCaption(c->UserButton1Caption());
        user_button1_->SetLeft(10);
        user_button1_->SetVisible(true);
        right = user_button1_->Left() + user_button1_->Width();
      }
      if (!c->UserButton2Caption().empty()) {
        user_button2_->SetCaption(c->UserButton2Caption());
        user_button2_->SetLeft(right + 15);
        user_button2_->SetVisible(true);
        right = user_button2_->Left() + user_button2_->Width();
      }
      user_button_panel_->SetWidth(right + 10);
    }
    TForm::Font()->SetStyle(vcIntl()->DialogFontStyle());
    // Repeated because the new size, the panel and the visible user buttons all affect the layout.
    ResizeControls();
    // Runs after the settings are applied, so the handler can override them. The selection is
    // reset afterwards, which puts the caret at the start even if the handler changed the text.
    c->DoInitDialog();
    memo_->SetSelStart(0);
    memo_->SetSelLength(0);
    if (memo_->CanFocus()) memo_->SetFocus();
  }
  TForm::DoShow();
}

void TvcMemoDlg::MemoKeyDown(Word& Key, TShiftState Shift) {
  // Enter alone makes a new line in the memo, so confirming takes Ctrl+Enter or a plain F2. The
  // key is cleared so that the memo does not act on it as well.
  if ((Key == VK_RETURN && Shift.Contains(ssCtrl)) || (Key == VK_F2 && Shift.Empty())) {
    Key = 0;
    SetModalResult(mrOk);
  } else if (Key == VK_ESCAPE) {
    Key = 0;
    SetModalResult(mrCancel);
  }
}

void TvcMemoDlg::KeyPress(char& Key) {
  // Escape is handled as a key press in MemoKeyDown; its character is swallowed so that the form
  // does not act on it again.
  if (Key == 27) {
    Key = 0;
    return;
  }
  TForm::KeyPress(Key);
}

void TvcMemoDlg::FormCloseQuery(bool& CanClose) {
  // Nothing can be lost when the text is being saved or was not changed, so no question is asked.
  if (ModalResult() == mrOk || !memo_->Modified()) return;
  // A stop request keeps what was typed, as closing the program does.
  if (Application()->Stopping()) {
    // The caller writes the field only on mrOk, so this result is what saves the text.
    SetModalResult(mrOk);
    return;
  }
  if (MessageDlg(vcIntl()->UserMessages()->MemoChangesWarning(), mtConfirmation, {mbYes, mbNo}) == mrYes) {
    SetModalResult(mrCancel);
  } else {
    CanClose = false;
    // The result must be cleared too, since a result other than mrNone is what ends the modal
    // loop.
    SetModalResult(mrNone);
  }
}

// ---- TvcMemoDialog ------------------------------------------------------------------------------

TvcMemoDialog::TvcMemoDialog(TComponent* AOwner) : TComponent(AOwner) {}

TvcMemoDialog::~TvcMemoDialog() = default;

void TvcMemoDialog::SetDataSource(TDataSource* Value) {
  data_source_ = Value;
  // Asks to be told when the source is destroyed, so that Notification can clear the pointer.
  if (Value) Value->FreeNotification(this);
}

void TvcMemoDialog::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == data_source_) data_source_ = nullptr;
}

void TvcMemoDialog::DoInitDialog() {
  if (OnInitDialog) OnInitDialog(dialog_);
}

void TvcMemoDialog::DoCloseDialog() {
  if (OnCloseDialog) OnCloseDialog(dialog_);
}

bool TvcMemoDialog::Execute() {
  return vcEditMemoField(Screen()->ActiveForm(), this, !attributes_.Contains(mViewOnly));
}

bool vcEditMemoField(TCustomForm* Form, TvcMemoDialog* MemoDialog, bool Editable) {
  // Owned by this function, so the memo can still be read after the window has closed.
  auto dlg = std::make_unique<TvcMemoDlg>(Application());
  // Over a form that stays on top, an ordinary dialog could open hidden behind it.
  if (Form && Form->FormStyle() == fsStayOnTop) dlg->SetFormStyle(fsStayOnTop);
  dlg->SetMemoComponent(MemoDialog);
  MemoDialog->dialog_ = dlg.get();
  TDataSet* ds = MemoDialog->DataSource() ? MemoDialog->DataSource()->DataSet() : nullptr;
  // The field stays null without a source, a dataset, a field name or a match. The dialog is then
  // still shown, with an empty memo, and nothing is written.
  TField* field = ds && !MemoDialog->DataField().empty() ? ds->FindField(MemoDialog->DataField()) : nullptr;
  TMemo* memo = dlg->Memo();
  // Blobs are read through AsString and other fields through Text; the writing below uses the same
  // pairing, so the text goes back in the form it was shown.
  if (field) memo->SetTextValue(field->IsBlob() ? field->AsString() : field->Text());
  // Loading must not count as a change, or closing would ask about edits nobody made.
  memo->SetModified(false);
  memo->SetWordWrap(MemoDialog->MemoAttributes().Contains(mWordWrap));
  dlg->SetBorderStyle(MemoDialog->MemoAttributes().Contains(mSizeable) ? bsSizeable : bsDialog);
  memo->SetFont(*MemoDialog->Font());
  dlg->SetCaption(MemoDialog->Caption());
  if (!Editable) {
    dlg->CancelButton()->SetVisible(false);
    // Set before ResizeControls, which chooses the button layout by it.
    memo->SetReadOnly(true);
  }
  dlg->ResizeControls();
  bool confirmed = false;
  {
    // Clears the pointer even when an exception leaves the block, since the form is destroyed with
    // this function.
    TScopeExit undo([&] { MemoDialog->dialog_ = nullptr; });
    confirmed = dlg->ShowModal() == mrOk;
    // Called after either result and before the text is written, so a handler that changes the
    // memo changes what is saved.
    MemoDialog->DoCloseDialog();
    if (confirmed && Editable && field) {
      // The dataset is put into edit state and left there: posting the record is up to the caller.
      ds->Edit();
      if (field->IsBlob()) field->SetAsString(memo->Text());
      else field->SetText(memo->Text());
    }
  }
  return confirmed;
}
