// The library's rich-text edit: the platform rich edit with the content kept
// across window re-creation, content transfer between controls and BLOB
// fields, character and paragraph formatting by call, find and replace
// through the find dialogs, a pop-up menu of editing, formatting and search
// commands, measures in inches or centimetres, and detected web links opened
// through the desktop.
//
// Execute opens the editor window, the paragraph and tab commands their
// dialogs, Insert Object its dialog, all through the edit's dialog service
// (vcrichservice.h: by default the library's vcricheditform.h,
// vcrichdialogs.h and vcrichole.h); Print prints with the margins of
// PrintMargins.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/base/vctypes.h"
#include "platform/db/db.h"
#include "gui/buttons.h"
#include "gui/dialogs.h"
#include "gui/menus.h"
#include "gui/richedit.h"

class TvcCustomRichEdit;
class IvcRichEditDialogs;

// Content that reads neither as rich text nor as text.
VELMORA_DECLARE_EXCEPTION(EOutOfResources, Exception);
// An object in the text that cannot be inserted, written or opened, or a
// verb the selected object does not have.
VELMORA_DECLARE_EXCEPTION(EvcRichObject, Exception);

enum TvcRichEditOleOption { reoAdjustPopupMenu, reoDisableOLE };
using TvcRichEditOleOptions = TEnumSet<TvcRichEditOleOption>;

enum TvcRichEditPopupOption {
  rpoPopupEdit, rpoPopupCut, rpoPopupCopy, rpoPopupPaste, rpoPopupBold, rpoPopupItalic, rpoPopupUnderline,
  rpoPopupFont, rpoPopupBullet, rpoPopupParagraph, rpoPopupTabs, rpoPopupFind, rpoPopupReplace,
  rpoPopupInsertObject
};
using TvcRichEditPopupOptions = TEnumSet<TvcRichEditPopupOption>;

enum TvcRichEditorOption {
  reoShowLoad, reoShowSaveAs, reoShowSaveExit, reoShowPrint, reoShowPageSetup, reoShowFormatBar, reoShowToolBar,
  reoShowStatusBar, reoShowHints, reoShowRuler, reoShowInsertObject, reoCloseOnEscape, reoFlatButtons
};
using TvcRichEditorOptions = TEnumSet<TvcRichEditorOption>;

enum TvcMeasurementUnits { muInches, muCentimeters };
enum TvcRichEditWidth { rewWindowSize, rewPrinterSize };

enum TvcRichEditParaOption {
  rpoAlignment, rpoBullet, rpoLeftIndent, rpoRightIndent, rpoFirstLineIndent, rpoTabs, rpoSpaceBefore,
  rpoSpaceAfter, rpoLineSpacing
};
using TvcRichEditParaOptions = TEnumSet<TvcRichEditParaOption>;

// Print margins in the control's measurement units.
class TvcPrintMargins : public TPersistent {
  VELMORA_CLASS(TvcPrintMargins, TPersistent)
 public:
  double Left = 1.0;
  double Top = 1.0;
  double Right = 1.0;
  double Bottom = 1.0;
  void Assign(TPersistent* Source) override;
};

// Every copy of rich content goes through one of these. It grows in steps of
// 128 KB; a growth that cannot be had raises EStreamError "Out of memory
// while expanding memory stream".
class TvcRichMemoryStream : public TMemoryStream {
  VELMORA_CLASS(TvcRichMemoryStream, TMemoryStream)
 public:
  static constexpr Int64 kGrowStep = 0x20000;
  Int64 Write(const void* buffer, Int64 count) override;
  void SetSize(Int64 size) override;
  Int64 Capacity() const { return capacity_; }

 private:
  void Expand(Int64 needed);
  Int64 capacity_ = 0;
};

using TvcURLOpenEvent = TEvent<void(TvcCustomRichEdit* Sender, const std::string& URLLink, bool& UseDefault)>;
using TvcOnRichEditDlgEvent = TEvent<void(TForm* Form)>;


// The object behind the library rich edit's Lines: the platform's lines of
// the control (ILines), assigned and added to without the control's change
// and selection events, held from painting while updating.
class TvcRichEditStrings : public TStrings {
  VELMORA_CLASS(TvcRichEditStrings, TStrings)
 public:
  explicit TvcRichEditStrings(TvcCustomRichEdit* Owner) : owner_(Owner) {}

  int Count() const override;
  std::string Get(int Index) const override;
  void Put(int Index, const std::string& S) override;
  // Before line Index, or after the last line when Index is the count; a
  // negative Index does nothing.
  void Insert(int Index, const std::string& S) override;
  void Delete(int Index) override;
  void Clear() override;
  // The control reports no change (no OnChange, no edit of its field).
  void SetText(const std::string& Text) override;
  // The control reports no selection change.
  void AddStrings(const TStrings& Strings) override;
  void LoadFromFile(const std::string& FileName) override;
  void SaveToFile(const std::string& FileName) const override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;

 protected:
  // Painting stops while updating; at the end the control is repainted and
  // told its text changed (CM_TEXTCHANGED), once.
  void SetUpdateState(bool Updating) override;

 private:
  TRichEditStrings* Platform() const;
  TvcCustomRichEdit* owner_;
};

class TvcCustomRichEdit : public TCustomRichEdit {
  VELMORA_CLASS(TvcCustomRichEdit, TCustomRichEdit)
 public:
  explicit TvcCustomRichEdit(TComponent* AOwner = nullptr);
  ~TvcCustomRichEdit() override;

  // The library's lines (TvcRichEditStrings); ILines the platform's own.
  TStrings* Lines() override { return &lines_; }
  TRichEditStrings* ILines() { return static_cast<TRichEditStrings*>(TCustomRichEdit::Lines()); }

  // ---- properties ----
  bool AutoURLDetect() const { return TCustomRichEdit::AutoURLDetect(); }
  void SetAutoURLDetect(bool Value);
  TvcRichEditOleOptions OleOptions() const { return ole_options_; }
  // A change re-creates the window (the content stays).
  void SetOleOptions(TvcRichEditOleOptions Value);
  TvcRichEditPopupOptions PopupOptions() const { return popup_options_; }
  void SetPopupOptions(TvcRichEditPopupOptions Value) { popup_options_ = Value; }
  TvcRichEditorOptions EditorOptions() const { return editor_options_; }
  void SetEditorOptions(TvcRichEditorOptions Value) { editor_options_ = Value; }
  const std::string& EditorCaption() const { return editor_caption_; }
  void SetEditorCaption(const std::string& Value) { editor_caption_ = Value; }
  TvcFormPosition* EditorPosition() { return &editor_position_; }
  TvcMeasurementUnits MeasurementUnits() const { return units_; }
  void SetMeasurementUnits(TvcMeasurementUnits Value) { units_ = Value; }
  TvcPrintMargins* PrintMargins() { return &print_margins_; }
  TvcRichEditWidth EditWidth() const { return edit_width_; }
  // Printer size: lines wrap where the printed page wraps them.
  void SetEditWidth(TvcRichEditWidth Value);
  const std::string& PrintJobName() const { return print_job_name_; }
  void SetPrintJobName(const std::string& Value) { print_job_name_ = Value; }
  TSpeedButton* UserSpeedButton1() const { return user_button_[0]; }
  void SetUserSpeedButton1(TSpeedButton* Value);
  TSpeedButton* UserSpeedButton2() const { return user_button_[1]; }
  void SetUserSpeedButton2(TSpeedButton* Value);
  // The print page-size value handed to the printer's set-up.
  Integer PrintPageSize() const { return print_page_size_; }
  // In printer-size mode the printer takes the sheet size at once.
  void SetPrintPageSize(Integer Value);
  // The printed line width in twips: the sheet less the side margins.
  Integer PrintLineWidth() const;
  // Applies the wrap width of EditWidth (after margins or sheet changed).
  void SetEditRect();

  TvcURLOpenEvent OnURLOpen;
  TvcOnRichEditDlgEvent OnInitDialog;
  TvcOnRichEditDlgEvent OnCloseDialog;
  TvcOnRichEditDlgEvent OnCreateDialog;

  // ---- what the data-aware control overrides ----
  virtual bool GetReadOnly() const { return ReadOnly(); }
  virtual void BeginEditing() {}
  virtual void UpdateField() {}
  virtual bool IsMemoLoaded() const { return true; }
  virtual TField* GetField() const { return nullptr; }

  // ---- content transfer ----
  void CopyRichEditTo(TCustomRichEdit* Dest);
  void CopyRichEditFromBlob(TField* Field);
  void CopyRichEdittoBlob(TField* Field);
  // The other control's content goes after the end of this one's text.
  void AppendRichEditFrom(TCustomRichEdit* Other);
  // Loads the stream as RTF (as text in plain-text mode), or only its first
  // paragraph, replacing the text or (Selection) the selection. Bare CR and
  // LF line ends become CR LF. RTF that does not read is loaded as text;
  // when that fails too, EOutOfResources.
  virtual void LoadPacketsFromStream(TStream& Stream, bool FirstPacketOnly, bool Selection);

  // ---- formatting ----
  void SetRichEditFontAttributes(const std::string& Name, Integer Size, TFontStyles Style, TColor Color);
  // Alignment is the paragraph dialog's label: its "left" label gives left,
  // its "right" label right, anything else centre. At most 32 tabs.
  void SetParaFormat(TvcRichEditParaOptions Options, const std::string& Alignment, bool Bullet, Integer LeftIndent,
                     Integer RightIndent, Integer FirstIndent, int TabCount, const Integer* Tabs,
                     Integer SpaceBefore, Integer SpaceAfter, Integer LineSpacing, Byte LineSpacingRule);
  using TCustomRichEdit::SetParaFormat;
  void GetParaFormat(TParaFormat& Format) const;
  using TCustomRichEdit::GetParaFormat;
  // Offset, right indent and start indent of the current paragraph (0 without a window).
  void GetParaIndent(Integer& Left, Integer& Right, Integer& First) const;
  void SetBold(bool On);
  void SetItalic(bool On);
  void SetUnderline(bool On);
  void SetBullet(bool On);

  bool CanPaste() const;
  bool CanCut() const { return SelLength() > 0; }
  bool CanFindNext() const { return !last_search_.empty(); }

  // ---- measures ----
  std::string FormatUnitStr(double Value) const;
  // Rounded to 1/Denominator of the unit (0: 1/8 inch, 1/20 centimetre).
  std::string RoundedFormatUnitStr(double Value, int Denominator) const;
  // "1.5''", "1.5 cm", "1.5": twips in the current unit; EConvertError for no number.
  Integer UnitStrToTwips(const std::string& Text) const;
  Integer UnitsToTwips(double Value) const;
  double TwipsToUnits(Integer Twips) const;

  // ---- commands ----
  virtual void DoURLOpen(const std::string& URL, bool& UseDefault);
  virtual void InsertObjectDialog();
  // A drop links with Ctrl+Shift, copies with Ctrl and moves otherwise,
  // when the source allows it; asked for a drag (Drag true) it changes nothing.
  void GetDragDropEffect(bool Drag, TShiftState KeyState, Integer& Effect) override;
  virtual void Execute();
  virtual void ExecuteFindDialog();
  virtual void ExecuteReplaceDialog();
  virtual void ExecuteFontDialog();
  virtual void ExecuteParagraphDialog();
  virtual void ExecuteTabDialog();
  virtual void FindNextMatch();
  virtual void FindReplace();
  virtual void DoInitDialog(TForm* Form);
  virtual void DoCloseDialog(TForm* Form);
  virtual void DoCreateDialog(TForm* Form);
  // The windows the commands open (never null): the library's own unless
  // set otherwise; the edit does not own them.
  IvcRichEditDialogs& Dialogs() const { return *dialogs_; }
  void SetDialogs(IvcRichEditDialogs& Value) { dialogs_ = &Value; }
  // Prints with the margins measured from the sheet's edge (no closer to it
  // than the printer can print).
  void Print(const std::string& Caption) override;
  // The text's rectangle on the printer's printable area, in twips.
  TRect PrintRect() const;

  // Editing commands that start editing first (the pop-up's and the editor's).
  void CutCommand();
  void CopyCommand();
  void PasteCommand();

  // ---- parts, for the editor window and tests ----
  TFindDialog* FindDialog() const { return find_dialog_; }
  TReplaceDialog* ReplaceDialog() const { return replace_dialog_; }
  TFontDialog* FontDialog() const { return font_dialog_; }
  TPopupMenu* RichPopupMenu() const { return popup_; }
  const std::string& LastSearch() const { return last_search_; }
  // The pop-up's items, by option; the separators by number (0 to 4).
  TMenuItem* PopupItem(TvcRichEditPopupOption Option) const { return items_[Option]; }
  TMenuItem* PopupSeparator(int Index) const { return separators_[Index]; }
  // The item of the selected object ("<type> &Object", its verbs below), or null.
  TMenuItem* ObjectMenuItem() const { return object_items_.size() == 2 ? object_items_[1] : nullptr; }
  // The selected object's verbs as the pop-up last listed them: "name=number".
  const TStringList& Verbs() const { return verbs_; }
  // Runs the listed verb of that number on the selected object; "Invalid
  // Verb" for a number the object does not have.
  void DoVerb(Integer Verb);
  // Sets the captions from the international object.
  void SetPopupCaptions();
  // The text control of the editor window while it is open on this control.
  TvcCustomRichEdit* EditorControl() const { return editor_control_; }
  void SetEditorControl(TvcCustomRichEdit* Control) { editor_control_ = Control; }

  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 protected:
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Loading flag: content arriving by program is no user change.
  bool Loading() const { return loading_ > 0; }
  struct TLoadingScope : TRestore<int> {
    explicit TLoadingScope(TvcCustomRichEdit* e) : TRestore(e->loading_, e->loading_ + 1) {}
  };

 private:
  void CreatePopup();
  void PopupMenuPopup();
  void FindReplaceDlg(TFindDialog* Dialog, bool ReplaceMode, const std::string& ReplaceText);
  void OpenFindDialog(TFindDialog* Dialog);
  void Link(Cardinal Msg, Integer Start, Integer End);

  TvcRichEditOleOptions ole_options_ = {reoAdjustPopupMenu};
  TvcRichEditPopupOptions popup_options_;
  TvcRichEditorOptions editor_options_;
  std::string editor_caption_ = "Edit Rich Text";
  TvcFormPosition editor_position_;
  TvcMeasurementUnits units_ = muInches;
  TvcPrintMargins print_margins_;
  TvcRichEditWidth edit_width_ = rewWindowSize;
  std::string print_job_name_;
  TSpeedButton* user_button_[2] = {};
  Integer print_page_size_ = 1;
  int loading_ = 0;

  // find state
  std::string last_search_;
  Integer search_start_ = 0;
  bool wrapped_ = false;
  bool saved_hide_selection_ = true;

  TFindDialog* find_dialog_ = nullptr;
  TReplaceDialog* replace_dialog_ = nullptr;
  TFontDialog* font_dialog_ = nullptr;
  TPopupMenu* popup_ = nullptr;
  TStringList verbs_;
  IvcRichEditDialogs* dialogs_;
  TMenuItem* items_[rpoPopupInsertObject + 1] = {};
  TMenuItem* separators_[5] = {};
  std::vector<TMenuItem*> object_items_;  // added for the selected object

  bool link_down_ = false;
  std::string link_url_;
  bool in_mouse_up_ = false;
  TvcCustomRichEdit* editor_control_ = nullptr;
  TvcRichEditStrings lines_{this};
};
