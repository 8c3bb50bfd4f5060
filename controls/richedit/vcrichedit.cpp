/*
 * Drives a rich text control: loading and saving its content, formatting the selection, unit
 * conversion, printing, find and replace, and the pop-up menu. Content passes between fields,
 * streams and other controls as bytes through TvcRichMemoryStream, and LoadPacketsFromStream falls
 * back to plain text when the bytes are not RTF. Menu items lead to the same command methods a
 * caller can use, and those that change content call BeginEditing before touching the text. The
 * search methods share last_search_, search_start_ and wrapped_, which must be set before
 * FindReplaceDlg runs. Wrap width and print rectangle both come from print_margins_ and the
 * current printer, so lines on screen match the paper in printer-width mode.
 */
#include "controls/richedit/vcrichedit.h"

#include <algorithm>
#include <cmath>

#include "controls/base/vcintl.h"
#include "controls/richedit/vcrichservice.h"
#include "gui/printers.h"
#include "gui/forms.h"
#include "gui/liveness.h"
#include "gui/shell.h"
#include "platform/rtf/reader.h"
#include "platform/rtf/writer.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/scope.h"


namespace {

// Centimetres per inch.
constexpr double kCmPerInch = 2.54;

// Bare CR and bare LF become CR LF.
std::string CrLfLineEnds(const std::string& bytes) {
  // For example "a\rb\nc\r\nd" becomes four lines, each break written as CR LF. The reserve leaves
  // a sixteenth spare for the added bytes; text with more breaks than that just makes the string
  // grow.
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\r') {
      out += "\r\n";
      // The LF of a CR LF pair is skipped here, otherwise the pair would come out as two line
      // breaks.
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Copies the four margins when Source is another TvcPrintMargins. A null Source fails the cast as
// well, so it goes to the base class like a source of a foreign type.
void TvcPrintMargins::Assign(TPersistent* Source) {
  if (auto* m = dynamic_cast<TvcPrintMargins*>(Source)) {
    Left = m->Left;
    Top = m->Top;
    Right = m->Right;
    Bottom = m->Bottom;
    return;
  }
  TPersistent::Assign(Source);
}

// ---- TvcRichEditStrings ----

TRichEditStrings* TvcRichEditStrings::Platform() const { return owner_->ILines(); }
// This list holds no lines of its own: reads and writes go straight to the strings object the
// control returns from ILines, so there is no second copy to keep in step.
int TvcRichEditStrings::Count() const { return Platform()->Count(); }
std::string TvcRichEditStrings::Get(int Index) const { return Platform()->Get(Index); }
void TvcRichEditStrings::Put(int Index, const std::string& S) { Platform()->Put(Index, S); }
void TvcRichEditStrings::Delete(int Index) { Platform()->Delete(Index); }
// Clearing goes through the control itself and not the platform list, unlike the neighbouring
// calls.
void TvcRichEditStrings::Clear() { owner_->Clear(); }
void TvcRichEditStrings::LoadFromFile(const std::string& FileName) { Platform()->LoadFromFile(FileName); }
void TvcRichEditStrings::SaveToFile(const std::string& FileName) const { Platform()->SaveToFile(FileName); }
void TvcRichEditStrings::LoadFromStream(TStream& Stream) { Platform()->LoadFromStream(Stream); }
void TvcRichEditStrings::SaveToStream(TStream& Stream) const { Platform()->SaveToStream(Stream); }

void TvcRichEditStrings::Insert(int Index, const std::string& S) {
  // A negative index is dropped without an error; other indexes are passed on for the platform
  // list to judge.
  if (Index < 0) return;
  Platform()->Insert(Index, S);
}

void TvcRichEditStrings::SetText(const std::string& Text) {
  const Cardinal mask = owner_->EventMask();
  // With ENM_CHANGE masked out, replacing the text sends no change notifications. The old mask is
  // kept whole and put back afterwards, so a caller that already had the bit off finds it off
  // again.
  owner_->SetEventMask(mask & ~static_cast<Cardinal>(ENM_CHANGE));
  TCleanup restore([&] { owner_->SetEventMask(mask); });
  TStrings::SetText(Text);
  restore.Close();
}

void TvcRichEditStrings::AddStrings(const TStrings& Strings) {
  // Adding lines moves the selection, so the user's handler is taken out while they go in. The
  // cleanup object puts it back even if AddStrings throws.
  TNotifyEvent saved = owner_->OnSelectionChange;
  owner_->OnSelectionChange = nullptr;
  TCleanup restore([&] { owner_->OnSelectionChange = saved; });
  TStrings::AddStrings(Strings);
  restore.Close();
}

void TvcRichEditStrings::SetUpdateState(bool Updating) {
  // WM_SETREDRAW with 0 stops painting during a batch of updates and 1 turns it on again. Without
  // a window there is nothing to send it to, and asking for one would create it.
  if (owner_->HandleAllocated()) owner_->Perform(WM_SETREDRAW, Updating ? 0 : 1, 0);
  if (!Updating) {
    // Whatever changed while redraw was off has not been painted, so the control is refreshed once
    // at the end. CM_TEXTCHANGED then reports the whole batch as one change.
    owner_->Refresh();
    owner_->Perform(CM_TEXTCHANGED, 0, 0);
  }
}

// ---- construction ---------------------------------------------------------------------------------

TvcCustomRichEdit::TvcCustomRichEdit(TComponent* AOwner)
    : TCustomRichEdit(AOwner), dialogs_(&vcStandardRichEditDialogs()) {
  // Bold, Italic and Underline are left out of the default set: their menu items exist but
  // PopupMenuPopup hides them until the options are added.
  popup_options_ = {rpoPopupEdit, rpoPopupCut, rpoPopupCopy, rpoPopupPaste, rpoPopupFont, rpoPopupBullet,
                    rpoPopupParagraph, rpoPopupTabs, rpoPopupFind, rpoPopupReplace, rpoPopupInsertObject};
  editor_options_ = {reoShowSaveExit, reoShowPrint, reoShowPageSetup, reoShowFormatBar, reoShowToolBar,
                     reoShowStatusBar, reoShowHints, reoShowRuler, reoShowInsertObject, reoCloseOnEscape,
                     reoFlatButtons};
  SetScrollBars(ssNone);
  print_job_name_ = Application()->Title();

  // The dialogs are owned by the control. If one is freed early, Notification nulls its pointer,
  // which is why the commands test for null before using them.
  find_dialog_ = new TFindDialog(this);
  find_dialog_->Options = {frHideUpDown, frReplace, frReplaceAll};
  replace_dialog_ = new TReplaceDialog(this);
  replace_dialog_->Options = {frHideUpDown};
  // Both dialogs get the same handlers. The loop variable d is captured by value, so each handler
  // keeps its own dialog.
  for (TFindDialog* d : {static_cast<TFindDialog*>(find_dialog_), static_cast<TFindDialog*>(replace_dialog_)}) {
    d->OnFind = [this, d](TObject*) {
      // FindReplaceDlg searches for last_search_ and does not read the dialog's text, so it has to
      // be stored first.
      last_search_ = d->FindText;
      FindReplaceDlg(d, false, "");
    };
    // Undoes what OpenFindDialog did to HideSelection when the dialog came up.
    d->OnClose = [this](TObject*) { SetHideSelection(saved_hide_selection_); };
  }
  replace_dialog_->OnReplace = [this](TObject*) {
    last_search_ = replace_dialog_->FindText;
    FindReplace();
  };
  font_dialog_ = new TFontDialog(this);
  font_dialog_->Device = fdBoth;
  font_dialog_->MinFontSize = 0;
  font_dialog_->MaxFontSize = 0;
  CreatePopup();

  // The control listens to its own link event. The handler passes the press and release messages
  // on to Link, which decides whether a link was clicked.
  OnLink = [this](TObject*, Cardinal Msg, Integer Start, Integer End) { Link(Msg, Start, End); };
}

TvcCustomRichEdit::~TvcCustomRichEdit() {
  // The handler captures this, so it is dropped before the base class is torn down and could still
  // raise the event.
  OnLink = nullptr;
  for (TSpeedButton*& b : user_button_) {
    // Withdraws the request made in the setters, so a button that outlives the control does not
    // notify a dead object.
    if (b) RemoveFreeNotification(b);
    b = nullptr;
  }
}

// The numbers of a packaged file's verbs: its primary verb opens it.
constexpr Integer kVerbOpen = 0;
// Both verb numbers are written as text into verbs_ when the menu opens, and DoVerb looks them up
// there before acting.
constexpr Integer kVerbSaveAs = 1;

void TvcCustomRichEdit::Loaded() {
  TCustomRichEdit::Loaded();
  // The constructor has already set captions once; they are fetched again here, after the stored
  // properties have been read.
  SetPopupCaptions();
}

void TvcCustomRichEdit::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomRichEdit::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  for (TSpeedButton*& b : user_button_)
    if (AComponent == b) b = nullptr;
  // The menu items are created with popup_ as their owner and go away with it, so the pointers in
  // items_ and separators_ must be cleared together with popup_.
  if (AComponent == popup_) {
    popup_ = nullptr;
    std::fill(std::begin(items_), std::end(items_), nullptr);
    std::fill(std::begin(separators_), std::end(separators_), nullptr);
  }
  if (AComponent == find_dialog_) find_dialog_ = nullptr;
  if (AComponent == replace_dialog_) replace_dialog_ = nullptr;
  if (AComponent == font_dialog_) font_dialog_ = nullptr;
}

// The free notification lets Notification empty the slot when the button is destroyed elsewhere.
// The old button is released before the new one is registered, so setting the same button again
// leaves it registered. Null empties the slot.
void TvcCustomRichEdit::SetUserSpeedButton1(TSpeedButton* Value) {
  if (user_button_[0]) RemoveFreeNotification(user_button_[0]);
  user_button_[0] = Value;
  if (Value) FreeNotification(Value);
}

void TvcCustomRichEdit::SetUserSpeedButton2(TSpeedButton* Value) {
  if (user_button_[1]) RemoveFreeNotification(user_button_[1]);
  user_button_[1] = Value;
  if (Value) FreeNotification(Value);
}

void TvcCustomRichEdit::SetAutoURLDetect(bool Value) {
  TCustomRichEdit::SetAutoURLDetect(Value);
  // Link needs ENM_LINK in the event mask, since without it the window reports no clicks on links.
  // The other bits of the mask are kept.
  SetEventMask(Value ? EventMask() | ENM_LINK : EventMask() & ~Cardinal{ENM_LINK});
}

void TvcCustomRichEdit::SetOleOptions(TvcRichEditOleOptions Value) {
  // Returning early on an equal value avoids rebuilding the window for nothing. Without a window
  // the options are only stored.
  if (Value == ole_options_) return;
  ole_options_ = Value;
  if (HandleAllocated()) RecreateWnd();
}

// ---- content transfer -----------------------------------------------------------------------------

void TvcCustomRichEdit::CopyRichEditFromBlob(TField* Field) {
  if (!Field) return;
  TvcRichMemoryStream stream;
  // A blob field gives its raw bytes; any other field type is read as a string, so RTF kept in an
  // ordinary text field loads too.
  if (auto* blob = dynamic_cast<TBlobField*>(Field)) blob->SaveToStream(&stream);
  else stream.WriteString(Field->AsString());
  // Writing left the position at the end; without the rewind the load would find nothing to read.
  stream.SetPosition(0);
  TLoadingScope loading(this);
  Lines()->Clear();
  ILines()->LoadFromStream(stream);
}

void TvcCustomRichEdit::CopyRichEdittoBlob(TField* Field) {
  if (!Field) return;
  TScreenCursor hourglass;
  TvcRichMemoryStream stream;
  ILines()->SaveToStream(stream);
  // Rewound so that both branches read from the first byte; ReadString would otherwise start at
  // the end.
  stream.SetPosition(0);
  if (auto* blob = dynamic_cast<TBlobField*>(Field)) blob->LoadFromStream(&stream);
  else Field->SetAsString(stream.ReadString(stream.Size()));
}

void TvcCustomRichEdit::CopyRichEditTo(TCustomRichEdit* Dest) {
  if (!Dest) return;
  TScreenCursor hourglass;
  TLoadingScope loading(this);
  // While a data-bound memo has not been loaded, the control's own lines do not yet hold the
  // field's content, so saving them would copy the wrong text.
  if (TField* f = GetField(); f && !IsMemoLoaded()) {
    // The content is still the field's: take it from there.
    if (auto* vc = dynamic_cast<TvcCustomRichEdit*>(Dest)) {
      vc->CopyRichEditFromBlob(f);
      return;
    }
    // A plain TCustomRichEdit is not given the field directly. This control loads the field first
    // and then hands its content over by stream, as in the ordinary case.
    CopyRichEditFromBlob(f);
  }
  TvcRichMemoryStream stream;
  ILines()->SaveToStream(stream);
  stream.SetPosition(0);
  Dest->Lines()->LoadFromStream(stream);
}

void TvcCustomRichEdit::AppendRichEditFrom(TCustomRichEdit* Other) {
  if (!Other) return;
  // Puts the source in rich mode so that its lines are saved with formatting. The source stays in
  // that mode afterwards.
  Other->SetPlainText(false);
  TvcRichMemoryStream stream;
  Other->Lines()->SaveToStream(stream);
  stream.SetPosition(0);
  Integer end = GetTextLen();
  // An empty selection at the end makes the load below, which goes into the selection, append and
  // not overwrite selected text.
  SetSel(end, end);
  LoadPacketsFromStream(stream, false, true);
}

// Reads from the stream's current position to its end. With Selection set, the text goes into the
// selection. FirstPacketOnly keeps just the first paragraph of RTF, or the first line of plain
// text: "one\rtwo" becomes "one\r\ntwo" and is then cut to "one".
void TvcCustomRichEdit::LoadPacketsFromStream(TStream& Stream, bool FirstPacketOnly, bool Selection) {
  std::string bytes = Stream.ReadString(Stream.Size() - Stream.Position());
  TLoadingScope loading(this);
  auto as_text = [&] {
    // Line ends are made whole over the whole text at once, so a CR LF
    // split between two reads keeps its one line break.
    std::string text = CrLfLineEnds(TextFileBytesToAnsi(bytes));
    if (FirstPacketOnly) {
      size_t eol = text.find("\r\n");
      if (eol != std::string::npos) text.resize(eol);
    }
    StreamIn(text, sfText, Selection);
  };
  // In plain-text mode the bytes are not tried as RTF, so RTF codes load as visible text. Errors
  // leave here unchanged, not turned into EOutOfResources as at the end.
  if (PlainText()) {
    as_text();
    return;
  }
  try {
    if (FirstPacketOnly) {
      rtf::Document doc = rtf::ReadRtf(bytes);
      // The document is parsed, cut to one paragraph and written out again, since cutting the raw
      // bytes would break the RTF groups.
      if (doc.paragraphs.size() > 1) doc.paragraphs.resize(1);
      StreamIn(rtf::WriteRtf(doc), sfRtf, Selection);
    } else {
      StreamIn(bytes, sfRtf, Selection);
    }
    // Only ERtfError leads on to the plain-text attempt below; other exceptions from the RTF path
    // go to the caller.
    return;
  } catch (const ERtfError&) {
    // Not rich text: read it as the text it is.
  }
  try {
    as_text();
  } catch (const Exception&) {
    throw EOutOfResources("Failed to Load Stream");
  }
}

// ---- formatting -----------------------------------------------------------------------------------

void TvcCustomRichEdit::SetRichEditFontAttributes(const std::string& Name, Integer Size, TFontStyles Style,
                                                  TColor Color) {
  TCharFormat f;
  // All four styles are in the mask, so a style absent from Style is switched off and not left as
  // it was.
  f.mask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_CHARSET;
  // A Windows face name holds at most 31 characters and a terminator.
  f.face = Name.substr(0, 31);
  f.charset = GetCharSetOfFontName(Name);
  f.color = Color;
  if (Style.Contains(fsBold)) f.effects |= CFE_BOLD;
  if (Style.Contains(fsItalic)) f.effects |= CFE_ITALIC;
  if (Style.Contains(fsUnderline)) f.effects |= CFE_UNDERLINE;
  if (Style.Contains(fsStrikeOut)) f.effects |= CFE_STRIKEOUT;
  // Character heights are in twips, 20 to the point: size 12 gives 240.
  f.height = Size * 20;
  SetCharFormat(f, true);
}

void TvcCustomRichEdit::SetParaFormat(TvcRichEditParaOptions Options, const std::string& Alignment, bool Bullet,
                                      Integer LeftIndent, Integer RightIndent, Integer FirstIndent, int TabCount,
                                      const Integer* Tabs, Integer SpaceBefore, Integer SpaceAfter,
                                      Integer LineSpacing, Byte LineSpacingRule) {
  // Each option sets its mask bit together with its value. Arguments whose option is absent are
  // ignored, so callers may pass 0 or an empty string for them and the paragraph keeps its
  // setting.
  TParaFormat f;
  if (Options.Contains(rpoAlignment)) {
    f.mask |= PFM_ALIGNMENT;
    TvcRichEditParagraphDlg* labels = vcIntl()->RichEdit()->ParagraphDialog();
    // Alignment is compared with the translated labels of the paragraph dialog, so callers must
    // pass one of those labels. Any text that matches neither left nor right gives centre.
    f.alignment = Alignment == labels->AlignLeft() ? PFA_LEFT : Alignment == labels->AlignRight() ? PFA_RIGHT
                                                                                                    : PFA_CENTER;
  }
  if (Options.Contains(rpoBullet)) {
    f.mask |= PFM_NUMBERING;
    f.numbering = Bullet ? PFN_BULLET : 0;
  }
  if (Options.Contains(rpoLeftIndent)) {
    f.mask |= PFM_OFFSET;
    f.offset = LeftIndent;
  }
  if (Options.Contains(rpoRightIndent)) {
    f.mask |= PFM_RIGHTINDENT;
    f.right_indent = RightIndent;
  }
  if (Options.Contains(rpoFirstLineIndent)) {
    f.mask |= PFM_STARTINDENT;
    f.start_indent = FirstIndent;
  }
  if (Options.Contains(rpoTabs)) {
    f.mask |= PFM_TABSTOPS;
    // The count is held between 0 and MAX_TAB_STOPS, so a negative one copies nothing and surplus
    // stops are dropped. With Tabs null the copy is skipped, but the mask bit stays set.
    int n = std::clamp(TabCount, 0, MAX_TAB_STOPS);
    if (Tabs) f.tabs.assign(Tabs, Tabs + n);
  }
  if (Options.Contains(rpoSpaceBefore)) {
    f.mask |= PFM_SPACEBEFORE;
    f.space_before = SpaceBefore;
  }
  if (Options.Contains(rpoSpaceAfter)) {
    f.mask |= PFM_SPACEAFTER;
    f.space_after = SpaceAfter;
  }
  if (Options.Contains(rpoLineSpacing)) {
    f.mask |= PFM_LINESPACING;
    f.line_spacing = LineSpacing;
    f.line_spacing_rule = LineSpacingRule;
  }
  TCustomRichEdit::SetParaFormat(f);
}

void TvcCustomRichEdit::GetParaFormat(TParaFormat& Format) const { Format = TCustomRichEdit::GetParaFormat(); }

void TvcCustomRichEdit::GetParaIndent(Integer& Left, Integer& Right, Integer& First) const {
  TParaFormat f = TCustomRichEdit::GetParaFormat();
  Left = f.offset;
  Right = f.right_indent;
  First = f.start_indent;
}

namespace {
void SetStyle(TvcCustomRichEdit* e, TFontStyle s, bool on) {
  // Starts from the current style set and changes one member, so turning on bold keeps an italic
  // selection italic.
  TFontStyles st = e->SelAttributes()->Style();
  if (on) st.Include(s);
  else st.Exclude(s);
  e->SelAttributes()->SetStyle(st);
}
}  // namespace

void TvcCustomRichEdit::SetBold(bool On) {
  // BeginEditing comes before the change here and in the commands below, so that the edit state is
  // settled before the text is touched.
  BeginEditing();
  SetStyle(this, fsBold, On);
}
void TvcCustomRichEdit::SetItalic(bool On) {
  BeginEditing();
  SetStyle(this, fsItalic, On);
}
void TvcCustomRichEdit::SetUnderline(bool On) {
  BeginEditing();
  SetStyle(this, fsUnderline, On);
}

void TvcCustomRichEdit::SetBullet(bool On) {
  BeginEditing();
  // Turning bullets on also sets a left indent of 720 twips, half an inch. Turning them off
  // removes only the numbering, and the indent stays.
  if (On) SetParaFormat({rpoBullet, rpoLeftIndent}, "", true, 720, 0, 0, 0, nullptr, 0, 0, 0, 0);
  else Paragraph()->SetNumbering(nsNone);
}

bool TvcCustomRichEdit::CanPaste() const { return TCustomRichEdit::CanPaste(); }

// ---- measures -------------------------------------------------------------------------------------

std::string TvcCustomRichEdit::FormatUnitStr(double Value) const {
  // The unit suffix follows units_, and UnitStrToTwips strips it again.
  return FloatToStr(Value) + (units_ == muInches ? "''" : " cm");
}

// Snaps Value to steps of 1/Denominator, by default eighths of an inch or twentieths of a
// centimetre. The nudge is two thirds of a step and the rest is cut off: 2.54 cm becomes 2.573, so
// 2573 thousandths, less 23, gives "2.55 cm". Negative values mirror this, as the remainder keeps
// the sign. Denominator must not exceed 1000, because the step is a whole number of thousandths.
std::string TvcCustomRichEdit::RoundedFormatUnitStr(double Value, int Denominator) const {
  if (Denominator <= 0) Denominator = units_ == muInches ? 8 : 20;
  double nudge = 1.0 / (Denominator * 1.5);
  Value += Value < 0 ? -nudge : nudge;
  Int64 thousandths = Round(Value * 1000);
  Int64 step = 1000 / Denominator;
  thousandths -= thousandths % step;
  return FormatUnitStr(static_cast<double>(thousandths) / 1000.0);
}

Integer TvcCustomRichEdit::UnitStrToTwips(const std::string& Text) const {
  std::string s = Text;
  while (!s.empty() && std::string(" '\"CMcm").find(s.back()) != std::string::npos) s.pop_back();
  // The suffix is only stripped, not read: the number is taken in the control's unit whatever
  // follows it. In inches "1.5''" gives 2160; in centimetres "2.54 cm" gives 1440.
  return UnitsToTwips(StrToFloat(Trim(s)));
}

Integer TvcCustomRichEdit::UnitsToTwips(double Value) const {
  double twips = Value * 1440.0;
  if (units_ == muCentimeters) twips /= kCmPerInch;
  return static_cast<Integer>(Round(twips));
}

double TvcCustomRichEdit::TwipsToUnits(Integer Twips) const {
  double v = Twips / 1440.0;
  if (units_ == muCentimeters) v *= kCmPerInch;
  return static_cast<double>(Round(v * 100)) / 100.0;
}

// ---- commands -------------------------------------------------------------------------------------

void TvcCustomRichEdit::GetDragDropEffect(bool Drag, TShiftState KeyState, Integer& Effect) {
  // Only the drop side picks an effect; while Drag is set, Effect stays as it came in.
  if (Drag) return;
  const bool ctrl = KeyState.Contains(ssCtrl);
  const Integer wanted = ctrl && KeyState.Contains(ssShift) ? DROPEFFECT_LINK : ctrl ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
  // Effect arrives as the set of effects on offer. The wanted one is chosen only if it is among
  // them: with copy and move offered, Ctrl gives copy, while Ctrl+Shift wants a link and leaves
  // Effect unchanged.
  if (Effect & wanted) Effect = wanted;
}

void TvcCustomRichEdit::DoURLOpen(const std::string& URL, bool& UseDefault) {
  // The event handler sees the URL first and can clear UseDefault to handle or refuse it, in which
  // case nothing is opened here.
  OnURLOpen(this, URL, UseDefault);
  if (!UseDefault) return;
  TScreenCursor hourglass;
  // The desktop opens web and mail links only; a link of any other kind in
  // the text is not run.
  OpenUrl(URL);
}

// A click needs a press and then a release on a link. The address is taken at the press, so the
// release opens the link that was pressed.
void TvcCustomRichEdit::Link(Cardinal Msg, Integer Start, Integer End) {
  if (Msg == WM_LBUTTONDOWN) {
    link_down_ = true;
    link_url_ = GetTextRange(Start, End);
  } else if (Msg == WM_LBUTTONUP && link_down_) {
    link_down_ = false;
    bool use_default = true;
    DoURLOpen(link_url_, use_default);
  }
}

void TvcCustomRichEdit::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // Guards against the base handler leading back into this method. The scope exit clears the flag
  // even when that handler throws.
  if (in_mouse_up_) return;
  in_mouse_up_ = true;
  {
    TScopeExit undo([&] { in_mouse_up_ = false; });
    TCustomRichEdit::MouseUp(Button, Shift, X, Y);
  }
  // Forgets a press whose release came somewhere else; otherwise a later release over a link would
  // open the old address.
  link_down_ = false;
}

// The dialogs are run through dialogs_, set to the standard set in the constructor, so this class
// needs no knowledge of the forms.
void TvcCustomRichEdit::InsertObjectDialog() { dialogs_->ExecuteInsertObjectDialog(this); }
void TvcCustomRichEdit::Execute() { dialogs_->ExecuteEditorForm(*this); }
void TvcCustomRichEdit::ExecuteParagraphDialog() { dialogs_->ExecuteParagraphDialog(this); }
void TvcCustomRichEdit::ExecuteTabDialog() { dialogs_->ExecuteTabDialog(this); }

void TvcCustomRichEdit::SetEditWidth(TvcRichEditWidth Value) {
  edit_width_ = Value;
  SetEditRect();
}

void TvcCustomRichEdit::SetPrintPageSize(Integer Value) {
  print_page_size_ = Value;
  if (edit_width_ == rewPrinterSize) {
    // The paper size has to reach the printer before SetEditRect, because the wrap width is
    // computed from the printer's physical page width. In other width modes the value is only
    // stored.
    Printer()->SetPaperSize(Value);
    SetEditRect();
  }
}

Integer TvcCustomRichEdit::PrintLineWidth() const {
  TPrinter* p = Printer();
  // Converts device pixels to twips: 5100 pixels at 600 dpi are 12240 twips, and one-inch margins
  // leave a line of 9360. Margins wider than the sheet give 0, not a negative width.
  const Integer width = static_cast<Integer>(Round(p->PhysicalWidth() * 1440.0 / p->DeviceCaps(LOGPIXELSX)));
  return std::max<Integer>(0, width - UnitsToTwips(print_margins_.Left) - UnitsToTwips(print_margins_.Right));
}

void TvcCustomRichEdit::SetEditRect() {
  TLoadingScope loading(this);
  SetWrapWidth(edit_width_ == rewPrinterSize ? PrintLineWidth() : 0);
}

// Gives the text area in twips, measured from the corner of the printable area, hence the
// subtracted offsets. On a sheet 12240 wide with one-inch margins and an offset of 360, left is
// 1080 and right 10440, the same 9360 as PrintLineWidth. Clamping keeps each edge between 0 and
// the sheet size.
TRect TvcCustomRichEdit::PrintRect() const {
  TPrinter* p = Printer();
  const double dpi_x = static_cast<double>(p->DeviceCaps(LOGPIXELSX));
  const double dpi_y = static_cast<double>(p->DeviceCaps(LOGPIXELSY));
  auto tw = [](Integer pixels, double dpi) { return static_cast<Integer>(Round(pixels * 1440.0 / dpi)); };
  const Integer width = tw(p->PhysicalWidth(), dpi_x), height = tw(p->PhysicalHeight(), dpi_y);
  const Integer off_x = tw(p->PhysicalOffsetX(), dpi_x), off_y = tw(p->PhysicalOffsetY(), dpi_y);
  auto clamp = [](Integer v, Integer hi) { return std::clamp<Integer>(v, 0, hi); };
  return Rect(clamp(UnitsToTwips(print_margins_.Left) - off_x, width),
              clamp(UnitsToTwips(print_margins_.Top) - off_y, height),
              clamp(width - UnitsToTwips(print_margins_.Right) - off_x, width),
              clamp(height - UnitsToTwips(print_margins_.Bottom) - off_y, height));
}

void TvcCustomRichEdit::Print(const std::string& Caption) {
  TPrinter* p = Printer();
  // The paper size must be set before PrintRect measures the page.
  if (edit_width_ == rewPrinterSize) p->SetPaperSize(print_page_size_);
  p->SetTitle(Caption);
  const TRect rect = PrintRect();
  if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) {
    // Margins set elsewhere than in the page setup (stored ones) can still
    // cover the sheet: say so rather than print an empty page.
    ShowMessage("The print margins leave no room for the text on the sheet. Nothing was printed.");
    return;
  }
  // The job is opened only after the rectangle has been checked, so the early return above leaves
  // no job behind.
  p->BeginDoc();
  try {
    const Integer end = GetTextLen();
    Integer pos = 0;
    do {
      if (pos > 0) p->NewPage();
      // FormatRange returns the position where the next page starts. The loop tests at its end, so
      // an empty text still goes through one page.
      Integer next = FormatRange(*p->Canvas(), rect, pos, -1, true);
      if (next <= pos) break;  // nothing more fits: no endless empty pages
      pos = next;
    } while (pos < end);
  } catch (...) {
    // An error part way cancels the print job before the exception goes on; EndDoc is reached only
    // when the loop ends normally.
    p->Abort();
    throw;
  }
  p->EndDoc();
}

void TvcCustomRichEdit::DoInitDialog(TForm* Form) {
  if (OnInitDialog) OnInitDialog(Form);
}
void TvcCustomRichEdit::DoCloseDialog(TForm* Form) {
  if (OnCloseDialog) OnCloseDialog(Form);
}
void TvcCustomRichEdit::DoCreateDialog(TForm* Form) {
  if (OnCreateDialog) OnCreateDialog(Form);
}

void TvcCustomRichEdit::ExecuteFontDialog() {
  if (!font_dialog_) return;
  TFont* font = font_dialog_->Font();
  TTextAttributes* a = SelAttributes();
  // The dialog starts from the selection's present font, so confirming it unchanged asks for the
  // same look again.
  font->SetName(a->Name());
  font->SetStyle(a->Style());
  font->SetColor(a->Color());
  font->SetSize(a->Size());
  font->SetPitch(a->Pitch());
  // fdWysiwyg is set afresh on each call, because the width mode may have changed since the dialog
  // was last used.
  if (edit_width_ == rewPrinterSize) font_dialog_->Options.Include(fdWysiwyg);
  else font_dialog_->Options.Exclude(fdWysiwyg);
  // A cancelled dialog returns before BeginEditing, so merely looking at the fonts does not start
  // an edit.
  if (!font_dialog_->Execute()) return;
  BeginEditing();
  SetRichEditFontAttributes(font->Name(), font->Size(), font->Style(), font->Color());
}

void TvcCustomRichEdit::CutCommand() {
  BeginEditing();
  // ReadOnly is asked after BeginEditing, so the answer is the state that call has left.
  if (!ReadOnly()) CutToClipboard();
}
void TvcCustomRichEdit::CopyCommand() { CopyToClipboard(); }
void TvcCustomRichEdit::PasteCommand() {
  BeginEditing();
  if (!ReadOnly()) PasteFromClipboard();
}

// ---- search ---------------------------------------------------------------------------------------

void TvcCustomRichEdit::OpenFindDialog(TFindDialog* Dialog) {
  if (!Dialog) return;
  std::string sel = SelText();
  // The selection becomes the search text unless it is empty or spans a line break; then the last
  // search is offered again.
  Dialog->FindText = !sel.empty() && sel.find('\r') == std::string::npos ? sel : last_search_;
  // Marks where the round through the text began. FindReplaceDlg uses it to stop after wrapping.
  search_start_ = SelStart();
  wrapped_ = false;
  // Saved only when the dialog is not yet up. A second call while it is showing would otherwise
  // save the false set here and lose the user's setting. The selection must stay visible, as the
  // focus is in the dialog.
  if (!Dialog->IsShowing()) {
    saved_hide_selection_ = HideSelection();
    SetHideSelection(false);
  }
  Dialog->Execute();
}

void TvcCustomRichEdit::ExecuteFindDialog() { OpenFindDialog(find_dialog_); }
void TvcCustomRichEdit::ExecuteReplaceDialog() { OpenFindDialog(replace_dialog_); }
void TvcCustomRichEdit::FindNextMatch() { FindReplaceDlg(find_dialog_, false, ""); }
void TvcCustomRichEdit::FindReplace() {
  if (replace_dialog_) FindReplaceDlg(replace_dialog_, true, replace_dialog_->ReplaceText);
}

// Searches for last_search_ from the selection, wraps once to the beginning and stops at
// search_start_. In ReplaceMode a selection that is itself a match is replaced first, so a replace
// with no match selected only finds the next one. Returns with the hit selected, or after a
// message when there are no more.
void TvcCustomRichEdit::FindReplaceDlg(TFindDialog* Dialog, bool ReplaceMode, const std::string& ReplaceText) {
  const std::string what = last_search_;
  if (what.empty() || !Dialog) return;
  const Integer len = static_cast<Integer>(what.size());
  for (;;) {
    TSearchTypes types;
    if (Dialog->Options.Contains(frMatchCase)) types.Include(stMatchCase);
    if (Dialog->Options.Contains(frWholeWord)) types.Include(stWholeWord);

    bool replaced = false;
    // Equal length is only a quick test. Searching again from the selection's start applies the
    // case and whole-word options, so text of the same length that does not match is left alone.
    if (ReplaceMode && SelLength() == len && FindText(what, SelStart(), -1, types) == SelStart()) {
      BeginEditing();
      if (ReadOnly()) return;  // the dataset cannot be edited
      Integer at = SelStart();
      SetSelText(ReplaceText);
      Integer rlen = static_cast<Integer>(ReplaceText.size());
      // After the wrap, replacements lie before the starting point and move it. With the start at
      // 100, "cat" replaced by "horse" shifts it to 102.
      if (wrapped_) search_start_ += rlen - len;
      // The caret goes past the new text, so replacing "a" with "aa" does not find its own result
      // again and loop without end.
      SetSel(at + rlen, at + rlen);
      replaced = true;
    }

    // After a replacement the caret is past it, and the next hit may start
    // right there; with a hit selected the search goes on after its start;
    // from a bare caret it starts at the caret.
    Integer from = SelStart() + (replaced || SelLength() == 0 ? 0 : 1);
    Integer hit = FindText(what, from, -1, types);
    // Once wrapped, a hit beyond the starting point belongs to the stretch already searched, so it
    // counts as none.
    if (wrapped_ && hit > search_start_) hit = -1;
    // Wraps at most once per round, and only when there is text before the selection that the
    // first pass could have skipped.
    if (hit < 0 && !wrapped_ && SelStart() > 0) {
      hit = FindText(what, 0, -1, types);
      if (hit > search_start_) hit = -1;
      wrapped_ = true;
    }
    if (hit < 0) {
      MessageDlg(vcIntl()->UserMessages()->LocateNoMoreMatches(), mtInformation, {mbOK});
      // The round is over; the next search begins a new one from here and may wrap again.
      search_start_ = SelStart();
      wrapped_ = false;
      return;
    }
    SetSel(hit, hit + len);
    // Without frReplaceAll each call is a single step. With it, in ReplaceMode, the loop goes
    // round and the hit just selected is replaced at the top, until none is left.
    if (!Dialog->Options.Contains(frReplaceAll)) return;
  }
}

// ---- pop-up menu ----------------------------------------------------------------------------------

void TvcCustomRichEdit::CreatePopup() {
  popup_ = new TPopupMenu(this);
  TMenuItem* root = popup_->Items();
  auto item = [&](TvcRichEditPopupOption o, std::function<void()> run) {
    auto* it = new TMenuItem(popup_);
    it->OnClick = [run = std::move(run)](TObject*) { run(); };
    root->Add(it);
    // Items are filed by their option, so the option's value is the index by which captions,
    // visibility and checks are set later.
    items_[o] = it;
  };
  int sep = 0;
  auto line = [&] {
    auto* it = new TMenuItem(popup_);
    it->SetCaption("-");
    root->Add(it);
    // The five separators are numbered in the order of the line() calls. PopupMenuPopup relies on
    // that order, so a new group needs changes in both places.
    separators_[sep++] = it;
  };
  auto toggle = [this](TvcRichEditPopupOption o, void (TvcCustomRichEdit::*set)(bool)) {
    return [this, o, set] {
      TMenuItem* it = items_[o];
      // Flips the check mark and applies the new state. PopupMenuPopup sets the marks from the
      // selection each time the menu opens, so the flip starts from the real formatting.
      it->SetChecked(!it->Checked());
      (this->*set)(it->Checked());
    };
  };
  item(rpoPopupEdit, [this] { Execute(); });
  line();
  item(rpoPopupCut, [this] { CutCommand(); });
  item(rpoPopupCopy, [this] { CopyCommand(); });
  item(rpoPopupPaste, [this] { PasteCommand(); });
  line();
  item(rpoPopupBold, toggle(rpoPopupBold, &TvcCustomRichEdit::SetBold));
  item(rpoPopupItalic, toggle(rpoPopupItalic, &TvcCustomRichEdit::SetItalic));
  item(rpoPopupUnderline, toggle(rpoPopupUnderline, &TvcCustomRichEdit::SetUnderline));
  line();
  item(rpoPopupFont, [this] { ExecuteFontDialog(); });
  item(rpoPopupBullet, toggle(rpoPopupBullet, &TvcCustomRichEdit::SetBullet));
  item(rpoPopupParagraph, [this] { ExecuteParagraphDialog(); });
  item(rpoPopupTabs, [this] { ExecuteTabDialog(); });
  line();
  item(rpoPopupFind, [this] { ExecuteFindDialog(); });
  item(rpoPopupReplace, [this] { ExecuteReplaceDialog(); });
  line();
  item(rpoPopupInsertObject, [this] { InsertObjectDialog(); });
  // Has to follow the last item call, because it writes to every entry in items_.
  SetPopupCaptions();
  popup_->OnPopup = [this](TObject*) { PopupMenuPopup(); };
  // A menu already assigned to the control is kept; the built-in one is only a default.
  if (!PopupMenu()) SetPopupMenu(popup_);
}

void TvcCustomRichEdit::SetPopupCaptions() {
  if (!popup_) return;
  TvcRichEditPopupMenuLabels* l = vcIntl()->RichEdit()->PopupMenuLabels();
  const std::pair<TvcRichEditPopupOption, std::string> captions[] = {
      {rpoPopupEdit, l->EditCaption()},         {rpoPopupCut, l->CutCaption()},
      {rpoPopupCopy, l->CopyCaption()},         {rpoPopupPaste, l->PasteCaption()},
      {rpoPopupBold, l->BoldCaption()},         {rpoPopupItalic, l->ItalicCaption()},
      {rpoPopupUnderline, l->UnderlineCaption()}, {rpoPopupFont, l->FontCaption()},
      {rpoPopupBullet, l->BulletStyleCaption()}, {rpoPopupParagraph, l->ParagraphCaption()},
      {rpoPopupTabs, l->TabsCaption()},         {rpoPopupFind, l->FindCaption()},
      {rpoPopupReplace, l->ReplaceCaption()},   {rpoPopupInsertObject, l->InsertObjectCaption()}};
  for (const auto& [o, caption] : captions) items_[o]->SetCaption(caption);
}

void TvcCustomRichEdit::PopupMenuPopup() {
  if (!popup_) return;
  const bool read_only = GetReadOnly();
  // Works on a copy, so the options a read-only control hides come back when it can be edited
  // again.
  TvcRichEditPopupOptions in_effect = popup_options_;
  if (read_only)
    in_effect = in_effect * TvcRichEditPopupOptions{rpoPopupEdit, rpoPopupCut, rpoPopupCopy, rpoPopupPaste,
                                                    rpoPopupFind};
  TvcRichEditPopupMenuLabels* labels = vcIntl()->RichEdit()->PopupMenuLabels();
  items_[rpoPopupEdit]->SetCaption(read_only ? labels->ViewCaption() : labels->EditCaption());

  auto shown = [&](TvcRichEditPopupOption o) {
    if (!in_effect.Contains(o)) return false;
    return o != rpoPopupInsertObject || !ole_options_.Contains(reoDisableOLE);
  };
  // The results are kept in an array because the separators below depend on which items of each
  // group are shown.
  bool show[rpoPopupInsertObject + 1];
  for (int o = rpoPopupEdit; o <= rpoPopupInsertObject; ++o) {
    show[o] = shown(static_cast<TvcRichEditPopupOption>(o));
    items_[o]->SetVisible(show[o]);
  }
  auto any = [&](std::initializer_list<TvcRichEditPopupOption> os) {
    return std::any_of(os.begin(), os.end(), [&](TvcRichEditPopupOption o) { return show[o]; });
  };
  const bool cut_paste = any({rpoPopupCut, rpoPopupCopy, rpoPopupPaste});
  const bool styles = any({rpoPopupBold, rpoPopupItalic, rpoPopupUnderline});
  const bool format = any({rpoPopupFont, rpoPopupBullet, rpoPopupParagraph, rpoPopupTabs});
  const bool search = any({rpoPopupFind, rpoPopupReplace});
  const bool object = show[rpoPopupInsertObject];
  // A separator shows only if its own group has a visible item and some later group does too, so
  // no line ends the menu or doubles up. With only Cut and Find visible, just separators_[1]
  // appears.
  separators_[0]->SetVisible(show[rpoPopupEdit] && (cut_paste || styles || format || search || object));
  separators_[1]->SetVisible(cut_paste && (styles || format || search || object));
  separators_[2]->SetVisible(styles && (format || search || object));
  separators_[3]->SetVisible(format && (search || object));
  separators_[4]->SetVisible(search && object);

  items_[rpoPopupCut]->SetEnabled(CanCut() && !read_only);
  // Copy uses the same test as Cut but stays enabled in a read-only control, since it changes
  // nothing.
  items_[rpoPopupCopy]->SetEnabled(CanCut());
  items_[rpoPopupPaste]->SetEnabled(CanPaste() && !read_only);
  items_[rpoPopupBullet]->SetChecked(Paragraph()->Numbering() != nsNone);
  TFontStyles style = SelAttributes()->Style();
  items_[rpoPopupBold]->SetChecked(style.Contains(fsBold));
  items_[rpoPopupItalic]->SetChecked(style.Contains(fsItalic));
  items_[rpoPopupUnderline]->SetChecked(style.Contains(fsUnderline));

  // The selected object's entry: its type and what can be done with it.
  for (TMenuItem* it : object_items_) {
    // The object entry is rebuilt at each opening; the old items are taken out of the menu before
    // they are deleted.
    popup_->Items()->Remove(it);
    delete it;
  }
  object_items_.clear();
  // Emptied before the early return below, so DoVerb refuses verbs left over from a previously
  // selected object.
  verbs_.Clear();
  // An embedded object takes up one character position, so only a selection of length 1 can be an
  // object.
  const rtf::Object* selected = SelLength() == 1 ? ObjectAt(SelStart()) : nullptr;
  if (!selected || !ole_options_.Contains(reoAdjustPopupMenu) || ole_options_.Contains(reoDisableOLE)) return;
  auto* line = new TMenuItem(popup_);
  line->SetCaption("-");
  auto* entry = new TMenuItem(popup_);
  entry->SetCaption(dialogs_->ObjectTypeName(selected->class_name) + " &Object");
  std::string name, data;
  if (dialogs_->PackageContents(*selected, name, data)) {
    // A packaged file's verbs: open it, save it back out.
    verbs_.Add("&Open=" + std::to_string(kVerbOpen));
    verbs_.Add("Save &As...=" + std::to_string(kVerbSaveAs));
    // Each entry reads "caption=number": the part before the sign becomes the menu text, the part
    // after it the verb passed to DoVerb.
    for (int i = 0; i < verbs_.Count(); ++i) {
      auto* verb = new TMenuItem(popup_);
      verb->SetCaption(verbs_.Names(i));
      const Integer number = std::stoi(verbs_.ValueFromIndex(i));
      // Captures the number and not the object pointer; DoVerb looks the object up again when the
      // item is clicked.
      verb->OnClick = [this, number](TObject*) { DoVerb(number); };
      entry->Add(verb);
    }
  }
  // An object that is not a package gets no verbs, and its entry then only shows the type, greyed
  // out.
  entry->SetEnabled(!read_only && entry->Count() > 0);
  popup_->Items()->Add(line);
  popup_->Items()->Add(entry);
  // Remembered so that the next opening can remove exactly these two.
  object_items_ = {line, entry};
}

void TvcCustomRichEdit::DoVerb(Integer Verb) {
  bool listed = false;
  // The verb must be in the list made when the menu last opened, and an object must still be
  // selected; otherwise EvcRichObject is thrown.
  for (int i = 0; i < verbs_.Count() && !listed; ++i) listed = verbs_.ValueFromIndex(i) == std::to_string(Verb);
  const rtf::Object* selected = SelLength() == 1 ? ObjectAt(SelStart()) : nullptr;
  if (!listed || !selected) throw EvcRichObject("Invalid Verb");
  if (Verb == kVerbOpen) dialogs_->OpenObject(this);
  else dialogs_->SaveObjectAs(this);
}

// Makes room for at least needed bytes, rounding up to a multiple of kGrowStep so that many small
// writes do not each reallocate. With a step of 100, 250 becomes 349, less 49, so 300; 300 stays
// 300. Capacity never shrinks here.
void TvcRichMemoryStream::Expand(Int64 needed) {
  if (needed <= capacity_) return;
  Int64 rounded;
  // Rounding up could pass the largest Int64, so the sum is checked before it is used.
  if (__builtin_add_overflow(needed, kGrowStep - 1, &rounded))
    throw EStreamError("Out of memory while expanding memory stream");
  rounded -= rounded % kGrowStep;
  try {
    Reserve(rounded);
  } catch (const std::bad_alloc&) {
    throw EStreamError("Out of memory while expanding memory stream");
  } catch (const std::length_error&) {
    throw EStreamError("Out of memory while expanding memory stream");
  }
  // Recorded only once Reserve has succeeded, so after a failure the old capacity still holds.
  capacity_ = rounded;
}

Int64 TvcRichMemoryStream::Write(const void* buffer, Int64 count) {
  Int64 end;
  // The end position is computed, with its overflow check, only for a positive count. Zero or
  // negative counts go to the base class without growing the buffer.
  if (count > 0 && (__builtin_add_overflow(Position(), count, &end)))
    throw EStreamError("Out of memory while expanding memory stream");
  if (count > 0) Expand(end);
  return TMemoryStream::Write(buffer, count);
}

void TvcRichMemoryStream::SetSize(Int64 size) {
  // Grows ahead in steps as Write does; a size of 0 or less needs no room and goes straight to the
  // base class.
  if (size > 0) Expand(size);
  TMemoryStream::SetSize(size);
}
