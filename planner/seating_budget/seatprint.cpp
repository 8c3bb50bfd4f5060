/*
 * Shows the print options and draws the two seating trees on the printer. The form's buttons only
 * set the modal result; the caller passes the chosen options to PrintSeatingTrees. That function
 * opens a print job, derives its spacing from the printer's font, and walks both trees in one pass
 * with a shared vertical position. PrintPageFrame returns the next position after each node.
 */
#include "planner/seating_budget/seatprint.h"

#include <algorithm>
#include <cstdlib>

#include "planner/core/shells.h"
#include "planner/printing/abortprn.h"
#include "planner/printing/pageframe.h"
#include "planner/seating_budget/seating.h"
#include "gui/printers.h"
#include "platform/rtl/datetime.h"

namespace planner {

namespace {
// Set by the form's constructor and cleared by its destructor, so it does not point at a destroyed
// form.
TForm3* the_options = nullptr;
}

TForm3::TForm3(TComponent* AOwner) : TForm(AOwner) {
  the_options = this;
  SetName("Form3");
  SetCaption("Velmora");
  SetDesignFont(*Font());
  SetClientWidth(211);
  SetClientHeight(128);
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poScreenCenter);
  PrintIconsCheckBox = MakeCaptioned<TCheckBox>(this, "PrintIconsCheckBox", "Print Icons", 24, 16, 170, 17);
  PrintIconsCheckBox->SetChecked(true);
  PrintOnePageCheckBox =
      MakeCaptioned<TCheckBox>(this, "PrintOnePageCheckBox", "Print One Page Per Table", 24, 44, 170, 17);
  Button1 = MakeCaptioned<TButton>(this, "Button1", "&Print", 24, 86, 75, 25);
  Button1->SetDefault(true);
  Button2 = MakeCaptioned<TButton>(this, "Button2", "&Cancel", 112, 86, 75, 25);
  Button2->SetCancel(true);
  PrinterSetupDialog1 = new TPrinterSetupDialog(this);
  PrinterSetupDialog1->SetName("PrinterSetupDialog1");
  Button1->OnClick = [this](TObject*) { Button1Click(); };
  Button2->OnClick = [this](TObject*) { Button2Click(); };
}

TForm3::~TForm3() {
  if (the_options == this) the_options = nullptr;
}

void TForm3::Button1Click() { SetModalResult(PrinterSetupDialog1->Execute() ? mrOk : mrCancel); }

void TForm3::Button2Click() { SetModalResult(mrCancel); }

TForm3* SeatingPrintOptions() {
  // The result of CreateForm is not needed: the constructor has stored the new form in the_options
  // by the time it returns.
  if (!the_options) Application()->CreateForm<TForm3>();
  return the_options;
}

void PrintSeatingTrees(TSeatingForm& page, bool print_icons, bool one_page_per_table) {
  if (page.TreeView1->Items()->Count() == 0) {
    ShowMessage("Nothing To Print !");
    return;
  }
  TAbortablePrint job;
  TPrinter* printer = Printer();
  printer->SetTitle("Velmora - Seating-Tree");
  printer->BeginDoc();
  // Declared after job, so on an exception it is destroyed first. The closing calls at the end
  // keep the same order.
  TCleanup end_doc([printer] { printer->EndDoc(); });
  PrintPageNumber = 1;
  TCanvas* c = printer->Canvas();
  c->Font()->SetName("MS Sans Serif");
  c->Font()->SetSize(10);
  c->Font()->SetStyle({});
  // Half an inch in printer pixels, used as the margin and as the indent step: tables start at 2 *
  // m and guests at 3 * m.
  const int32_t m = c->Font()->PixelsPerInch() / 2;
  const int32_t a = c->TextHeight("A");
  // With a font height of 83 and a letter height of 100, a line is 83 + 50 = 133. At 600 pixels
  // per inch m is 300, so the icon size is the least of 200, 150 and 133.
  const int32_t line = std::abs(c->Font()->Height()) + (2 * a) / 4;
  // Twice the letter height would run the state icon into the image icon
  // and both into the next line: the icons keep to their half margin and
  // their line.
  const int32_t icon = std::min({2 * a, m / 2, line});
  const int32_t page_height = printer->PageHeight();

  c->TextOut(m, m, "Velmora - Seating " + DateTimeToStr(Now()));
  int32_t y = m + line;
  // Kept across both trees, so the very first table stays under the heading, while the right
  // tree's first table starts its own page when that option is on.
  bool first = true;
  auto draw = [&](const TSeatIconList& list, int index, int32_t left, int32_t top) {
    if (!list.Has(index)) return;
    TBitmap picture;
    list.list.GetBitmap(index, picture);
    c->StretchDraw(Rect(left, top, left + icon, top + icon), &picture);
  };
  for (TTreeView* tree : {page.TreeView1, page.TreeView2}) {
    TTreeNodes* items = tree->Items();
    // The break leaves only the inner loop; this flag also ends the outer one, so the second tree
    // is not started after a stop. The document is still closed below.
    bool stopped = false;
    for (Integer i = 0; i < items->Count(); ++i) {
      if (PrintStopRequested()) {
        stopped = true;
        break;
      }
      TTreeNode* n = items->Item(i);
      const bool table = n->Level() == 0;
      const int32_t x = table ? 2 * m : 3 * m;
      if (table) {
        y = PrintPageFrame(y, m, line, page_height, m);
        // Passing page_height as the position tells PrintPageFrame that the page is full.
        if (one_page_per_table && !first) y = PrintPageFrame(page_height, m, line, page_height, m);
      }
      first = false;
      if (print_icons) {
        // The yellow face prints as its outlined twin, picture 1 of the images.
        const int s = n->StateIndex();
        // The state icon sits a full margin left of the text and the image icon half a margin. As
        // an icon is at most m / 2 wide, neither reaches the other or the text. Indexes of 0 and
        // below draw nothing.
        if (s == 7) draw(page.ImageList2, 1, x - m, y);
        else if (s > 0) draw(page.ImageList1, s, x - m, y);
        const int im = n->ImageIndex();
        if (im > 0) draw(page.ImageList2, im == 12 ? 1 : im, x - m / 2, y);
      }
      c->TextOut(x, y, n->Text());
      y = PrintPageFrame(y, m, line, page_height, m);
    }
    if (stopped) break;
  }
  end_doc.Close();
  job.Close();
}

}  // namespace planner
