/*
 * Lays out and prints one-page jobs. RunJob opens the job, hands the canvas to the caller's lambda
 * and then ends or aborts the job, so the painters only draw. Envelopes and cards go through
 * DrawBlock, whose returned TBlockEnd tells Barcode where the code goes. The label sheet does its
 * own layout cell by cell and tests the room with PostnetExtent before it draws a code. Inches
 * become pixels inside the lambdas, because the canvas is fetched only after BeginDoc.
 */
#include "planner/printing/mailprint.h"

#include <algorithm>
#include <cmath>

#include "gui/dialogs.h"
#include "gui/printers.h"
#include "planner/printing/measure.h"
#include "planner/printing/postnet.h"
#include "platform/rtl/numconv.h"

namespace planner {

const char* const kPostnetNoRoomMessage = "Bar Code Does Not Fit On The Label. No Bar Code Printed";

const char* const kCarrierMessage =
    "Small objects (like RSVP envelopes) will not travel\nthrough many printers.\n\nThis will create a carrier "
    "sheet that will hold small\nobjects and allow them to travel through your printer.\n\nHeavy paper makes a "
    "better carrier and lasts longer.";

namespace {

// The largest number of label cells there are to print.
constexpr Integer kMaxCells = 36;

// The least distance between a label's bar code and the label's edges.
constexpr double kLabelBarPad = 0.03125;

float MarginOf(const std::string& text) { return static_cast<float>(MeasureOrDefault(text, 0)); }

// Where the last line of a block stood, for the bar code under it.
struct TBlockEnd {
  // The last line's left edge; 0 when the block has no lines.
  Integer x = 0;
  Integer lines = 0;
  Integer line_height = 0;
  float top = 0;
};

// Line i at y = trunc((i + 1) * h + top), x = trunc(dx + left), dx centring
// the line over the whole page width when asked.
TBlockEnd DrawBlock(TCanvas* c, const TTextBlock& b, Integer page_width) {
  const Integer dpi_x = c->DeviceCaps(LOGPIXELSX), dpi_y = c->DeviceCaps(LOGPIXELSY);
  c->Font()->Assign(b.font);
  const Integer h = c->TextHeight("JYyj");
  const float top = MarginOf(b.top) * dpi_y;
  const float left = MarginOf(b.left) * dpi_x;
  TBlockEnd end{0, static_cast<Integer>(b.lines.size()), h, top};
  // The first line stands one line height below the top margin: with h 50 and top 100, three lines
  // go to y 150, 200 and 250.
  for (std::size_t i = 0; i < b.lines.size(); ++i) {
    const Integer dx = b.centred ? (page_width - c->TextWidth(b.lines[i])) / 2 : 0;
    end.x = static_cast<Integer>(std::trunc(dx + left));
    c->TextOut(end.x, static_cast<Integer>(std::trunc((i + 1.0) * h + top)), b.lines[i]);
  }
  return end;
}

// Starts from the bottom of the last line: three lines of height 50 under a top of 100 give (3 +
// 1) * 50 + 100 = 300, and DrawPostnet adds `scale` inches to that. The bars align with the last
// line's x, which in a centred block need not be the leftmost.
void Barcode(TCanvas* c, const TBlockEnd& end, const std::vector<std::string>& lines, bool dp, float scale) {
  const Integer y = static_cast<Integer>(std::trunc((end.lines + 1.0) * end.line_height + end.top));
  DrawPostnet(c, y, end.x, dp, std::vector<std::string>(lines), scale);
}

// Begins a one-page job; the orientation is the job's own.
TCanvas* Begin(const std::string& title, bool landscape) {
  TPrinter* p = Printer();
  p->SetOrientation(landscape ? poLandscape : poPortrait);
  p->SetTitle(title);
  p->BeginDoc();
  return p->Canvas();
}

// EndDoc runs only after a complete draw; when `draw` throws, the job is aborted and the exception
// still reaches the caller.
template <class F>
void RunJob(const std::string& title, bool landscape, F draw) {
  TCanvas* c = Begin(title, landscape);
  try {
    draw(c);
  } catch (...) {
    Printer()->Abort();
    throw;
  }
  Printer()->EndDoc();
}

}  // namespace

TLabelGrid ReadLabelGrid(const TLabelSheet& sheet) {
  TLabelGrid g;
  Integer n = 0;
  // A count below one prints as one, as the preview shows it.
  g.cols = TryStrToInt(sheet.cols, n) ? std::max<Integer>(n, 1) : 1;
  g.rows = TryStrToInt(sheet.rows, n) ? std::max<Integer>(n, 1) : 1;
  g.height = MeasureOrDefault(sheet.height, 1.0);
  g.width = MeasureOrDefault(sheet.width, 3.0);
  g.top = MarginOf(sheet.top);
  g.left = MarginOf(sheet.left);
  return g;
}

std::string PostnetNoRoomMessage(const std::vector<std::string>& who) {
  return MessageNaming(kPostnetNoRoomMessage, who);
}

void PrintLabelSheet(const TLabelSheet& sheet) {
  const TLabelGrid g = ReadLabelGrid(sheet);
  // Labels whose bar code is left out, by their first line: told once, after
  // the sheet.
  std::vector<std::string> bad_zip, no_room;
  RunJob("Velmora", sheet.landscape, [&](TCanvas* c) {
    const Integer dpi_x = c->DeviceCaps(LOGPIXELSX), dpi_y = c->DeviceCaps(LOGPIXELSY);
    c->Font()->Assign(sheet.font);
    Integer label_h = c->TextHeight("JYyj");
    const float left = g.left * dpi_x, top = g.top * dpi_y;
    // The product is taken in 64 bits and cut to 36 before narrowing, so huge typed counts cannot
    // overflow. A 3 by 10 grid with 36 cells prints 30.
    const Integer count =
        std::min<Integer>({static_cast<Integer>(std::min<Int64>(Int64{g.cols} * g.rows, kMaxCells)), kMaxCells,
                           static_cast<Integer>(sheet.cells.size())});
    Integer column = 0;
    double x_off = 0, y_off = 0;
    for (Integer k = 0; k < count; ++k) {
      const std::vector<std::string>& lines = sheet.cells[static_cast<std::size_t>(k)];
      if (lines.empty()) continue;  // takes no position
      Integer h = label_h, extra = 0, block_left = 0;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        // The name is in the sheet's font, the lines after it in the detail font. `extra` comes
        // from the name's height, so it must be taken before h changes: with heights 60 and 40 it
        // is 72, the name stands at 60 and the next lines at 2 * 40 + 72 = 152 and at 192.
        if (sheet.place_cards && i == 0) {
          c->Font()->Assign(sheet.font);
          h = label_h = c->TextHeight("JYyj");
          extra = 0;
        } else if (sheet.place_cards && i == 1) {
          c->Font()->SetName(kPlaceCardDetailFont);
          c->Font()->SetSize(kPlaceCardDetailSize);
          extra = static_cast<Integer>(std::trunc(h * 1.2));
          h = c->TextHeight("JYyj");
        }
        std::string text = lines[i];
        // Just the part before the first CR LF is printed, so such a value keeps to its one line.
        if (std::size_t crlf = text.find("\r\n"); crlf != std::string::npos) text.resize(crlf);
        // Centres the text in its label: 500 pixels in a label of 900 get dx 200. A wider text
        // gets a negative dx and hangs over both sides alike.
        const Integer dx = static_cast<Integer>(std::trunc((dpi_x * g.width - c->TextWidth(text)) * 0.5));
        const Integer x = static_cast<Integer>(std::trunc(x_off + dx + left));
        block_left = i == 0 ? x : std::min(block_left, x);
        c->TextOut(x, static_cast<Integer>(std::trunc((i + 1.0) * h + top + y_off + extra)), text);
      }
      if (!sheet.place_cards && sheet.barcode) {
        // The code stands under the address, left-aligned with it, a quarter
        // inch below its last line when the label has the room, and never
        // outside its label: one that cannot fit is left out.
        std::string digits;
        if (!PostnetDigits(lines, sheet.delivery_point, digits)) {
          bad_zip.push_back(lines.front());
        } else {
          const TPostnetExtent e = PostnetExtent(c, digits);
          const Integer pad = InchesToPixels(kLabelBarPad, dpi_x);
          const Integer cell_left = static_cast<Integer>(std::trunc(x_off + left));
          const Integer cell_right = static_cast<Integer>(std::trunc(x_off + left + dpi_x * g.width));
          const Integer cell_bottom = static_cast<Integer>(std::trunc(y_off + top + dpi_y * g.height));
          const Integer text_bottom = static_cast<Integer>(std::trunc((lines.size() + 1.0) * h + top + y_off));
          // x is the middle of the first bar, hence the half pen to reach its outer edge. The
          // right limit is applied last: a code too wide for the label is pushed past the left
          // limit, which the test for `fits` then catches.
          Integer x = std::max(block_left, cell_left + pad + e.half_pen);
          x = std::min(x, cell_right - pad - e.width + e.half_pen);
          // At 300 dpi, for a 1 inch label at the page's top with text lines of 40, pad is 9,
          // half_pen 3 and e.height 43. Three lines end at 160 and put the baseline at 235. Five
          // end at 240: the baseline is pulled up from 315 to 288, and the bars' top at 248 still
          // clears the text. Six end at 280, so the code is left out.
          Integer baseline = static_cast<Integer>(std::trunc(text_bottom + 0.25 * dpi_y));
          baseline = std::min(baseline, cell_bottom - pad - e.half_pen);
          const bool fits = x - e.half_pen >= cell_left + pad && baseline - e.height + e.half_pen >= text_bottom;
          if (fits) DrawPostnetBars(c, baseline, x, digits);
          else no_room.push_back(lines.front());
        }
      }
      if (sheet.place_cards) c->Font()->Assign(sheet.font);
      // Offsets are truncated at each step: labels 787.5 pixels wide start at 0, 787 and 1574.
      x_off = std::trunc(x_off + dpi_x * g.width);
      if (++column >= g.cols) {
        column = 0;
        x_off = 0;
        y_off = std::trunc(y_off + dpi_y * g.height);
      }
    }
  });
  // Told after EndDoc, so neither message box holds up the open job; when the job throws, neither
  // is shown.
  if (!bad_zip.empty()) ShowMessage(PostnetZipMessage(bad_zip));
  if (!no_room.empty()) ShowMessage(PostnetNoRoomMessage(no_room));
}

// The return address is drawn from a copy, because its centring is switched off while the job is
// const. The bar code takes its place from the end of the guest block, not of the return address.
void PrintInvitationEnvelopes(const TEnvelopeJob& job) {
  RunJob("Velmora", job.landscape, [&](TCanvas* c) {
    const Integer w = Printer()->PageWidth();
    const TBlockEnd end = DrawBlock(c, job.guest, w);
    if (!job.inner && job.barcode) Barcode(c, end, job.guest.lines, job.delivery_point, 0.5f);
    if (!job.no_return) {
      TTextBlock ret = job.ret;
      ret.centred = false;
      DrawBlock(c, ret, w);
    }
  });
}

void PrintRsvpEnvelopes(const TRsvpEnvelopeJob& job) {
  RunJob("Velmora", job.landscape, [&](TCanvas* c) {
    const Integer w = Printer()->PageWidth();
    const TBlockEnd end = DrawBlock(c, job.couple, w);
    if (job.barcode) Barcode(c, end, job.couple.lines, job.delivery_point, 0.5f);
    TTextBlock ret = job.guest_return;
    ret.centred = false;
    DrawBlock(c, ret, w);
  });
}

void PrintRsvpCards(const TTextBlock& card, bool landscape) {
  RunJob("Velmora Invitations", landscape, [&](TCanvas* c) { DrawBlock(c, card, Printer()->PageWidth()); });
}

void PrintCarrierSheet() {
  ShowMessage(kCarrierMessage);
  TPrintDialog dialog;
  if (!dialog.Execute()) return;
  RunJob("Velmora", false, [](TCanvas* c) {
    const Integer dpi_x = c->DeviceCaps(LOGPIXELSX), dpi_y = c->DeviceCaps(LOGPIXELSY);
    const Integer w = Printer()->PageWidth(), h = Printer()->PageHeight();
    c->Font()->SetName("Courier");
    c->Font()->SetSize(10);
    c->Pen()->SetWidth(1);
    const std::string head = "Insert This End In Printer";
    // The heading's height is taken from the horizontal resolution, as the
    // guide has always been laid out.
    c->TextOut((w - c->TextWidth(head)) / 2, static_cast<Integer>(std::trunc(dpi_x * 0.5)), head);
    c->MoveTo(w / 2, 2 * dpi_y);
    c->LineTo(w / 2, h - 2 * dpi_y);
    // Seven guide lines half an inch apart, from the middle of the page to three inches below it.
    for (int k = 0; k <= 6; ++k) {
      const Integer y = static_cast<Integer>(std::trunc(dpi_y * 0.5 * k + h / 2));
      c->MoveTo(static_cast<Integer>(std::trunc(dpi_y * 0.5)), y);
      c->LineTo(static_cast<Integer>(std::trunc(w - dpi_y * 0.5)), y);
    }
    const Integer x = static_cast<Integer>(std::trunc(dpi_x * 0.7));
    Integer y = h - 2 * dpi_y;
    const Integer t = c->TextHeight("Center object and trace around its outline with a pen or pencil.");
    const Integer near = static_cast<Integer>(std::trunc(1.2 * t)), far = 2 * t;
    const struct {
      Integer step;
      const char* text;
    } lines[] = {{0, "Center object and trace around its outline with a pen or pencil."},
                 {near, "Draw diagonal lines (on this sheet) about 1/2 inch from each corner."},
                 {near, "The result should look similar to the small example."},
                 {far, "Cut the diagonal lines with a sharp knife."},
                 {near, "Insert the small objects' corners in the cut diagonals"},
                 {near, "(this holds the object in place when it goes through the printer)."},
                 {far, "Test print and adjust the Top and Left Margins for a perfect fit."}};
    // Each step adds to the running y: with t 50, near is 60 and far 100, so the texts stand 0,
    // 60, 120, 220, 280, 340 and 440 below the first.
    for (const auto& l : lines) {
      y += l.step;
      c->TextOut(x, y, l.text);
    }
    auto px = [&](double inches) { return static_cast<Integer>(std::trunc(inches * dpi_x)); };
    auto py = [&](double inches) { return static_cast<Integer>(std::trunc(inches * dpi_y)); };
    c->Rectangle(dpi_x, py(2.25), px(3.5), py(3.75));
    // Each row is one cut, start x, y to end x, y in inches, taking a quarter inch off a corner of
    // the rectangle above; the two must change together.
    const double corners[4][4] = {{1, 2.5, 1.25, 2.25}, {3.25, 2.25, 3.5, 2.5}, {3.25, 3.75, 3.5, 3.5},
                                  {1.25, 3.75, 1, 3.5}};
    for (const auto& d : corners) {
      c->MoveTo(px(d[0]), py(d[1]));
      c->LineTo(px(d[2]), py(d[3]));
    }
    c->TextOut(dpi_x, py(3.75) + c->TextHeight("example") / 2, "example");
  });
}

}  // namespace planner
