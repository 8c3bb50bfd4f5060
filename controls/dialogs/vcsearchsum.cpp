/*
 * Turns a filter dialog's criteria into display texts and shows them in a modal window with one
 * grid row per criterion. vcFilterDialogView creates the form, has Fill load it and then blocks in
 * ShowModal until the window closes. The constructor creates the grid and buttons that Fill needs,
 * and Fill derives the final grid height, button position and window height from the number of
 * rows. vcFilterSummaryRow does the wording alone and touches no window.
 */
#include "controls/dialogs/vcsearchsum.h"

#include "controls/base/vccommon.h"
#include "controls/base/vcintl.h"
#include "controls/base/vcstr.h"
#include "gui/stdctrls.h"

std::array<std::string, 3> vcFilterSummaryRow(const TvcFieldInfo& Info, const TvcFieldOperators* Operators) {
  const TvcFilterDialogIntl* t = vcIntl()->FilterDialog();
  std::array<std::string, 3> row;
  switch (Info.MatchType) {
    case fdMatchStart:
    case fdMatchAny:
    case fdMatchExact: {
      row[0] = Info.DisplayLabel;
      // The dialog's labels may mark a shortcut letter with '&'; the mark is removed because the
      // grid draws its text as it stands.
      row[1] = strRemoveChar(Info.MatchType == fdMatchStart ? t->MatchStartLabel()
                             : Info.MatchType == fdMatchAny ? t->MatchAnyLabel()
                                                            : t->MatchExactLabel(),
                             '&');
      row[2] = Info.FilterValue;
      if (Info.NonMatching) {
        bool is_or = false, is_and = false;
        std::string op;
        vcGetFilterOperator(Info.FilterValue, Operators, is_or, op, is_and);
        // A list of values gets brackets so that the "not" text is seen to cover all of it: with
        // "or" as the OR word, "a or b" becomes not-text plus "(a or b)", while a lone "a" is just
        // not-text plus "a".
        row[2] = is_or || is_and ? t->ViewSummaryNotText() + " (" + Info.FilterValue + ")"
                                 : t->ViewSummaryNotText() + " " + Info.FilterValue;
      }
      break;
    }
    case fdMatchRange:
      row[0] = Info.DisplayLabel;
      row[1] = strRemoveChar(t->ByRangeLabel(), '&');
      if (!Info.MinValue.empty()) row[2] = ">=" + Info.MinValue;
      // Bounds 5 and 9 give ">=5, <=9"; only an upper bound gives "<=9" without the comma. With
      // neither bound the value stays empty, though label and search type are filled.
      if (!Info.MaxValue.empty()) row[2] += (Info.MinValue.empty() ? "" : ", ") + std::string("<=") + Info.MaxValue;
      break;
    default:
      break;
  }
  return row;
}

TvcFilterDialogView::TvcFilterDialogView(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("Show Search Summary");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  const Integer ppi = PixelsPerInch();
  SetWidth(vcAdjustPixels(489, ppi));
  StringGrid1 = new TStringGrid(this);
  StringGrid1->SetParent(this);
  StringGrid1->SetBounds(vcAdjustPixels(8, ppi), vcAdjustPixels(8, ppi), vcAdjustPixels(464, ppi),
                         vcAdjustPixels(150, ppi));
  StringGrid1->SetColCount(3);
  StringGrid1->SetFixedCols(0);
  StringGrid1->SetRowCount(2);
  StringGrid1->SetFixedRows(1);
  StringGrid1->SetDefaultRowHeight(18);
  StringGrid1->SetScrollBars(ssNone);
  // The three columns take 120 + 140 + 197 = 457 of the grid's 464 units, which leaves 7 for lines
  // and border.
  StringGrid1->SetColWidths(0, vcAdjustPixels(120, ppi));
  StringGrid1->SetColWidths(1, vcAdjustPixels(140, ppi));
  StringGrid1->SetColWidths(2, vcAdjustPixels(197, ppi));
  // Nothing can be edited here: the grid has no editor.
  StringGrid1->SetOptions({goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine});
  // Data cells are painted black on white whatever their draw state, so a selected cell looks like
  // the others. Header cells return early and keep the grid's own drawing.
  StringGrid1->OnDrawCell = [this](TObject*, Integer ACol, Integer ARow, TRect Rect, TGridDrawState) {
    if (ARow < StringGrid1->FixedRows()) return;
    TCanvas* c = StringGrid1->Canvas();
    c->Brush()->SetColor(clWhite);
    c->Font()->SetColor(clBlack);
    c->TextRect(Rect, Rect.Left + 2, Rect.Top + 2, StringGrid1->Cells(ACol, ARow));
  };
  CancelBtn = vcCreateCommonButton(this, bkCancel);
  CancelBtn->SetLeft(-200);  // kept for Escape; OK is the button shown
  CancelBtn->Show();
  OKBtn = vcCreateCommonButton(this, bkOK);
  OKBtn->SetTabOrder(0);
  OKBtn->SetDefault(true);
  OKBtn->Show();
}

void TvcFilterDialogView::Fill(const std::vector<std::unique_ptr<TvcFieldInfo>>& Criteria,
                               const TvcFieldOperators* Operators) {
  const TvcFilterDialogIntl* t = vcIntl()->FilterDialog();
  StringGrid1->SetRowCount(static_cast<Integer>(Criteria.size()) + 1);
  StringGrid1->SetCells(0, 0, t->SummaryFieldLabel());
  StringGrid1->SetCells(1, 0, t->SummarySearchLabel());
  StringGrid1->SetCells(2, 0, t->SummaryValueLabel());
  for (size_t i = 0; i < Criteria.size(); ++i) {
    const auto row = vcFilterSummaryRow(*Criteria[i], Operators);
    for (Integer c = 0; c < 3; ++c) StringGrid1->SetCells(c, static_cast<Integer>(i) + 1, row[static_cast<size_t>(c)]);
  }
  // The grid shows every row; the button sits 9 pixels below it.
  const Integer ppi = PixelsPerInch();
  const Integer rows = StringGrid1->RowCount();
  // Each row takes its height plus one pixel of line, and 4 more go to the border: three criteria
  // make 4 rows, 4 * 19 + 4 = 80. The row height is a plain 18 pixels, so this sum is not scaled
  // either.
  StringGrid1->SetHeight(rows * (StringGrid1->DefaultRowHeight() + 1) + 4);
  OKBtn->SetTop(StringGrid1->Top() + StringGrid1->Height() + vcAdjustPixels(9, Screen()->PixelsPerInch()));
  OKBtn->SetLeft((ClientWidth() - OKBtn->Width()) / 2);
  SetClientHeight(OKBtn->Top() + OKBtn->Height() + vcAdjustPixels(10, ppi));
}

void TvcFilterDialogView::DoShow() {
  Font()->SetStyle(vcIntl()->DialogFontStyle());
  TForm::DoShow();
}

// Dialog must not be null, as its operator words are read here. The form has no owner; the
// unique_ptr frees it even when filling or showing throws.
void vcFilterDialogView(TvcFilterDialog* Dialog, const std::vector<std::unique_ptr<TvcFieldInfo>>& Criteria) {
  auto form = std::make_unique<TvcFilterDialogView>(nullptr);
  form->Fill(Criteria, Dialog->FieldOperators());
  form->ShowModal();
}
