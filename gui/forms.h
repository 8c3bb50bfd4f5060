// Forms, the application object and the screen.
//
// A form is a top-level window (or, given a Parent, a panel inside another
// window, as the planner hosts its pages). Its Width and Height are outer
// sizes: the client area is smaller by fixed frame, caption and menu metrics
// (GetSystemMetrics), whatever frame the desktop draws. ShowModal runs the
// event loop until ModalResult is set; under a scripted dialog service the
// script answers the form from inside that loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/wincontrol.h"
#include "platform/rtl/scope.h"

class TMainMenu;
class TMenuItem;
class TBitmap;

enum : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
             mrAll = 8, mrNoToAll = 9, mrYesToAll = 10 };
using TModalResult = int;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TEnumSet<TBorderIcon>;
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
                 poMainFormCenter, poOwnerFormCenter };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
// How Print scales the form's image: not at all (one pixel a device pixel),
// by the printer's resolution over the form's, or to fit the page.
enum TPrintScale { poNone, poProportional, poPrintToFit };
enum TFormStateItem { fsCreating, fsVisible, fsShowing, fsModal, fsCreatedMDIChild, fsActivated };
using TFormState = TEnumSet<TFormStateItem>;

using TCloseEvent = TEvent<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = TEvent<void(TObject* Sender, bool& CanClose)>;
using TShortCutEvent = TEvent<void(Word Key, TShiftState Shift, bool& Handled)>;

// System metrics (GetSystemMetrics).
enum : int {
  SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4, SM_CXBORDER = 5,
  SM_CYBORDER = 6, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CYVTHUMB = 9, SM_CXHTHUMB = 10, SM_CXICON = 11,
  SM_CYICON = 12, SM_CXCURSOR = 13, SM_CYCURSOR = 14, SM_CYMENU = 15, SM_CXFULLSCREEN = 16,
  SM_CYFULLSCREEN = 17, SM_CYVSCROLL = 20, SM_CXHSCROLL = 21, SM_CXFRAME = 32, SM_CYFRAME = 33,
  SM_CXDRAG = 68, SM_CYDRAG = 69, SM_CXEDGE = 45, SM_CYEDGE = 46, SM_CYSMCAPTION = 51
};
Integer GetSystemMetrics(int index);
enum : Cardinal { SPI_GETWORKAREA = 0x0030 };
// SPI_GETWORKAREA fills *rect; other requests answer false.
bool SystemParametersInfo(Cardinal action, TRect* rect);

class TCustomForm : public TWinControl {
  VELMORA_CLASS(TCustomForm, TWinControl)
 public:
  explicit TCustomForm(TComponent* AOwner = nullptr);
  ~TCustomForm() override;

  void Show();
  void Hide();
  // Asks OnCloseQuery, then OnClose decides: hide (the default), free, or stay.
  // The main form's closing ends the application.
  void Close();
  bool CloseQuery();
  TModalResult ShowModal();
  TModalResult ModalResult() const { return modal_result_; }
  void SetModalResult(TModalResult r) { modal_result_ = r; }
  // Frees the form once the events being handled are done.
  void Release();
  TFormState FormState() const { return form_state_; }

  TBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TBorderStyle s);
  TBorderIcons BorderIcons() const { return border_icons_; }
  void SetBorderIcons(TBorderIcons i);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition p) { position_ = p; }
  TFormStyle FormStyle() const { return form_style_; }
  void SetFormStyle(TFormStyle s);
  TWindowState WindowState() const { return window_state_; }
  void SetWindowState(TWindowState s);
  bool KeyPreview() const { return key_preview_; }
  void SetKeyPreview(bool v) { key_preview_ = v; }
  Integer PixelsPerInch() const { return pixels_per_inch_; }
  void SetPixelsPerInch(Integer v) { pixels_per_inch_ = v; }
  TMainMenu* Menu() const { return menu_; }
  void SetMenu(TMainMenu* m);
  TCanvas* Canvas() { return canvas_.get(); }
  bool Active() const;

  // The control with the focus within the form (kept while the form is inactive).
  TWinControl* ActiveControl() const { return active_control_; }
  void SetActiveControl(TWinControl* c);
  // Moves the form's focus to `c`: CM_EXIT to the old control and its parents
  // up to the common parent, CM_ENTER down to `c`. An exception from an exit
  // handler leaves the focus where it was. False when it stayed.
  bool SetFocusedControl(TWinControl* c);
  void FocusControl(TWinControl* c);
  // Dialog keys (Tab, arrows) and the default and cancel buttons.
  bool IsShortCut(Word key, TShiftState shift);
  // Opens the main menu's top-level item whose caption has this "&" letter
  // (any case), or the first item for 0, as Alt+letter and F10 do; an item
  // without sub-items runs. True when an item was found.
  bool OpenMainMenu(char accel);

  void SetClientWidth(Integer v) override;
  void SetClientHeight(Integer v) override;
  bool Showing() const override { return IsTopLevel() ? Visible() : TWinControl::Showing(); }
  TRect GetClientRect() const override;
  TPoint ClientOrigin() const override;
  // The client area as a picture (what the form shows).
  TBitmap* GetFormImage();
  void PaintTo(TCanvas& canvas, Integer X, Integer Y);
  // Prints the form's image as a one-page job of the printer, at the page's
  // top-left, scaled as PrintScale says.
  void Print();
  TPrintScale PrintScale() const { return print_scale_; }
  void SetPrintScale(TPrintScale s) { print_scale_ = s; }

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnPaint;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TShortCutEvent OnShortCut;
  TNotifyEvent OnHelp;

  // Runs OnCreate (call at the end of a derived constructor, after the
  // controls are made, as loading the form's resource did).
  void DoCreate();
  void DoDestroy();
  // Framework: the form becomes the active one (the one active before is
  // deactivated first), or stops being it. OnActivate and OnDeactivate fire
  // only for changes between the program's own forms.
  void Activate();
  void Deactivate();
  // Framework: the desktop's close button (ignored without a system menu).
  void CloseRequested();
  // Framework: the desktop resized or moved the window.
  void WindowGeometryChanged(Integer left, Integer top, Integer client_width, Integer client_height);

 protected:
  void CreateParams(TCreateParams& Params) override;
  TNativeWidget* CreateWidget(TNativeWidget* parent_widget, const TCreateParams& params) override;
  void CreateWnd() override;
  void UpdateWidgetBounds() override;
  void CMDialogKey(TMessage& Message) override;
  void CMShowingChanged(TMessage& Message) override;
  void CMTextChanged(TMessage& Message) override;
  void DefaultHandler(TMessage& Message) override;
  void PaintHandler(TNativePainter& painter, const TRect& update) override;
  virtual void Paint();
  virtual void DoShow();
  virtual void DoHide();
  virtual void DoClose(TCloseAction& Action);
  // Frame metrics of this form's border: left/right frame, caption, menu.
  Integer FrameWidth() const;
  Integer CaptionHeight() const;
  Integer MenuHeight() const;
  bool IsTopLevel() const { return Parent() == nullptr; }
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TApplication;
  friend class TScreen;
  void CloseModal();
  void UpdateMenuBar();
  void PlaceOnScreen();
  void ApplyWindowFlags();

  TModalResult modal_result_ = mrNone;
  TFormState form_state_;
  TBorderStyle border_style_ = bsSizeable;
  TBorderIcons border_icons_ = {biSystemMenu, biMinimize, biMaximize};
  TPosition position_ = poDesigned;
  TFormStyle form_style_ = fsNormal;
  TWindowState window_state_ = wsNormal;
  bool key_preview_ = false;
  Integer pixels_per_inch_ = 96;
  TMainMenu* menu_ = nullptr;
  std::unique_ptr<TCanvas> canvas_;
  TWinControl* active_control_ = nullptr;
  bool focusing_ = false;
  // A control asked for the focus while another was being left (its OnExit
  // focusing itself again, say): it gets the focus once the leaving is done.
  TWinControl* focus_redirect_ = nullptr;
  bool placed_ = false;
  std::unique_ptr<TBitmap> form_image_;
  bool destroy_events_ran_ = false;
  bool menu_rebuild_pending_ = false;
  bool size_announced_ = false;  // the window had its first WM_SIZE
  TPrintScale print_scale_ = poProportional;
};

class TForm : public TCustomForm {
  VELMORA_CLASS(TForm, TCustomForm)
 public:
  using TCustomForm::TCustomForm;
};

// A form without a window, holding the non-visual components of a module.
class TDataModule : public TComponent {
  VELMORA_CLASS(TDataModule, TComponent)
 public:
  explicit TDataModule(TComponent* AOwner = nullptr);
  ~TDataModule() override;
  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  void DoCreate() { if (OnCreate) OnCreate(this); }
};

using TExceptionEvent = TEvent<void(TObject* Sender, const Exception& E)>;

class TApplication : public TComponent {
  VELMORA_CLASS(TApplication, TComponent)
 public:
  TApplication();
  ~TApplication() override;

  // Makes the Qt application object when the program has none yet; an
  // exception escaping any Qt event handler then reaches HandleException.
  void Initialize(int& argc, char** argv);
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& t);
  const std::string& HelpFile() const { return help_file_; }
  void SetHelpFile(const std::string& f) { help_file_ = f; }
  TCustomForm* MainForm() const { return main_form_; }

  // Makes a form owned by the application; the first one made becomes the main form.
  template <typename F, typename... Args>
  F* CreateForm(Args&&... args) {
    F* form = new F(this, std::forward<Args>(args)...);
    FormCreated(form);
    return form;
  }
  // A data module made this way is owned alike but never becomes the main form.
  void FormCreated(TComponent* instance);
  // Shows the main form and handles events until Terminate or the main form closes.
  void Run();
  // Handles the events waiting now (re-entrant).
  void ProcessMessages();
  // Waits for one event and handles it.
  void HandleMessage();
  // Ends Run; the modal loops running (forms, dialogs, message boxes) end as
  // cancelled, drop-downs close, and later message boxes answer as cancelled
  // without showing.
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Requests to stop from outside (SIGTERM, SIGINT, SIGHUP) reach
  // OnStopRequest (else Terminate) in whichever event loop runs, a modal one
  // included. Call once; the handling starts when the toolkit does.
  void CatchStopSignals();
  TNotifyEvent OnStopRequest;
  // A request to stop is being handled (a signal sets it before calling
  // OnStopRequest; a handler may set it itself): from now on nothing waits
  // for the user. Message boxes are written to standard error and answered
  // with their cancel button, the common dialogs answer as cancelled, modal
  // forms end at once without the questions of their closing, and a further
  // request is ignored.
  void BeginStop() { stopping_ = true; }
  bool Stopping() const { return stopping_; }
  // Clears Terminated and Stopping (tests run several applications' worth of forms).
  void ResetTerminated() {
    terminated_ = false;
    stopping_ = false;
  }

  // Shows the exception being handled (in a catch block) through OnException
  // or ShowException; EAbort is silent.
  void HandleException(TObject* Sender);
  void ShowException(const Exception& E);
  TExceptionEvent OnException;

  // A message box with the application's title when Caption is empty.
  int MessageBox(const std::string& Text, const std::string& Caption = "", Cardinal Flags = MB_OK);

  // Help: opens the help file when it exists, else says none is installed.
  bool HelpCommand(int Command, std::intptr_t Data = 0);
  bool HelpContext(int Context);
  bool HelpJump(const std::string& Topic);

  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& h);
  bool ShowHint() const { return show_hint_; }
  void SetShowHint(bool v);
  // Milliseconds the mouse rests before a hint shows, before the next one
  // shows while one is up, and until a shown hint goes.
  Integer HintPause() const { return hint_pause_; }
  void SetHintPause(Integer ms) { hint_pause_ = ms; }
  Integer HintShortPause() const { return hint_short_pause_; }
  void SetHintShortPause(Integer ms) { hint_short_pause_ = ms; }
  Integer HintHidePause() const { return hint_hide_pause_; }
  void SetHintHidePause(Integer ms) { hint_hide_pause_ = ms; }
  TColor HintColor() const { return hint_color_; }
  void SetHintColor(TColor c) { hint_color_ = c; }
  // Shows the hint of the control under the mouse now (CursorPos: screen).
  void ActivateHint(const TPoint& CursorPos);
  // Hides the hint; the next mouse move starts over (a control that changes
  // its hint while the mouse is on it calls this).
  void CancelHint();
  TNotifyEvent OnHint;
  TNotifyEvent OnIdle;

 private:
  std::string title_ = "Velmora";
  std::string help_file_;
  std::string hint_;
  bool show_hint_ = true;
  Integer hint_pause_ = 500;
  Integer hint_short_pause_ = 50;
  Integer hint_hide_pause_ = 2500;
  TColor hint_color_ = clInfoBk;
  TCustomForm* main_form_ = nullptr;
  bool terminated_ = false;
  bool stopping_ = false;
  bool running_ = false;
  void* owned_qapp_ = nullptr;
  friend class TCustomForm;
};

enum : int { HELP_CONTEXT = 1, HELP_QUIT = 2, HELP_CONTENTS = 3, HELP_INDEX = 3, HELP_KEY = 0x101,
             HELP_FINDER = 0xB };

class TScreen : public TComponent {
  VELMORA_CLASS(TScreen, TComponent)
 public:
  TScreen();
  ~TScreen() override;
  // An application-wide cursor (crDefault lifts it). Set, not stacked.
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c);
  // Registers a cursor under an id (from resources/cursors/NAME.cur or .png).
  void SetCursors(TCursor id, const std::string& resource_name);
  bool HasCursor(TCursor id) const;
  TWinControl* ActiveControl() const { return active_control_; }
  TCustomForm* ActiveForm() const { return active_form_; }
  Integer PixelsPerInch() const { return pixels_per_inch_; }
  void SetPixelsPerInch(Integer v) { pixels_per_inch_ = v; }
  Integer Width() const;
  Integer Height() const;
  TRect WorkAreaRect() const;
  int FormCount() const { return static_cast<int>(forms_.size()); }
  TCustomForm* Forms(int i) const { return forms_.at(static_cast<size_t>(i)); }
  // Installed font families.
  std::vector<std::string> Fonts() const;
  TNotifyEvent OnActiveControlChange;
  TNotifyEvent OnActiveFormChange;

  // Framework.
  void SetActiveControl(TWinControl* c);
  void SetActiveForm(TCustomForm* f);
  void AddForm(TCustomForm* f);
  void RemoveForm(TCustomForm* f);
  void ControlDestroyed(TControl* c);

 private:
  TCursor cursor_ = crDefault;
  TWinControl* active_control_ = nullptr;
  TCustomForm* active_form_ = nullptr;
  Integer pixels_per_inch_ = 96;
  std::vector<TCustomForm*> forms_;
  std::vector<std::pair<TCursor, std::string>> cursors_;
};

TApplication* Application();
TScreen* Screen();
TCustomForm* GetParentForm(const TControl* control);

struct TSetScreenCursor {
  TCursor cursor;
  void operator()() const { Screen()->SetCursor(cursor); }
};

// The screen's cursor `shown` (the hourglass unless told) for the scope, and
// at its end `after`, or the cursor shown before when none is given.
class TScreenCursor : public TCleanup<TSetScreenCursor> {
 public:
  explicit TScreenCursor(TCursor shown = crHourGlass) : TScreenCursor(shown, Screen()->Cursor()) {}
  TScreenCursor(TCursor shown, TCursor after) : TCleanup(Show(shown, after)) {}

 private:
  static TSetScreenCursor Show(TCursor shown, TCursor after) {
    Screen()->SetCursor(shown);
    return {after};
  }
};
