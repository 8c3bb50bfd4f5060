// Small helpers the library's controls share: drawing their buttons and
// focus, keyboard and mouse fix-ups, help, recognising rich-text and memo
// fields, and a few text chores.
#include <string>

#include "controls/base/vccommon.h"
#include "controls/base/vcstr.h"
#include "platform/classes/typinfo.h"
#include "gui/canvas.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "gui/messages.h"
#include "gui/windraw.h"
#include "platform/rtf/reader.h"
#include "platform/rtl/stringlist.h"

namespace {

// Built on the first call, so a converter can be installed from another unit's static initialiser
// whatever the order in which units start up.
TvcRichTextConverter& RichTextConverter() {
  static TvcRichTextConverter converter;
  return converter;
}

// HELP_COMMAND of the help engine: runs a help macro.
constexpr int kHelpCommand = 0x102;
const char* const kHelpFile = "DU40V3.HLP";

// Points the application at the library's help file for one call and then puts the saved name
// back, through the cleanup object, so the program's own help is not redirected. Argument is
// passed as a raw pointer cast to an integer, so the string has to stay alive until HelpCommand
// returns; both callers below hold it for the whole call.
void LibraryHelp(int Command, const std::string& Argument) {
  TApplication* app = Application();
  const std::string saved = app->HelpFile();
  app->SetHelpFile(kHelpFile);
  TCleanup restore([&] { app->SetHelpFile(saved); });
  app->HelpCommand(Command, reinterpret_cast<std::intptr_t>(Argument.c_str()));
  restore.Close();
}

}  // namespace

// ---- Drawing --------------------------------------------------------------------------------

bool vcInPaintCopyState(TControlState ControlState) { return ControlState.Contains(csPaintCopy); }

// Draws a raised button with three square dots. The unnamed parameter is ignored, so a disabled
// button looks like an enabled one. With a width of 17 the dot is (17 + 1) / 8 = 2 pixels and the
// centre is 8; unpressed that shifts to 7, giving dots at 3, 7 and 11 from the left edge, and
// pressing moves them to 4, 8 and 12.
void vcDrawEllipsis(TCanvas* Canvas, const TRect& Rect, bool Down, bool, TControlState ControlState) {
  // While csPaintCopy is set the control is painting a copy of itself for another record, and such
  // a copy must not show the button as held down.
  const bool pressed = Down && !vcInPaintCopyState(ControlState);
  TRect r = Rect;
  DrawEdge(Canvas->Handle(), r, EDGE_RAISED, BF_RECT | BF_MIDDLE | (pressed ? Cardinal(BF_FLAT) : 0u));
  const Integer width = Rect.Width();
  // The lower bound of one pixel keeps the dots visible on a very narrow button.
  const Integer dot = std::max<Integer>(1, (width + 1) / 8);
  Integer x = Rect.Left + width / 2;
  Integer y = Rect.Top + (Rect.Height() + 1) / 2;
  if (!pressed) --x, --y;
  for (Integer left : {x - 2 * dot, x, x + 2 * dot}) PatBlt(Canvas->Handle(), left, y, dot, dot, BLACKNESS);
}

void vcDrawDropDownArrow(TCanvas* Canvas, const TRect& Rect, bool Down, bool Enabled, TControlState ControlState) {
  Cardinal state = DFCS_SCROLLCOMBOBOX;
  // Disabled wins over pressed: a button that is both is drawn inactive and not pushed.
  if (!Enabled)
    state |= DFCS_INACTIVE;
  else if (Down && !vcInPaintCopyState(ControlState))
    state |= DFCS_PUSHED | DFCS_FLAT;
  TRect r = Rect;
  DrawFrameControl(Canvas->Handle(), r, DFC_SCROLL, state);
}

void vcDrawFocusRect(TCanvas* Canvas, const TRect& Rect) {
  const TBrushStyle brush_style = Canvas->Brush()->Style();
  const TColor pen_color = Canvas->Pen()->Color();
  // A clear brush makes Rectangle draw just the outline, leaving what is already painted inside
  // Rect. The style and pen colour saved above go back on the canvas afterwards.
  Canvas->Brush()->SetStyle(bsClear);
  Canvas->Pen()->SetColor(clHighlight);
  Canvas->Rectangle(Rect);
  Canvas->Brush()->SetStyle(brush_style);
  Canvas->Pen()->SetColor(pen_color);
  SetTextColor(Canvas->Handle(), clHighlight);
  DrawFocusRect(Canvas->Handle(), Rect);
}

// Measures one space with DT_CALCRECT, which returns the line height without drawing, so the
// canvas must already carry the font the edit uses. With a 13-pixel line and a 1-pixel border,
// rectangles up to 13 + 3 + 2 = 18 pixels high count as single-line.
bool vcIsSingleLineEdit(TCanvas* Canvas, const TRect& Rect, Cardinal Flags) {
  TRect measure{0, 0, 0, 0};
  const Integer line = DrawText(Canvas->Handle(), " ", measure, Flags | DT_CALCRECT);
  return Rect.Height() <= line + 3 + 2 * GetSystemMetrics(SM_CYBORDER);
}

// Scales a size designed at 96 pixels per inch. The multiplication comes first to keep precision
// and the division truncates: 10 at 120 gives 12, and 5 at 120 gives 6.
Integer vcAdjustPixels(Integer Pixels, Integer PixelsPerInch) { return Pixels * PixelsPerInch / 96; }

TRect vcGetWorkingRect() { return Screen()->WorkAreaRect(); }

// ---- Keyboard and mouse -------------------------------------------------------------------

void vcPlayKeystroke(TWinControl* Handle, Word Key, Word ShiftKey) {
  // ShiftKey names a single modifier, so combinations cannot be asked for, and any other value
  // means none. The modifier travels in the message's LParam. Both messages are posted, so the key
  // is handled after this method has returned.
  if (Handle == nullptr) return;
  TShiftState shift;
  if (ShiftKey == VK_SHIFT) shift.Include(ssShift);
  if (ShiftKey == VK_CONTROL) shift.Include(ssCtrl);
  if (ShiftKey == VK_MENU) shift.Include(ssAlt);
  const auto bits = static_cast<std::intptr_t>(shift.Bits());
  PostMessage(Handle, WM_KEYDOWN, Key, bits);
  PostMessage(Handle, WM_KEYUP, Key, bits);
}

void vcClearAltChar() {}

// Key is a virtual-key code from a key-down, not a character. Arrow keys such as VK_DOWN (40) and
// function keys from VK_F1 (112) fail the test, while VK_BACK and VK_DELETE pass, so callers that
// want only typed text must exclude those two themselves, as TvcDBComboBox::KeyDown does.
bool vcIsValidChar(Word Key) {
  return Key == 8 || Key == 32 || Key == 46 || (Key >= 48 && Key <= 111) || Key > 145;
}

// Posts the missing button release to a control still marked as holding the left button. The
// active control is tried first, then its direct children, and the search ends at the first one
// found.
void vcFixMouseDown() {
  TWinControl* active = Screen()->ActiveControl();
  if (active == nullptr) return;
  if (active->ControlState().Contains(csLButtonDown)) {
    PostMessage(active, WM_LBUTTONUP, 0, 0);
    return;
  }
  for (int i = 0; i < active->ControlCount(); ++i) {
    auto* child = dynamic_cast<TWinControl*>(active->Controls(i));
    if (child != nullptr && child->ControlState().Contains(csLButtonDown)) {
      PostMessage(child, WM_LBUTTONUP, 0, 0);
      return;
    }
  }
}

// ---- Help -------------------------------------------------------------------------------------

std::string vcALinkMacro(const std::string& Keyword) { return "AL(\"" + Keyword + "\",1,\"\",\"main\")"; }

void vcHelp(TWinControl*, const std::string& Keyword) { LibraryHelp(HELP_KEY, Keyword); }

// The macro string is a temporary that lives until LibraryHelp returns, which is as long as its
// pointer is needed.
void vcALinkHelp(TWinControl*, const std::string& Keyword) { LibraryHelp(kHelpCommand, vcALinkMacro(Keyword)); }

// ---- Fields and datasets --------------------------------------------------------------------

bool vcIsRichEditField(TField* Field, bool CheckContent) {
  if (Field == nullptr || !Field->IsBlob()) return false;
  if (TStrings* lines = vcGetControlType(Field->DataSet())) {
    // Including the semicolon makes the whole field name match: a field "Note" is not taken for an
    // entry "Notes;RichEdit".
    const std::string prefix = Field->FieldName() + ";RichEdit";
    for (int i = 0; i < lines->Count(); ++i)
      if (lines->Get(i).compare(0, prefix.size(), prefix) == 0) return true;
  }
  // The content is read only when no control entry has settled the matter and the caller asked for
  // it.
  return CheckContent && Field->AsString().compare(0, 5, "{\\rtf") == 0;
}

// Takes effect for all later conversions. Installing an empty converter brings the RTF reader
// back, because the converter is tested before each use.
void vcSetRichTextConverter(TvcRichTextConverter Converter) { RichTextConverter() = std::move(Converter); }

// Rich text goes through the installed converter, or else the RTF reader;
// text the reader refuses is shown as it stands.
std::string RichEditTextToPlainText(const std::string& Buffer) {
  if (Buffer.compare(0, 5, "{\\rtf") != 0) return Buffer;
  // Errors thrown by an installed converter pass to the caller; the fallback to the raw text
  // covers the reader alone.
  if (RichTextConverter()) return RichTextConverter()(Buffer);
  try {
    return rtf::RtfToText(Buffer);
  } catch (const ERtfError&) {
    return Buffer;
  }
}

bool vcHasIndex(TDataSet* DataSet) {
  return vcIsClass(DataSet, "TvcTable") && DataSet->IndexDefs().Count() > 0;
}

bool vcIsTableQuery(TDataSet* DataSet) {
  if (!vcIsClass(DataSet, "TvcTable")) return false;
  // Query is looked up by name because it may be published as a string or as a string list; a
  // table without the property is simply not a query.
  const TPropInfo* p = GetPropInfo(DataSet, "Query");
  if (p == nullptr) return false;
  if (p->Kind == pkString) return !p->GetStr(DataSet).empty();
  if (p->Kind == pkStringList) return p->GetStrings(DataSet)->Count() > 0 && !p->GetStrings(DataSet)->Text().empty();
  return false;
}

bool vcValidFilterableFieldType(TFieldType FieldType) {
  return FieldType != ftBytes && FieldType != ftVarBytes && FieldType != ftBlob && FieldType != ftGraphic;
}

bool vcisNonPhysicalField(const TField* Field) {
  return Field != nullptr && (Field->FieldKind() == fkCalculated || Field->FieldKind() == fkLookup);
}

bool vcisNonPDEField(const TField* Field) {
  // A null field gives false, so false alone does not prove that the field belongs to a PDE
  // dataset.
  if (Field == nullptr) return false;
  return vcisNonPhysicalField(Field) || !vcIsClass(Field->DataSet(), "TPDEDataSet");
}

int vcDataSetCompareBookmarks(TDataSet* DataSet, TBookmark Bookmark1, TBookmark Bookmark2) {
  return DataSet == nullptr ? 0 : DataSet->CompareBookmarks(Bookmark1, Bookmark2);
}

// Walks up the owners, starting with the component itself, to the nearest form. Without a form in
// the chain the topmost owner is returned, so the result is null only for a null Component.
TComponent* vcGetOwnerForm(TComponent* Component) {
  TComponent* top = Component;
  for (TComponent* c = Component; c != nullptr; c = c->Owner()) {
    if (dynamic_cast<TCustomForm*>(c) != nullptr) return c;
    top = c;
  }
  return top;
}

void vcDataModuleChanged(TComponent*) {}

// ---- Text and numbers -----------------------------------------------------------------------

std::string vcGetQueryText(const TStrings* Lines, bool OneLine) {
  std::string text;
  if (Lines == nullptr) return text;
  for (int i = 0; i < Lines->Count(); ++i) {
    // The separator goes between lines only, so the result has no trailing space or line break.
    if (i > 0) text += OneLine ? " " : "\r\n";
    text += Lines->Get(i);
  }
  return text;
}

std::string vcGetSQLWord(const std::string& Text, int& Pos) {
  const int len = static_cast<int>(Text.size());
  if (Pos < 1 || Pos > len) return {};
  auto at = [&](int p) { return Text[static_cast<size_t>(p - 1)]; };
  while (Pos <= len && (at(Pos) == ' ' || at(Pos) == '\t')) ++Pos;
  if (Pos > len) return {};
  const char c = at(Pos);
  if (c == '"' || c == '\'') {
    // Pos counts from 1 and find from 0, so passing Pos unchanged starts the search just after the
    // opening quote.
    const size_t close = Text.find(c, static_cast<size_t>(Pos));
    // An unclosed quote leaves Pos on the quote, so a caller looping over words must stop at an
    // empty result and not wait for Pos to pass the end.
    if (close == std::string::npos) return {};
    std::string word = Text.substr(static_cast<size_t>(Pos - 1), close - static_cast<size_t>(Pos - 1) + 1);
    Pos = static_cast<int>(close) + 2;
    return word;
  }
  // Letters of either case belong to a word, so a statement written in lower
  // case is read word by word like an upper-case one.
  auto word_char = [](char ch) {
    return ch == '$' || ch == '.' || ch == '_' || (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') ||
           (ch >= 'a' && ch <= 'z');
  };
  const int start = Pos;
  int i = start;
  while (i <= len && word_char(at(i))) ++i;
  // Any other character is a word of its own, and the character that ends it.
  const int word_end = i == start ? start + 1 : i;
  std::string word = Text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(word_end - start));
  Pos = i;
  if (word.size() == 1) ++Pos;
  return word;
}

void vcDebug(const std::string& Text) { MessageDlg(Text, mtInformation, {mbOK}); }
