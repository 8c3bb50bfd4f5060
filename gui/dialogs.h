// Message boxes and the common dialogs, all through one dialog service.
//
// The program asks the service; by default it is the desktop's (Qt dialogs).
// Tests install a scripted service that answers from a queue (answer Yes,
// pick this file, press OK on this modal form) and records what was asked,
// so no test waits for a person. A scripted service asked something it was
// not told to expect raises EScriptedDialog instead of waiting.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/classes/classes.h"
#include "gui/forms.h"
#include "gui/graphics.h"

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };
using TMsgDlgButtons = TEnumSet<TMsgDlgBtn>;
constexpr TMsgDlgButtons mbYesNoCancel = {mbYes, mbNo, mbCancel};
constexpr TMsgDlgButtons mbOKCancel = {mbOK, mbCancel};
constexpr TMsgDlgButtons mbAbortRetryIgnore = {mbAbort, mbRetry, mbIgnore};

// The modal result a button gives, and its caption ("&Yes", "OK" ...).
int ModalResultOf(TMsgDlgBtn button);
std::string ButtonCaption(TMsgDlgBtn button);

struct TMessageBoxRequest {
  std::string text;
  std::string caption;
  TMsgDlgType type = mtInformation;
  std::vector<TMsgDlgBtn> buttons;  // in the order shown
  TMsgDlgBtn default_button = mbOK;
  TMsgDlgBtn cancel_button = mbCancel;
  int help_context = 0;
};

// "Warning", "Error", "Information", "Confirm"; the application's title for mtCustom.
std::string MessageDlgCaption(TMsgDlgType type);
// The answer (mrYes ...) to a message box.
int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx = 0);
int MessageDlgPos(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx, Integer X,
                  Integer Y);
// An OK box captioned with the application's title.
void ShowMessage(const std::string& Msg);
// Asks for a line of text; false when cancelled (Value unchanged).
bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value);
std::string InputBox(const std::string& Caption, const std::string& Prompt, const std::string& Default);
// A message box from MessageBox flags (MB_YESNO | MB_ICONQUESTION ...) to an answer (IDYES ...).
int ShowMessageBox(const std::string& Text, const std::string& Caption, Cardinal Flags);

// --- Common dialogs ------------------------------------------------------------------------------

enum TOpenOption { ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate,
                   ofAllowMultiSelect, ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt,
                   ofShareAware, ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames,
                   ofOldStyleDialog, ofNoDereferenceLinks, ofEnableIncludeNotify, ofEnableSizing };
using TOpenOptions = TEnumSet<TOpenOption>;
enum class TFileDialogKind { Open, Save, OpenPicture };

class TCommonDialog : public TComponent {
  VELMORA_CLASS(TCommonDialog, TComponent)
 public:
  using TComponent::TComponent;
  virtual bool Execute() = 0;
  Integer HelpContext() const { return help_context_; }
  void SetHelpContext(Integer c) { help_context_ = c; }
  TNotifyEvent OnShow;
  TNotifyEvent OnClose;

 private:
  Integer help_context_ = 0;
};

class TOpenDialog : public TCommonDialog {
  VELMORA_CLASS(TOpenDialog, TCommonDialog)
 public:
  explicit TOpenDialog(TComponent* AOwner = nullptr);
  bool Execute() override;
  virtual TFileDialogKind Kind() const { return TFileDialogKind::Open; }

  std::string FileName;
  // "Description|pattern;pattern|Description|pattern..."
  std::string Filter;
  Integer FilterIndex = 1;
  std::string InitialDir;
  std::string DefaultExt;
  std::string Title;
  TOpenOptions Options = {ofHideReadOnly, ofEnableSizing};
  std::vector<std::string> Files;
};

class TSaveDialog : public TOpenDialog {
  VELMORA_CLASS(TSaveDialog, TOpenDialog)
 public:
  using TOpenDialog::TOpenDialog;
  TFileDialogKind Kind() const override { return TFileDialogKind::Save; }
};

class TOpenPictureDialog : public TOpenDialog {
  VELMORA_CLASS(TOpenPictureDialog, TOpenDialog)
 public:
  explicit TOpenPictureDialog(TComponent* AOwner = nullptr);
  TFileDialogKind Kind() const override { return TFileDialogKind::OpenPicture; }
};

enum TFontDialogDevice { fdScreen, fdPrinter, fdBoth };
enum TFontDialogOption { fdAnsiOnly, fdTrueTypeOnly, fdEffects, fdFixedPitchOnly, fdForceFontExist, fdNoFaceSel,
                         fdNoOEMFonts, fdNoSimulations, fdNoSizeSel, fdNoStyleSel, fdNoVectorFonts, fdShowHelp,
                         fdWysiwyg, fdLimitSize, fdScalableOnly, fdApplyButton };
using TFontDialogOptions = TEnumSet<TFontDialogOption>;

class TFontDialog : public TCommonDialog {
  VELMORA_CLASS(TFontDialog, TCommonDialog)
 public:
  explicit TFontDialog(TComponent* AOwner = nullptr);
  bool Execute() override;
  TFont* Font() { return &font_; }
  void SetFont(const TFont& f) { font_.Assign(f); }
  TFontDialogDevice Device = fdScreen;
  TFontDialogOptions Options = {fdEffects};
  Integer MinFontSize = 0;
  Integer MaxFontSize = 0;

 private:
  TFont font_;
};

enum TPrintRange { prAllPages, prSelection, prPageNums };
enum TPrintDialogOption { poPrintToFile, poPageNums, poSelection, poWarning, poHelp, poDisablePrintToFile };
using TPrintDialogOptions = TEnumSet<TPrintDialogOption>;

class TPrintDialog : public TCommonDialog {
  VELMORA_CLASS(TPrintDialog, TCommonDialog)
 public:
  using TCommonDialog::TCommonDialog;
  // On OK the printer's choice (printer or file) is made.
  bool Execute() override;
  Integer Copies = 1;
  bool Collate = false;
  Integer FromPage = 0;
  Integer ToPage = 0;
  Integer MinPage = 0;
  Integer MaxPage = 0;
  TPrintRange PrintRange = prAllPages;
  TPrintDialogOptions Options;
  bool PrintToFile = false;
};

class TPrinterSetupDialog : public TCommonDialog {
  VELMORA_CLASS(TPrinterSetupDialog, TCommonDialog)
 public:
  using TCommonDialog::TCommonDialog;
  bool Execute() override;
};

enum TFindOption { frDown, frFindNext, frHideMatchCase, frHideWholeWord, frHideUpDown, frMatchCase,
                   frDisableMatchCase, frDisableUpDown, frDisableWholeWord, frReplace, frReplaceAll,
                   frWholeWord, frShowHelp };
using TFindOptions = TEnumSet<TFindOption>;

// A modeless find dialog: Execute shows it and returns; its buttons fire
// OnFind (and OnReplace) with Options telling which was pressed.
class TFindDialog : public TCommonDialog {
  VELMORA_CLASS(TFindDialog, TCommonDialog)
 public:
  explicit TFindDialog(TComponent* AOwner = nullptr);
  ~TFindDialog() override;
  bool Execute() override;
  void CloseDialog();
  bool IsShowing() const { return showing_; }
  virtual bool IsReplace() const { return false; }

  std::string FindText;
  std::string ReplaceText;
  TFindOptions Options = {frDown};
  TNotifyEvent OnFind;
  TNotifyEvent OnReplace;
  TPoint Position{-1, -1};

  // The buttons, for the desktop's dialog and for scripts.
  void PressFindNext();
  void PressReplace();
  void PressReplaceAll();

  // Backend: the service's window for this dialog, closed with it.
  void SetWindow(void* window, std::function<void()> closer);

 private:
  bool showing_ = false;
  void* window_ = nullptr;
  std::function<void()> closer_;
};

class TReplaceDialog : public TFindDialog {
  VELMORA_CLASS(TReplaceDialog, TFindDialog)
 public:
  using TFindDialog::TFindDialog;
  bool IsReplace() const override { return true; }
};

// --- The service ---------------------------------------------------------------------------------

class TDialogService {
 public:
  virtual ~TDialogService();
  virtual int MessageBox(const TMessageBoxRequest& request) = 0;
  virtual bool ExecuteFileDialog(TOpenDialog& dialog) = 0;
  virtual bool ExecuteFontDialog(TFontDialog& dialog) = 0;
  virtual bool ExecutePrintDialog(TPrintDialog& dialog) = 0;
  virtual bool ExecutePrinterSetupDialog(TPrinterSetupDialog& dialog) = 0;
  virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
  virtual void ShowFindDialog(TFindDialog& dialog) = 0;
  // A form has just been shown modally; its event loop runs next.
  virtual void ModalFormShown(TCustomForm& form) = 0;
};

// The service in use (the desktop's unless one was installed).
TDialogService* DialogService();
// Installs a service (not owned); nullptr goes back to the desktop's.
void SetDialogService(TDialogService* service);

VELMORA_DECLARE_EXCEPTION(EScriptedDialog, Exception);

// Answers dialogs from a queue of steps, in order.
class TScriptedDialogs : public TDialogService {
 public:
  TScriptedDialogs();
  ~TScriptedDialogs() override;
  // Installs itself while it lives.
  TScriptedDialogs& Answer(int modal_result);
  TScriptedDialogs& PickFile(const std::string& path);
  TScriptedDialogs& CancelFile();
  TScriptedDialogs& AcceptFont(std::function<void(TFont&)> choose = {});
  TScriptedDialogs& CancelFont();
  TScriptedDialogs& AcceptPrint(std::function<void(TPrintDialog&)> choose = {});
  TScriptedDialogs& CancelPrint();
  TScriptedDialogs& AcceptPrinterSetup(std::function<void()> choose = {});
  TScriptedDialogs& CancelPrinterSetup();
  TScriptedDialogs& Input(const std::string& value);
  TScriptedDialogs& CancelInput();
  // Runs `script` inside the modal loop of the next modal form; a form the
  // script leaves open is closed with mrCancel (and counted as a failure,
  // unless the script ended the run).
  TScriptedDialogs& OnModal(std::function<void(TCustomForm&)> script);
  TScriptedDialogs& OnFind(std::function<void(TFindDialog&)> script);

  // What was asked, in order.
  const std::vector<TMessageBoxRequest>& Messages() const { return messages_; }
  const std::vector<std::string>& Log() const { return log_; }
  const std::vector<std::string>& Failures() const { return failures_; }
  bool AllUsed() const { return steps_.empty(); }

  int MessageBox(const TMessageBoxRequest& request) override;
  bool ExecuteFileDialog(TOpenDialog& dialog) override;
  bool ExecuteFontDialog(TFontDialog& dialog) override;
  bool ExecutePrintDialog(TPrintDialog& dialog) override;
  bool ExecutePrinterSetupDialog(TPrinterSetupDialog& dialog) override;
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
  void ShowFindDialog(TFindDialog& dialog) override;
  void ModalFormShown(TCustomForm& form) override;

 private:
  enum class Kind { Message, File, Font, Print, PrinterSetup, Input, Modal, Find };
  struct Step {
    Kind kind = Kind::Message;
    bool accept = true;
    int result = 0;
    std::string text;
    std::function<void(TFont&)> font;
    std::function<void(TPrintDialog&)> print;
    std::function<void()> setup;
    std::function<void(TCustomForm&)> modal;
    std::function<void(TFindDialog&)> find;
  };
  static Step MakeStep(Kind kind, bool accept = true);
  Step Next(Kind kind, const std::string& what);

  std::deque<Step> steps_;
  std::vector<TMessageBoxRequest> messages_;
  std::vector<std::string> log_;
  std::vector<std::string> failures_;
  TDialogService* previous_;
};
