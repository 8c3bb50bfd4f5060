#include "planner/seating_budget/budgetprint.h"

#include <algorithm>
#include <cmath>

#include "planner/printing/abortprn.h"
#include "planner/printing/pageframe.h"
#include "planner/seating_budget/budgdata.h"
#include "gui/printers.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/numconv.h"

namespace planner {

namespace {

std::string FieldText(TDataSet* t, const char* name) {
  try {
    return t->FieldByName(name)->DisplayText();
  } catch (const Exception&) {
    return "";
  }
}

std::string MemoText(TDataSet* t, const char* name) {
  try {
    return t->FieldByName(name)->AsString();
  } catch (const Exception&) {
    return "";
  }
}

Currency Money(TDataSet* t, const char* name) {
  try {
    return t->FieldByName(name)->AsCurrency();
  } catch (const Exception&) {
    return Currency();
  }
}

// Splits a note into the lines it prints as within `width` (its own line
// breaks kept, long lines broken between words, a word wider than the line
// between characters).
std::vector<std::string> WrapText(TCanvas* c, const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string paragraph;
  auto flush_paragraph = [&] {
    std::string line;
    std::size_t i = 0;
    while (i <= paragraph.size()) {
      const std::size_t end = std::min(paragraph.find(' ', i), paragraph.size());
      std::string word = paragraph.substr(i, end - i);
      i = end + 1;
      const std::string tried = line.empty() ? word : line + " " + word;
      if (c->TextWidth(tried) <= width) {
        line = tried;
        continue;
      }
      if (!line.empty()) lines.push_back(line);
      line.clear();
      while (c->TextWidth(word) > width && word.size() > 1) {
        std::size_t n = word.size() - 1;
        while (n > 1 && c->TextWidth(word.substr(0, n)) > width) --n;
        lines.push_back(word.substr(0, n));
        word = word.substr(n);
      }
      line = word;
    }
    lines.push_back(line);
    paragraph.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') continue;
    if (text[i] == '\n') flush_paragraph();
    else paragraph += text[i];
  }
  if (!paragraph.empty()) flush_paragraph();
  return lines;
}

// Column edges from x0 and the widths. A table that would end past `right`
// (a wide window widens the description column on the screen) is brought
// back inside: the first column gives up room, down to `least`; when that is
// not enough, the columns taken from the screen narrow in proportion (the
// last one, of a fixed size, keeps its width). `narrowed` tells whether
// either happened; a table that fits keeps its edges as they are.
std::vector<int> FitEdges(std::vector<int> widths, int x0, int right, int least, bool& narrowed) {
  auto total = [&] {
    Int64 sum = 0;
    for (int w : widths) sum += w;
    return sum;
  };
  const Int64 room = std::max(1, right - x0);
  narrowed = total() > room;
  if (narrowed && widths.size() > 1) {
    const Int64 excess = total() - room;
    widths[0] = static_cast<int>(std::max<Int64>(std::min(widths[0], least), widths[0] - excess));
    const Int64 fixed = widths.back();
    const Int64 scaled = total() - fixed;
    if (scaled + fixed > room && scaled > 0) {
      for (std::size_t i = 0; i + 1 < widths.size(); ++i)
        widths[i] = static_cast<int>(widths[i] * std::max<Int64>(0, room - fixed) / scaled);
      // What the truncations leave goes to the first column: the table ends at `right`.
      widths[0] += static_cast<int>(std::max<Int64>(0, room - total()));
    }
  }
  std::vector<int> edges = {x0};
  for (int w : widths) edges.push_back(edges.back() + w);
  return edges;
}

// The longest start of `text` no wider than `width`.
std::string CutToWidth(TCanvas* c, const std::string& text, int width) {
  if (c->TextWidth(text) <= width) return text;
  std::size_t n = text.size();
  while (n > 0 && c->TextWidth(text.substr(0, n)) > width) --n;
  return text.substr(0, n);
}

class TBudgetJob {
 public:
  TBudgetJob(TBudgetDataModule& data, const TBudgetPrintOptions& o) : data_(data), o_(o) {}
  void Run(const TFont& font);

 private:
  int Frame(int y) { return PrintPageFrame(y, top_, line_, page_height_, x0_); }
  // A money text's x: right-aligned against `right`, the gap dropped for a
  // closing parenthesis so the digits line up.
  int MoneyX(const std::string& text, int right) const {
    const bool paren = text.find(')') != std::string::npos;
    return right - c_->TextWidth(text) - (paren ? 0 : g_);
  }
  // A name's text in a narrowed table: what fits between the column's edges.
  std::string InColumn(const std::string& text, const std::vector<int>& edges, std::size_t column,
                       bool narrowed) const {
    return narrowed ? CutToWidth(c_, text, edges[column + 1] - edges[column] - 2 * g_) : text;
  }
  int PrintNote(int y, const std::string& text);
  void CategoryHeading();
  int y_ = 0;
  TBudgetDataModule& data_;
  const TBudgetPrintOptions& o_;
  TCanvas* c_ = nullptr;
  int top_ = 0, x0_ = 0, line_ = 0, d_ = 0, g_ = 0, page_height_ = 0, page_width_ = 0;
  std::vector<int> b_, e_;
  bool b_narrowed_ = false, e_narrowed_ = false;
};

void TBudgetJob::CategoryHeading() {
  PrintBoxedRow(c_, {"Description", "Who Pays", "Budget", "Balance Fwd", "(Over)/Under", "Days"}, b_, y_, d_, g_);
  y_ = Frame(y_);
}

// A note whose lines do not fit on the rest of the page starts on the next
// one; one taller than a page goes on over as many pages as it needs, and
// what follows it starts below its last line.
int TBudgetJob::PrintNote(int y, const std::string& text) {
  const std::vector<std::string> lines = WrapText(c_, text, page_width_ - 4 * x0_);
  const int th = c_->TextHeight("IjJ");
  const int height = th * static_cast<int>(lines.size());
  if (y + height >= page_height_ - top_) y = Frame(std::max(y + height + top_, page_height_));
  for (const std::string& line : lines) {
    if (y + th >= page_height_ - top_) y = Frame(page_height_);
    c_->TextOut(x0_, y, line);
    y += th;
  }
  return y;
}

void TBudgetJob::Run(const TFont& font) {
  TPrinter* printer = Printer();
  TvcVDBTable* cat = data_.vcBudget1Table;
  TvcVDBTable* items = data_.vcWork2Table;
  printer->SetTitle("Velmora Budget");
  printer->BeginDoc();
  TCleanup end_doc([printer] { printer->EndDoc(); });
  c_ = printer->Canvas();
  c_->Pen()->SetWidth(1);
  c_->Pen()->SetColor(clBlack);
  c_->Brush()->SetColor(clWhite);
  c_->Font()->Assign(font);
  const int inch = printer->DeviceCaps(LOGPIXELSY);
  top_ = inch / 2;
  x0_ = inch / 4;
  line_ = static_cast<int>(1.2 * c_->TextHeight("IjJ"));
  d_ = static_cast<int>(line_ - 0.1 * line_);
  g_ = c_->TextWidth(")");
  page_height_ = printer->PageHeight();
  page_width_ = printer->PageWidth();
  const double scale = static_cast<double>(printer->DeviceCaps(LOGPIXELSX)) / std::max(1, o_.screen_ppi) * 1.2;
  // Each table ends a left margin short of the page's right edge.
  const int right = page_width_ - x0_;
  std::vector<int> widths;
  for (int w : o_.category_widths) widths.push_back(static_cast<int>(w * scale));
  widths.push_back(2 * x0_);
  b_ = FitEdges(widths, x0_, right, c_->TextWidth("Description") + 2 * g_, b_narrowed_);
  widths.clear();
  for (int w : o_.item_widths) widths.push_back(static_cast<int>(w * scale));
  widths.push_back(4 * x0_);
  e_ = FitEdges(widths, x0_, right, c_->TextWidth("Item") + 2 * g_, e_narrowed_);

  PrintPageNumber = 1;
  y_ = top_ + 3 * line_;
  TBookmark mark = cat->GetBookmark();
  cat->DisableControls();
  TCleanup finish([&] {
    items->SetFiltered(false);
    try {
      cat->GotoBookmark(mark);
    } catch (const Exception&) {
      // The category it marked is gone; the grid stays where it is.
    }
    cat->FreeBookmark(mark);
    cat->EnableControls();
  });
  Currency sum_budget, sum_balance, sum_over;
  {
    if (o_.all_rows) cat->First();
    CategoryHeading();
    while (!cat->Eof()) {
      if (PrintStopRequested()) break;
      if (o_.all_rows && o_.payer_filter && FieldText(cat, "Pays") != o_.payer) {
        cat->Next();
        continue;
      }
      const Currency budget = Money(cat, "Budget"), balance = Money(cat, "Balance"), over = Money(cat, "OverUnder");
      sum_budget += budget;
      sum_balance += balance;
      sum_over += over;
      const std::string mb = FormatFloat(kMoneyPrintFormat, budget.ToDouble());
      const std::string ml = FormatFloat(kMoneyPrintFormat, balance.ToDouble());
      const std::string mo = FormatFloat(kMoneyPrintFormat, over.ToDouble());
      PrintTextRow(c_,
                   {InColumn(FieldText(cat, "Item"), b_, 0, b_narrowed_),
                    InColumn(FieldText(cat, "Pays"), b_, 1, b_narrowed_), mb, ml, mo, FieldText(cat, "Days")},
                   {b_[0] + g_, b_[1] + g_, MoneyX(mb, b_[3]), MoneyX(ml, b_[4]), MoneyX(mo, b_[5]), b_[5] + x0_ / 2},
                   b_, y_, d_, true);
      y_ = Frame(y_);
      if (o_.notes) {
        const std::string note = MemoText(cat, "Notes");
        if (!note.empty()) {
          y_ = Frame(y_);
          y_ = PrintNote(y_, note);
        }
        y_ = Frame(y_);
      }
      if (o_.details) {
        y_ = Frame(y_);
        PrintBoxedRow(c_, {"Item", "Total", "Payment", "Balance", "Due Date"}, e_, y_, d_, g_);
        y_ = Frame(y_);
        items->SetFilter("Counter = '" + FieldText(cat, "RecordID") + "'");
        items->SetFiltered(true);
        Currency total, paid, owed;
        std::vector<std::string> notes;
        for (items->First(); !items->Eof(); items->Next()) {
          const Currency t = Money(items, "Total"), p = Money(items, "Deposit"), b = Money(items, "Balance");
          total += t;
          paid += p;
          owed += b;
          const std::string mt = FormatFloat(kMoneyPrintFormat, t.ToDouble());
          const std::string mp = FormatFloat(kMoneyPrintFormat, p.ToDouble());
          const std::string mw = FormatFloat(kMoneyPrintFormat, b.ToDouble());
          PrintTextRow(c_, {InColumn(FieldText(items, "Item"), e_, 0, e_narrowed_), mt, mp, mw, FieldText(items, "DueDate")},
                       {e_[0] + g_, MoneyX(mt, e_[2]), MoneyX(mp, e_[3]), MoneyX(mw, e_[4]), e_[4] + g_ + x0_ / 2},
                       e_, y_, d_, true);
          y_ = Frame(y_);
          notes.push_back(MemoText(items, "Notes"));
        }
        items->SetFiltered(false);
        // The totals of the items just printed (not whatever the item grid's
        // footers last showed).
        const std::string ft = MoneyFooterText(total), fp = MoneyFooterText(paid), fo = MoneyFooterText(owed);
        PrintTextRow(c_, {" ", ft, fp, fo}, {e_[0] + g_, MoneyX(ft, e_[2]), MoneyX(fp, e_[3]), MoneyX(fo, e_[4])}, e_,
                     y_, 0, false);
        if (o_.notes)
          for (const std::string& note : notes)
            if (!note.empty()) {
              y_ = Frame(y_);
              y_ = PrintNote(y_, note);
            }
      }
      if (!o_.all_rows) break;
      cat->Next();
      if (o_.notes || o_.details) {
        y_ = Frame(Frame(y_));
        CategoryHeading();
      }
    }
    if (o_.all_rows && !PrintAbort) {
      const std::string fb = MoneyFooterText(sum_budget), fl = MoneyFooterText(sum_balance),
                        fo = MoneyFooterText(sum_over);
      PrintTextRow(c_, {" ", " ", fb, fl, fo}, {b_[0] + g_, b_[1] + g_, MoneyX(fb, b_[3]), MoneyX(fl, b_[4]),
                                                MoneyX(fo, b_[5])},
                   b_, y_, 0, false);
    }
  }
  finish.Close();
  end_doc.Close();
}

}  // namespace

void PrintBoxedRow(TCanvas* c, const std::vector<std::string>& texts, const std::vector<int>& edges, int y, int h,
                   int inset) {
  if (edges.empty()) return;
  c->MoveTo(edges.front(), y - h / 2);
  c->LineTo(edges.back(), y - h / 2);
  for (std::size_t i = 0; i < texts.size() && i < edges.size(); ++i) c->TextOut(edges[i] + inset, y - h / 4, texts[i]);
  for (int x : edges) {
    c->MoveTo(x, y - h / 2);
    c->LineTo(x, y + h);
  }
  c->MoveTo(edges.front(), y + h);
  c->LineTo(edges.back(), y + h);
}

void PrintTextRow(TCanvas* c, const std::vector<std::string>& texts, const std::vector<int>& xs,
                  const std::vector<int>& edges, int y, int d, bool rules) {
  for (std::size_t i = 0; i < texts.size() && i < xs.size(); ++i) c->TextOut(xs[i], y, texts[i]);
  if (edges.empty()) return;
  if (d != 0) {
    c->MoveTo(edges.front(), y + d);
    c->LineTo(edges.back(), y + d);
  }
  if (rules)
    for (int x : edges) {
      c->MoveTo(x, y - d);
      c->LineTo(x, y + d);
    }
}

void PrintBudgetJob(TBudgetDataModule& data, const TBudgetPrintOptions& options, const TFont& font) {
  TAbortablePrint job;
  TBudgetJob(data, options).Run(font);
  job.Close();
}

void PrintFormToFit(TForm& form, const std::string& title) {
  TBitmap image;
  form.Canvas()->GrabInto(TRect{0, 0, form.ClientWidth(), form.ClientHeight()}, image.NativeImage());
  TPrinter* printer = Printer();
  printer->SetTitle(title);
  printer->BeginDoc();
  const double fit = std::min(static_cast<double>(printer->PageWidth()) / std::max(1, image.Width()),
                              static_cast<double>(printer->PageHeight()) / std::max(1, image.Height()));
  const int w = static_cast<int>(image.Width() * fit), h = static_cast<int>(image.Height() * fit);
  printer->Canvas()->StretchDraw(TRect{0, 0, w, h}, &image);
  printer->EndDoc();
}

}  // namespace planner
