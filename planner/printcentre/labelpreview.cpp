/*
 * Shows a sheet of labels or place cards as a grid of rich edits, one of them current. Layout
 * comes first: it creates the cells once, sizes and shows as many as the grid needs, and enters
 * cell 0. From then on EnterCell moves the highlight, whether the user focuses a cell or
 * PriorLabel and NextLabel step through them, and the SetCurrent methods write to whichever cell
 * is current. CellLines hands the text back in the same row by row order.
 */
#include "planner/printcentre/labelpreview.h"

#include <algorithm>
#include <cmath>

#include "gui/dialogs.h"
#include "gui/extctrls.h"
#include "planner/printing/mailprint.h"
#include "planner/printing/measure.h"
#include "platform/rtl/numconv.h"

namespace planner {

// Null until the form is constructed, so users such as the font picker test it.
TMailForm* MailForm = nullptr;

const char* const kMaxLabelsMessage =
    "Maximum Label Count of 36 Exceeded.\n\nPlease Change # of Rows and/or # of Columns.";

// Counts that are not numbers or lie below 1 become 1, so PreviewCellSize can divide by them.
TPreviewGrid ReadPreviewGrid(const std::string& cols, const std::string& rows, const std::string& height,
                             const std::string& width) {
  TPreviewGrid g;
  Integer n = 0;
  g.cols = TryStrToInt(cols, n) ? std::max<Integer>(n, 1) : 1;
  g.rows = TryStrToInt(rows, n) ? std::max<Integer>(n, 1) : 1;
  g.height = MeasureOrDefault(height, 1.0);
  g.width = MeasureOrDefault(width, 3.0);
  return g;
}

// Worked example of a fit: 3 columns in a 600 pixel panel give (600 - 1.5 - 9) / 3, cut to 196; 10
// rows in a 400 pixel window give 324 / 10, cut to 32. If five text lines need 65, the height
// becomes 65 and the width drops by 16 / 3 = 5 to 191. Without a fit, 3 inches at 96 pixels per
// inch are 288.
TCellSize PreviewCellSize(const TPreviewGrid& g, bool fit, Integer panel_width, Integer window_height,
                          Integer text5, Integer pixels_per_inch) {
  TCellSize s;
  if (fit) {
    s.width = static_cast<Integer>(std::trunc((panel_width - g.cols * 0.5 - 9) / g.cols));
    s.height = (window_height - g.rows * 6 - 16) / g.rows;
    // Cells too low for five lines get five lines, and lose a little width.
    if (text5 >= s.height) {
      s.height = text5;
      s.width -= 16 / g.cols;
    }
  } else {
    s.width = static_cast<Integer>(std::trunc(pixels_per_inch * g.width));
    s.height = static_cast<Integer>(std::trunc(pixels_per_inch * g.height));
  }
  return s;
}

// Splits at the first " -": "Ann Lee - Fish" gives "Ann Lee" and "Fish". A caption that ends at
// the dash gives an empty menu, the length test keeping substr within the string.
TSeatCaption SplitSeatCaption(const std::string& caption) {
  const std::size_t dash = caption.find(" -");
  if (dash == std::string::npos) return {caption, ""};
  // The menu starts after the " - " that joins it to the name.
  return {caption.substr(0, dash), dash + 3 < caption.size() ? caption.substr(dash + 3) : ""};
}

// A guest without a menu still gets the menu's line, left empty, when show_menu is set.
std::string PlaceCardText(const std::string& guest_caption, const std::string& table_caption, bool show_menu,
                          bool show_table) {
  const TSeatCaption c = SplitSeatCaption(guest_caption);
  std::string text = c.name;
  if (show_menu) text += "\r\n" + c.menu;
  if (show_table) text += "\r\n" + table_caption;
  return text;
}

TMailForm::TMailForm(TComponent* AOwner) : TShellForm(AOwner, "MailForm", "Label Preview") {
  MailForm = this;
  SetColor(clBtnShadow);
}

// Runs its body once; later layouts reuse the same cells, hidden or shown as needed.
void TMailForm::CreateCells() {
  if (HasCells()) return;
  for (int k = 0; k < kLabelCells; ++k) {
    auto* c = new TRichEdit(this);
    c->SetName("LabelCell" + std::to_string(k));
    c->SetParent(this);
    c->SetVisible(false);
    c->Font()->Assign(*Font());
    c->SetColor(cl3DLight);
    c->SetWordWrap(true);
    c->SetHideSelection(false);
    c->SetTabStop(true);
    c->Paragraph()->SetAlignment(taCenter);
    c->OnEnter = [this, k](TObject*) { EnterCell(k); };
    cells_[static_cast<std::size_t>(k)] = c;
  }
}

bool TMailForm::Layout(const TPreviewGrid& g, bool fit, bool reset, bool focus) {
  CreateCells();
  // Multiplied as 64-bit, since two large typed counts could overflow an Integer. The refusal
  // comes before grid_ and count_ change, so the former layout stays in force.
  if (Int64{g.cols} * g.rows > kLabelCells) {
    ShowMessage(kMaxLabelsMessage);
    return false;
  }
  grid_ = g;
  count_ = g.cols * g.rows;
  // Hides the full set, as a smaller grid would otherwise leave old cells showing; their text is
  // kept unless reset is asked for.
  for (TRichEdit* c : cells_) {
    c->SetVisible(false);
    if (reset) c->Clear();
  }
  const Integer text5 = 5 * Canvas()->TextHeight("Yy");
  // The page around the preview: a scroll box shows it whole when it is
  // larger, so the sheet is measured against what the page shows.
  auto* box = dynamic_cast<TScrollingWinControl*>(Parent());
  // Scrolled back to the start first, because positions inside a scroll box are relative to its
  // scrolled view and the form is placed at 0, 0 below.
  if (box) box->VertScrollBar()->SetPosition(0), box->HorzScrollBar()->SetPosition(0);
  const Integer panel_width = Parent() ? Parent()->ClientWidth() : ClientWidth();
  const Integer window_height = box ? box->ClientHeight() : ClientHeight();
  const TCellSize size = PreviewCellSize(g, fit, panel_width, window_height, text5, Screen()->PixelsPerInch());
  for (Integer k = 0; k < count_; ++k) {
    TRichEdit* c = cells_[static_cast<std::size_t>(k)];
    // Cells fill row by row: with 3 columns, cell 7 lands in column 1 of row 2, both counted from
    // 0.
    c->SetBounds((k % g.cols) * size.width, (k / g.cols) * size.height, size.width, size.height);
    c->SelectAll();
    c->Paragraph()->SetAlignment(taCenter);
    c->SetSel(0, 0);
    c->SetVisible(true);
  }
  if (box) {
    const Integer rows = (count_ + g.cols - 1) / g.cols;
    SetBounds(0, 0, std::max(box->ClientWidth(), g.cols * size.width),
              std::max(box->ClientHeight(), rows * size.height));
  }
  current_ = -1;
  EnterCell(0, focus);
  return true;
}

void TMailForm::EnterCell(int k, bool focus) {
  if (k < 0 || k >= count_ || !HasCells()) return;
  if (current_ >= 0 && current_ != k) cells_[static_cast<std::size_t>(current_)]->SetColor(cl3DLight);
  current_ = k;
  TRichEdit* c = cells_[static_cast<std::size_t>(k)];
  c->SetColor(clWhite);
  // A cell below or above what the page shows comes into view.
  if (auto* box = dynamic_cast<TScrollingWinControl*>(Parent())) {
    TControlScrollBar* bar = box->VertScrollBar();
    // Both are relative to the visible part of the box. With 300 pixels showing, a cell from 250
    // to 350 scrolls by 50; a cell taller than the view scrolls no further than its own top.
    const Integer top = Top() + c->Top(), bottom = top + c->Height();
    if (top < 0) bar->SetPosition(bar->Position() + top);
    else if (bottom > box->ClientHeight()) bar->SetPosition(bar->Position() + std::min(top, bottom - box->ClientHeight()));
  }
  // Focusing a cell fires OnEnter, which comes back here for the same cell; the Focused test
  // avoids asking for the focus again.
  if (focus && c->CanFocus() && !c->Focused()) c->SetFocus();
}

void TMailForm::PriorLabel() {
  if (current_ > 0) EnterCell(current_ - 1);
}

void TMailForm::NextLabel() {
  if (current_ < count_ - 1) EnterCell(current_ + 1);
}

void TMailForm::SetCurrentText(const std::string& text) {
  if (current_ < 0 || !HasCells()) return;
  TRichEdit* c = cells_[static_cast<std::size_t>(current_)];
  c->Lines()->SetText(text);
  // Centred again after the text is replaced, then the selection is dropped so the cell does not
  // show as highlighted.
  c->SelectAll();
  c->Paragraph()->SetAlignment(taCenter);
  c->SetSel(0, 0);
}

void TMailForm::SetCurrentPlaceCard(const std::string& text) {
  SetCurrentText(text);
  const std::size_t eol = text.find("\r\n");
  if (current_ < 0 || !HasCells() || eol == std::string::npos) return;
  TRichEdit* c = cells_[static_cast<std::size_t>(current_)];
  // From the first line break to the end of the text, so the name keeps the cell's font and the
  // menu and table lines get the detail font. No break precedes this offset, so it holds however
  // the edit counts line breaks.
  c->SetSel(static_cast<Integer>(eol), -1);
  c->SelAttributes()->SetName(kPlaceCardDetailFont);
  c->SelAttributes()->SetSize(kPlaceCardDetailSize);
  c->SetSel(0, 0);
}

void TMailForm::ClearCells() {
  // Entries are null until the first Layout has created the cells.
  for (TRichEdit* c : cells_)
    if (c) c->Clear();
}

// One entry for each cell of the current grid, empty cells included, so an index here is also the
// cell's place on the sheet.
std::vector<std::vector<std::string>> TMailForm::CellLines() const {
  std::vector<std::vector<std::string>> out;
  for (Integer k = 0; k < count_ && HasCells(); ++k) {
    std::vector<std::string> lines;
    TStrings* l = cells_[static_cast<std::size_t>(k)]->Lines();
    for (int i = 0; i < l->Count(); ++i) lines.push_back(l->Get(i));
    // A cell whose only line is empty holds nothing.
    if (lines.size() == 1 && lines[0].empty()) lines.clear();
    out.push_back(std::move(lines));
  }
  return out;
}

void TMailForm::ApplyLabelFont() {
  for (TRichEdit* c : cells_)
    if (c) c->Font()->Assign(*Font());
}

}  // namespace planner
