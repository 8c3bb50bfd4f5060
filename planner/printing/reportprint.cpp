#include "planner/printing/reportprint.h"

#include "planner/printing/abortprn.h"
#include "planner/printing/pageframe.h"
#include "gui/forms.h"
#include "gui/printers.h"
#include "gui/windraw.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace planner {

const char* const kReportGiftHeadings[7] = {"Gift Description", "Store",      "Date Received",  "Date Thank-you",
                                            "Thank You Sent",   "Registered", "Return/Exchange"};

namespace {

// A field's text on one printed line: a note's line breaks become blanks so
// the line does not run into the lines below it.
std::string LineText(const TField* f) {
  if (!f || f->IsNull()) return "";
  const TFieldType type = f->DataType();
  std::string s = type == ftDate      ? DateToStr(f->AsDateTime())
                  : type == ftBoolean ? f->DisplayText()
                                      : f->AsString();
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string FieldLine(TDataSet* t, const std::string& name) { return LineText(t->FindField(name)); }

bool FieldFlag(TDataSet* t, const std::string& name) {
  const TField* f = t->FindField(name);
  return f && !f->IsNull() && f->AsBoolean();
}

class TReportPainter {
 public:
  TReportPainter(const TGuestReport& r, TPrinter* p) : r_(r), p_(p), c_(p->Canvas()) {}

  void Measure() {
    const double px = p_->DeviceCaps(LOGPIXELSX), py = p_->DeviceCaps(LOGPIXELSY);
    const double scale = px / static_cast<double>(r_.screen_ppi > 0 ? r_.screen_ppi : 96) * 1.2;
    top_ = static_cast<Integer>(Round(py * 0.1));
    left_ = static_cast<Integer>(Round(px * 0.1));
    bottom_ = p_->PageHeight() - top_;
    mid_ = p_->PageWidth() / 2 + left_;
    x_.assign(1, left_);
    for (const TReportColumn& col : r_.columns)
      x_.push_back(x_.back() + static_cast<Integer>(Round(col.screen_width * scale)));
    const double steps[7] = {0, 1.8, 1, 1.09, 1.12, 1.15, 0.85};
    companion_indent_ = static_cast<Integer>(Round(px * 0.25));
    column_gap_ = static_cast<Integer>(Round(px * 0.03));
    double g = left_;
    for (int i = 0; i < 7; ++i) gift_x_[i] = static_cast<Integer>(Round(g += steps[i] * px));
  }

  void Run(const TFont& font) {
    c_->Font()->Assign(font);
    // Text leaves what is beside it as it is: no cell background.
    c_->Brush()->SetStyle(bsClear);
    lh_ = static_cast<Integer>(Round(c_->TextHeight("Yy") * 1.1));
    PrintPageNumber = 1;
    if (r_.with_title) Out(left_, lh_, ReportTitleLine(r_.title));
    y_ = 3 * lh_;
    TDataSet* t = r_.guests;
    for (t->First(); !t->Eof(); t->Next()) {
      if (PrintStopRequested()) return;
      if (r_.calligraphy) AddressBlock();
      else ListingLines();
    }
    if (r_.calligraphy && second_) {
      // The last row holds one block and y is back on its top line: the
      // counts go under the row, not over the block.
      y_ += 7 * lh_;
      if (y_ + lh_ > bottom_) {
        p_->NewPage();
        y_ = top_;
      }
    }
    Out(left_, y_, r_.counts);
    t->First();
  }

 private:
  void Out(Integer x, Integer y, const std::string& s) {
    if (!s.empty()) c_->TextOut(x, y, s);
  }

  // `s` as it fits in `room` pixels: whole, or its longest beginning that
  // fits followed by "...".
  std::string Fit(const std::string& s, Integer room) {
    if (s.empty() || c_->TextWidth(s) <= room) return s;
    static const std::string kDots = "...";
    std::size_t lo = 0, hi = s.size();  // the longest fitting beginning has lo..hi characters
    while (lo < hi) {
      const std::size_t mid = (lo + hi + 1) / 2;
      if (c_->TextWidth(s.substr(0, mid) + kDots) <= room) lo = mid;
      else hi = mid - 1;
    }
    if (lo == 0) return c_->TextWidth(kDots) <= room ? kDots : std::string();
    return TrimRight(s.substr(0, lo)) + kDots;
  }
  Integer Next(Integer y) { return PrintPageFrame(y, top_, lh_, bottom_, left_); }

  void ListingLines() {
    TDataSet* t = r_.guests;
    // A value wider than its column is cut at the column's edge with an
    // ellipsis, so it never runs under the next column's value; the last
    // column may take the line up to the right margin.
    for (std::size_t k = 0; k < r_.columns.size(); ++k) {
      const Integer edge = k + 1 < r_.columns.size() ? x_[k + 1] - column_gap_ : p_->PageWidth() - left_;
      Out(x_[k], y_, Fit(LineText(r_.columns[k].field), edge - x_[k]));
    }
    if (!r_.companion_menu.empty() && Trim(FieldLine(t, "GuestMenu")) == r_.companion_menu &&
        FieldFlag(t, "GuestRSVP_CkF1")) {
      // The counts line counts this companion: the listing names them.
      const std::string guest = Trim(FieldLine(t, "Guest"));
      y_ = Next(y_);
      Out(left_ + companion_indent_, y_,
          guest.empty() ? "Guest of " + Trim(FieldLine(t, "FirstN") + " " + FieldLine(t, "LastN")) : "Guest: " + guest);
    }
    const std::string n = std::to_string(r_.gift_slot);
    if (r_.gift_slot > 0) {
      const std::string values[7] = {FieldLine(t, "Gift" + n),     FieldLine(t, "GiftStore" + n),
                                     FieldLine(t, "GiftDate" + n), FieldLine(t, "ThankDate" + n),
                                     FieldLine(t, "ThankYou" + n), FieldLine(t, "Register" + n),
                                     FieldLine(t, "Return" + n)};
      if (!values[0].empty() || !values[1].empty() || !values[2].empty() || !values[3].empty()) {
        y_ = Next(Next(y_));
        for (int i = 0; i < 7; ++i) Out(gift_x_[i], y_, kReportGiftHeadings[i]);
        y_ = Next(y_);
        for (int i = 0; i < 7; ++i) Out(gift_x_[i], y_, values[i]);
        y_ = Next(y_);
        Out(left_, y_, "Gift Notes: " + FieldLine(t, "GiftNote" + n));
        y_ = Next(y_);
      }
    }
    y_ = Next(y_);
  }

  // Every block is five lines high whatever it leaves out, so the rows line
  // up; a row of two blocks takes seven lines.
  void AddressBlock() {
    TDataSet* t = r_.guests;
    const Integer x = second_ ? mid_ : left_;
    const std::string title = FieldLine(t, "Title");
    const std::string name = (title.empty() ? "" : title + " ") + FieldLine(t, "FirstN") + " " + FieldLine(t, "LastN");
    // A guest who shares an address keeps "n/a" as the addressee, meaning none
    // of their own: the block is headed by the guest's name.
    std::string addressee = FieldLine(t, "Addressee");
    if (SameText(Trim(addressee), "n/a")) addressee = Trim(name);
    Out(x, y_, addressee);
    y_ += lh_;
    Out(x, y_, "Name: " + name);
    y_ += lh_;
    const std::string guest = FieldLine(t, "Guest");
    if (!guest.empty()) {
      Out(x, y_, "Guest: " + guest);
      y_ += lh_;
    }
    Out(x, y_, FieldLine(t, "AddLine1"));
    y_ += lh_;
    const std::string line2 = FieldLine(t, "AddLine2");
    if (!line2.empty()) {
      Out(x, y_, line2);
      y_ += lh_;
    }
    Out(x, y_, FieldLine(t, "City") + ", " + FieldLine(t, "State") + "  " + FieldLine(t, "ZipCode") + "  " +
                   FieldLine(t, "Country"));
    if (guest.empty()) y_ += lh_;
    if (line2.empty()) y_ += lh_;
    if (!second_) y_ -= 7 * lh_;
    second_ = !second_;
    y_ += 2 * lh_;
    if (y_ + 6 * lh_ >= bottom_) {
      p_->NewPage();
      y_ = top_;
    }
  }

  const TGuestReport& r_;
  TPrinter* p_;
  TCanvas* c_;
  Integer top_ = 0, left_ = 0, bottom_ = 0, mid_ = 0, lh_ = 0, y_ = 0;
  std::vector<Integer> x_;
  Integer gift_x_[7] = {};
  Integer companion_indent_ = 0;
  Integer column_gap_ = 0;  // kept clear between a value and the next column
  bool second_ = false;
};

}  // namespace

std::string ReportTitleLine(const std::string& hint) {
  const std::size_t eq = hint.find('=');
  if (eq == std::string::npos) return hint;
  return eq + 2 < hint.size() ? hint.substr(eq + 2, 256) : std::string();
}

void PrintGuestReport(const TGuestReport& report, const TFont& font) {
  TPrinter* p = Printer();
  p->SetOrientation(report.landscape && !report.calligraphy ? poLandscape : poPortrait);
  Application()->ProcessMessages();
  TReportPainter painter(report, p);
  painter.Measure();
  // The grid does not follow the report record by record: repainting it for
  // every guest would take most of the job's time. It shows the guest the
  // report ends on.
  TControlsDisabled held(report.guests);
  TAbortablePrint job;
  p->SetTitle("Velmora " + DateTimeToStr(Now()));
  // What was drawn comes out even when the job fails; the failure is reported
  // by the caller.
  TCleanup end_doc([p] {
    if (p->Printing()) p->EndDoc();
  });
  p->BeginDoc();
  painter.Run(font);
  job.Close();
  end_doc.Close();
  held.Close();
}

}  // namespace planner
