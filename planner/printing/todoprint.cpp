/*
 * Draws two paper forms straight onto the printer canvas: a table of records that runs over as
 * many pages as it needs, and a fixed single page of tick boxes. The list walks the caller's live
 * dataset, so it first posts a pending edit, bookmarks the row and holds the controls, and undoes
 * this in reverse order at the end. Its column positions are worked out once from the printer
 * resolution and the chosen font. The worksheet reads no data: its layout is inches multiplied by
 * the resolution.
 */
#include "planner/printing/todoprint.h"

#include <cmath>

#include "planner/printing/abortprn.h"
#include "planner/printing/pageframe.h"
#include "gui/printers.h"
#include "gui/windraw.h"
#include "platform/rtl/datetime.h"

namespace planner {

namespace {

// An Exception raised by the lookup or the conversion gives an empty cell, so one bad value does
// not end the print halfway. as_date wins when both flags are set.
std::string ReadText(TDataSet* t, const char* name, bool as_date = false, bool as_integer = false) {
  try {
    TField* f = t->FieldByName(name);
    if (f->IsNull()) return "";
    if (as_date) return DateToStr(f->AsDateTime());
    // Cuts toward zero: 12.9 prints as 12 and -0.5 as 0.
    if (as_integer) return std::to_string(static_cast<long long>(std::trunc(f->AsFloat())));
    return f->AsString();
  } catch (const Exception&) {
    return "";
  }
}

struct TWorksheetRow {
  const char* label;
  // Digits 0 to 7, each an index into the worksheet's cols array. "0145" gives boxes under NAME
  // and ADDRESS for both persons.
  const char* boxes;
};

const TWorksheetRow kWorksheetRows[] = {
    {"Mail", "0145"},
    {"Magazines", "0145"},
    {"Driver's License", "0145"},
    {"Auto Registration", "0145"},
    {"Voter Registration", "0145"},
    {"Social Security", "01234567"},
    {"School", "012456"},
    {"Work Records", "01234567"},
    {"Bank Accounts", "01234567"},
    {"Stock Broker", "013457"},
    {"I.R.A. Accounts", "01234567"},
    {"Safe-Deposit Box", "01234567"},
    {"Loan Accounts", "01234567"},
    {"Credit Cards", "013456"},
    {"Stocks and Bonds", "01234567"},
    {"Wills", "01234567"},
    {"Property Titles", "01234567"},
    {"Insurance", "01234567"},
    {"Passports", "012456"},
    {"Lease Contracts", "0145"},
};

}  // namespace

void PrintToDoList(TDataSet* table, const TFont& font, const std::string& event_caption) {
  TAbortablePrint job;
  // Keep the row being edited; an idle table is left alone (putting an empty
  // list in edit mode would store a blank record).
  if (table->State() == dsEdit || table->State() == dsInsert) table->Post();

  TPrinter* printer = Printer();
  printer->SetTitle("Velmora Event List");
  printer->BeginDoc();
  TCanvas* c = printer->Canvas();
  c->Font()->Assign(font);

  const int32_t line = c->TextHeight("Yy");
  const int32_t page_height = printer->PageHeight();
  const int32_t page_width = printer->PageWidth();
  const int32_t top = printer->DeviceCaps(LOGPIXELSY) / 2;
  const int32_t left = top / 2;
  // Each column starts after a sample of the widest text expected before it, so the columns grow
  // with the chosen font.
  const int32_t days_x = left + c->TextWidth("Yes  ");
  const int32_t date_x = days_x + c->TextWidth("3650 ");
  const int32_t init_x = date_x + c->TextWidth("00/00/000000");
  const int32_t item_x = init_x + 14 * c->TextWidth("X");
  const int32_t item_right = page_width - left;
  // Taken before First() moves the table off the current row.
  TBookmark mark = table->GetBookmark();

  std::string title = "To-Do List    ";
  if (!event_caption.empty()) title = event_caption + " " + title;
  c->TextOut(left, top, title + DateTimeToStr(Now()));
  int32_t y = top + 2 * line;

  PrintPageNumber = 1;
  table->First();
  PrintAbort = false;
  // If the loop throws, these three are destroyed in reverse: the document ends, the row comes
  // back, then the controls are released. The Close calls at the end keep the same order.
  TControlsDisabled held(table);
  TBookmarkKept back(table, mark, true);
  TCleanup end_doc([printer] { printer->EndDoc(); });
  while (!table->Eof()) {
    if (PrintStopRequested()) break;
    const std::string by = ReadText(table, "By");
    const std::string date = ReadText(table, "ByDate", true);
    const std::string days = ReadText(table, "Days", false, true);
    const std::string item = ReadText(table, "Item");
    const std::string init = ReadText(table, "Init");
    // The rectangle starts with no height; DT_CALCRECT draws nothing and moves the bottom down to
    // fit the wrapped text.
    TRect r{item_x, y, item_right, y};
    DrawText(c->Handle(), item, r, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    // An empty item still takes one line, so the next record does not print over this one.
    const int32_t height = std::max<int32_t>(r.Bottom - r.Top, line);
    // An item that would run past the bottom margin starts the next page
    // (unless it is already the first item of a page).
    if (y + height > page_height - top && y > top + 2 * line) {
      y = PrintPageFrame(page_height - top, top, line, page_height, left);
      r = TRect{item_x, y, item_right, y + height};
    }
    c->TextOut(left, y, by);
    c->TextOut(days_x, y, days);
    c->TextOut(date_x, y, date);
    c->TextOut(init_x, y, init);
    // Measuring may have changed the right edge, so the full column width is restored before
    // drawing.
    r.Right = item_right;
    DrawText(c->Handle(), item, r, DT_WORDBREAK | DT_NOPREFIX);
    y += height;
    table->Next();
    // Skipped after the last record, so a full page is not followed by an empty one.
    if (!table->Eof()) y = PrintPageFrame(y, top, line, page_height, left);
  }
  end_doc.Close();
  back.Close();
  held.Close();
  job.Close();
}

bool PrintChangesWorksheet(TPrintDialog& dialog) {
  if (!dialog.Execute()) return false;
  // The resolution of the printer the dialog chose.
  TPrinter* printer = Printer();
  const double px = printer->DeviceCaps(LOGPIXELSX);
  const double py = printer->DeviceCaps(LOGPIXELSY);
  // Left edges of four columns for each person; index h + 4 is heading h for the second one. At
  // 300 dots per inch, 2.5 becomes 750.
  const double column_inches[8] = {2.5, 3, 3.5, 4, 5, 5.5, 6, 6.5};
  Integer cols[8];
  for (int i = 0; i < 8; ++i) cols[i] = static_cast<Integer>(px * column_inches[i]);
  const Integer label_x = static_cast<Integer>(px * 0.5);
  const Integer first_y = static_cast<Integer>(py * 3.5);

  printer->SetTitle("Velmora Changes Worksheet");
  printer->BeginDoc();
  TCanvas* c = printer->Canvas();
  c->Font()->SetName("Arial");
  c->Font()->SetSize(9);
  c->Font()->SetStyle({});
  Integer line = static_cast<Integer>(c->TextHeight("Yy") * 1.2);
  const char* headings[4] = {"NAME", "ADDRESS", "MARITAL STATUS", "BENEFICIARY"};
  for (int h = 0; h < 4; ++h) {
    const std::string text = headings[h];
    const Integer n = static_cast<Integer>(text.size());
    for (int side : {0, 4}) {
      // Headings run downward, one letter per line, and leave one empty line above the first row.
      // NAME starts 5 lines above first_y and its last letter stands 2 lines above it.
      Integer y = first_y - (n + 1) * line;
      for (char ch : text) {
        c->TextOut(cols[h + side], y, std::string(1, ch));
        y += line;
      }
    }
  }
  c->Font()->SetSize(12);
  c->TextOut(label_x, static_cast<Integer>(py * 0.4), "Legal Changes Worksheet");
  c->TextOut(cols[1], static_cast<Integer>(py * 0.7), "BRIDE");
  c->TextOut(cols[5], static_cast<Integer>(py * 0.7), "GROOM");
  // Measured again because the rows use the 12 point font, not the 9 point one of the headings.
  line = static_cast<Integer>(c->TextHeight("Yy") * 1.2);
  c->Pen()->SetWidth(1);
  const Integer side = static_cast<Integer>(0.7 * line);
  Integer y = first_y;
  for (const TWorksheetRow& row : kWorksheetRows) {
    c->TextOut(label_x, y, row.label);
    for (const char* d = row.boxes; *d; ++d) {
      const Integer x = cols[*d - '0'];
      c->Rectangle(x, y, x + side, y + side);
    }
    y += line;
  }
  printer->EndDoc();
  return true;
}

}  // namespace planner
