// The rich-text editor window: a modal word processor on a copy of a rich
// edit's content, with a menu bar, a tool bar, a format bar (font name, size
// and colour, styles, alignment, bullets) and a status bar. OK (Save and
// Exit) writes the copy back into the control, or straight into its BLOB
// field; closing otherwise with changes asks whether to keep them.
#pragma once

#include <string>

#include "controls/richedit/vcrichedit.h"
#include "controls/richedit/vcruler.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

class TvcRichEditForm : public TForm {
  VELMORA_CLASS(TvcRichEditForm, TForm)
 public:
  explicit TvcRichEditForm(TvcCustomRichEdit* Opener);
  ~TvcRichEditForm() override;

  // Shows the window on the opener's content; true when closed with OK.
  static bool Execute(TvcCustomRichEdit& Opener);

  // Bars and the text, as the user sees them.
  TvcCustomRichEdit* RichEdit1 = nullptr;
  TPanel* Toolbar = nullptr;
  TPanel* FormatBar = nullptr;
  TvcRulerPanel* Ruler = nullptr;
  TStatusBar* StatusBar = nullptr;
  TComboBox* FontNameCombo = nullptr;
  TComboBox* FontSizeCombo = nullptr;
  TSpeedButton *BoldButton = nullptr, *ItalicButton = nullptr, *UnderlineButton = nullptr;
  TSpeedButton *LeftButton = nullptr, *CenterButton = nullptr, *RightButton = nullptr, *BulletButton = nullptr;
  TSpeedButton* ColorButton = nullptr;
  TSpeedButton *NewButton = nullptr, *LoadButton = nullptr, *SaveAsButton = nullptr, *PrintButton = nullptr,
               *FindButton = nullptr, *CutButton = nullptr, *CopyButton = nullptr, *UndoButton = nullptr,
               *PasteButton = nullptr, *RedoButton = nullptr;
  TPopupMenu* ColorMenu = nullptr;

  TMainMenu* MainMenu1 = nullptr;
  TMenuItem *File1 = nullptr, *Load1 = nullptr, *SaveAs1 = nullptr, *SaveExit1 = nullptr, *FileSep1 = nullptr,
            *Print1 = nullptr, *PageSetup1 = nullptr, *FileSep2 = nullptr, *Exit1 = nullptr;
  TMenuItem *Edit1 = nullptr, *Undo1 = nullptr, *Redo1 = nullptr, *Cut1 = nullptr, *Copy1 = nullptr,
            *Paste1 = nullptr, *Clear1 = nullptr, *SelectAll1 = nullptr, *Find1 = nullptr, *FindNext1 = nullptr,
            *Replace1 = nullptr;
  TMenuItem *View1 = nullptr, *Toolbar1 = nullptr, *FormatBar1 = nullptr, *StatusBar1 = nullptr, *Ruler1 = nullptr,
            *OptionsSep = nullptr, *Options1 = nullptr;
  TMenuItem *Insert1 = nullptr, *DateandTime1 = nullptr, *InsertObject1 = nullptr;
  TMenuItem *Format1 = nullptr, *Font1 = nullptr, *BulletStyle1 = nullptr, *Paragraph1 = nullptr,
            *Tabs1 = nullptr;
  TMenuItem* Help1 = nullptr;

  // Buttons and menu items follow the selection and the undo state.
  void RefreshControls();
  // Lock panels follow Caps Lock and Num Lock (on show and every key-up).
  void UpdateStatusBar();

 private:
  void Build();
  void FormShow();
  void ApplyOptions();
  void ApplyIntl();
  void StyleClick(TSpeedButton* Button, TFontStyle Style);
  void AlignClick(TAlignment Alignment);
  void NewClick();
  void LoadClick();
  void SaveAsClick();
  void PrintClick();
  void FontNameChange();
  void FontSizeChange();
  void ColorClick(TColor Color);
  void FormCloseQuery(bool& CanClose);
  void FormKeyDown(Word& Key, TShiftState Shift);
  void FormChangeHint();
  void RestoreAppHint();

  TvcCustomRichEdit* opener_;
  bool refreshing_ = false;
  // The application's hint handler while this window shows its own.
  TNotifyEvent saved_on_hint_;
  bool hint_taken_ = false;
};
