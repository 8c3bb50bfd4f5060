/*
 * Records what is drawn on the printer's canvas as pages of operations and replays them onto a PDF
 * or a system printer when the document ends. BeginDoc opens a job with its first page, the canvas
 * passes its operations to Record, NewPage starts another page, and EndDoc hands the job to
 * Output, which picks the destination. Paper, orientation and resolution cannot be set while a
 * document is open, so recorded coordinates keep their meaning until output.
 */
#include "gui/printers.h"

#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cstdlib>
#include <fstream>

#include "gui/qtbridge.h"

namespace {

constexpr const char* kPdfPrinter = "Print to PDF";

// Must map each paper code to the same sheet as SheetSize, Letter as the fallback included, or the
// drawing would not fit the page it is replayed on.
QPageSize QtPageSize(int paper) {
  switch (paper) {
    case DMPAPER_A4: return QPageSize(QPageSize::A4);
    case DMPAPER_LEGAL: return QPageSize(QPageSize::Legal);
    default: return QPageSize(QPageSize::Letter);
  }
}

std::vector<std::string> SystemPrinters() {
  std::vector<std::string> names;
  for (const QString& n : QPrinterInfo::availablePrinterNames()) names.push_back(n.toStdString());
  names.push_back(kPdfPrinter);
  return names;
}

// Makes a job title usable as a file name: "a/b:c" becomes "a_b_c". The loop variable is unsigned
// so that bytes of 128 and more, as in UTF-8 letters, are kept; as negative chars they would count
// as below 32.
std::string SafeFileTitle(const std::string& title) {
  std::string out;
  for (unsigned char c : title) out += (c < 32 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
                                        c == '"' || c == '<' || c == '>' || c == '|') ? '_' : static_cast<char>(c);
  if (out.empty()) out = "untitled";
  if (out.size() > 80) out.resize(80);
  return out;
}

TPrintFileQuestion g_print_file_question = nullptr;

// The device runs at dpi_y on both axes, so x values recorded at dpi_x are stretched by dpi_y /
// dpi_x. With 300 by 600 dpi and offset_x 75, the origin moves to 75 * 600 / 300 = 150 and a
// recorded x of 100 lands at 150 + 200 = 350. Translating before scaling keeps the offset from
// being stretched twice.
void Replay(QPainter& painter, const TPrintJob& job, QPagedPaintDevice& device, Integer dpi_x, Integer dpi_y,
            Integer offset_x, Integer offset_y) {
  for (size_t i = 0; i < job.pages.size(); ++i) {
    if (i > 0) device.newPage();
    painter.save();
    painter.translate(offset_x * static_cast<double>(dpi_y) / dpi_x, offset_y);
    if (dpi_x != dpi_y) painter.scale(static_cast<double>(dpi_y) / dpi_x, 1.0);
    for (const TCanvasOp& op : job.pages[i]) TCanvas::Render(qtbridge::AsNative(painter), op);
    painter.restore();
  }
}

}  // namespace

void SetPrintFileQuestion(TPrintFileQuestion question) { g_print_file_question = question; }

void SheetSize(int paper, int& w, int& h) {
  switch (paper) {
    case DMPAPER_A4: w = 8268; h = 11693; break;
    case DMPAPER_LEGAL: w = 8500; h = 14000; break;
    default: w = 8500; h = 11000; break;
  }
}

std::string TPrintJob::Describe() const {
  std::string s = "job \"" + title + "\" " + (orientation == poPortrait ? "portrait" : "landscape") + " " +
                  std::to_string(page_width) + "x" + std::to_string(page_height) + " pages=" +
                  std::to_string(pages.size()) + "\n";
  for (size_t i = 0; i < pages.size(); ++i) {
    s += "page " + std::to_string(i + 1) + "\n";
    for (const TCanvasOp& op : pages[i]) s += op.Describe() + "\n";
  }
  return s;
}

Integer TPrinterCanvas::DeviceCaps(int index) const { return printer_->DeviceCaps(index); }

void TPrinterCanvas::Emit(const TCanvasOp& op) {
  // A recorded picture is told apart from others by its pixels' hash.
  if (op.kind == TCanvasOpKind::Image && op.image) {
    TCanvasOp recorded = op;
    recorded.image_hash = qtbridge::ImageHash(op.image->image);
    printer_->Record(recorded);
    return;
  }
  printer_->Record(op);
}

TPrinter::TPrinter() : canvas_(this), printers_(SystemPrinters()) { SetResolution(600, 600); }

TPrinter::~TPrinter() = default;

void TPrinter::Reset() {
  // An open job goes first, because SetResolution throws while printing; aborted_ is cleared
  // afterwards, since Abort sets it.
  if (printing_) Abort();
  orientation_ = poPortrait;
  paper_ = DMPAPER_LETTER;
  SetResolution(600, 600);
  title_.clear();
  last_job_ = TPrintJob();
  last_output_.clear();
  output_file_.clear();
  printers_ = SystemPrinters();
  printer_index_ = -1;
  aborted_ = false;
  ResetCanvasTools();
}

void TPrinter::SetOrientation(TPrinterOrientation o) {
  if (printing_) throw EPrinter("Printing in progress");
  orientation_ = o;
}

void TPrinter::SetPaperSize(int code) {
  if (printing_) throw EPrinter("Printing in progress");
  paper_ = code;
}

void TPrinter::SetResolution(Integer dpi_x, Integer dpi_y) {
  if (printing_) throw EPrinter("Printing in progress");
  dpi_x_ = dpi_x > 0 ? dpi_x : 600;
  dpi_y_ = dpi_y > 0 ? dpi_y : 600;
  canvas_.SetPixelsPerInch(dpi_x_, dpi_y_);
}

Integer TPrinter::PhysicalWidth() const {
  int w, h;
  SheetSize(paper_, w, h);
  // Landscape swaps the sheet's sides. Letter at 600 dpi is 8500 * 600 / 1000 = 5100 pixels wide
  // upright and 6600 in landscape.
  return orientation_ == poPortrait ? MulDiv(w, dpi_x_, 1000) : MulDiv(h, dpi_x_, 1000);
}

Integer TPrinter::PhysicalHeight() const {
  int w, h;
  SheetSize(paper_, w, h);
  return orientation_ == poPortrait ? MulDiv(h, dpi_y_, 1000) : MulDiv(w, dpi_y_, 1000);
}

// A quarter inch per side: 150 pixels at 600 dpi, so an upright Letter page has 5100 - 2 * 150 =
// 4800 printable pixels across.
Integer TPrinter::PhysicalOffsetX() const { return dpi_x_ / 4; }
Integer TPrinter::PhysicalOffsetY() const { return dpi_y_ / 4; }
Integer TPrinter::PageWidth() const { return PhysicalWidth() - 2 * PhysicalOffsetX(); }
Integer TPrinter::PageHeight() const { return PhysicalHeight() - 2 * PhysicalOffsetY(); }

Integer TPrinter::DeviceCaps(int index) const {
  switch (index) {
    case TECHNOLOGY: return DT_RASPRINTER;
    case LOGPIXELSX: return dpi_x_;
    case LOGPIXELSY: return dpi_y_;
    case HORZRES: return PageWidth();
    case VERTRES: return PageHeight();
    case PHYSICALWIDTH: return PhysicalWidth();
    case PHYSICALHEIGHT: return PhysicalHeight();
    case PHYSICALOFFSETX: return PhysicalOffsetX();
    case PHYSICALOFFSETY: return PhysicalOffsetY();
    // Millimetres, at 25.4 to the inch: 4800 pixels at 600 dpi give 4800 * 254 / 6000, rounded to
    // 203.
    case HORZSIZE: return MulDiv(PageWidth(), 254, dpi_x_ * 10);
    case VERTSIZE: return MulDiv(PageHeight(), 254, dpi_y_ * 10);
    case BITSPIXEL: return 24;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    default: return 0;
  }
}

void TPrinter::SetPrinters(const std::vector<std::string>& names) {
  printers_ = names;
  if (printer_index_ >= static_cast<Integer>(printers_.size())) printer_index_ = -1;
}

void TPrinter::SetPrinterIndex(Integer index) {
  if (index < -1 || index >= static_cast<Integer>(printers_.size())) throw EPrinter("Printer selected is not valid");
  printer_index_ = index;
}

// Copies title, orientation and printable size into the job, so a later SetTitle does not touch
// it. The first page is added at once, because Record relies on pages.back() existing whenever
// printing_ is true.
void TPrinter::BeginDoc() {
  if (printing_) throw EPrinter("Printing in progress");
  if (printers_.empty()) throw EPrinter("There is no default printer currently selected");
  printing_ = true;
  aborted_ = false;
  job_ = TPrintJob();
  job_.title = title_;
  job_.orientation = orientation_;
  job_.page_width = PageWidth();
  job_.page_height = PageHeight();
  job_.pages.emplace_back();
  canvas_.SetPenPos({0, 0});
  canvas_.SetClipRect(TRect{});
}

void TPrinter::NewPage() {
  if (!printing_) throw EPrinter("Printer is not currently printing");
  job_.pages.emplace_back();
  canvas_.SetPenPos({0, 0});
}

void TPrinter::Record(const TCanvasOp& op) {
  // Drawing outside a document goes nowhere, as on the platform's idle printer.
  if (printing_) job_.pages.back().push_back(op);
}

// The job is closed and kept in last_job_ before Output runs, so when Output throws, the printer
// is idle again and LastJob still has the pages.
void TPrinter::EndDoc() {
  if (!printing_) throw EPrinter("Printer is not currently printing");
  printing_ = false;
  ResetCanvasTools();
  last_job_ = std::move(job_);
  job_ = TPrintJob();
  Output(last_job_);
}

void TPrinter::Abort() {
  if (!printing_) return;
  printing_ = false;
  aborted_ = true;
  job_ = TPrintJob();
  ResetCanvasTools();
}

// The canvas outlives the job: a job that rotated or coloured the font or
// widened the pen would otherwise hand that to the next job, which may print
// with whatever it finds.
void TPrinter::ResetCanvasTools() {
  TFont font;
  font.SetPixelsPerInch(dpi_y_);
  canvas_.Font()->Assign(font);
  canvas_.Pen()->Assign(TPen());
  canvas_.Brush()->Assign(TBrush());
}

// last_output_ is emptied first and set only after a PDF is written, so it stays empty for a job
// that was printed, declined by the user or failed.
void TPrinter::Output(const TPrintJob& job) {
  last_output_.clear();
  std::string path;
  if (const char* dir = std::getenv("VELMORA_PRINT_DIR"); dir && *dir) {
    QDir d(QString::fromUtf8(dir));
    if (!d.exists() && !d.mkpath(".")) throw EPrinter(std::string("Cannot create the print folder ") + dir);
    // One past the highest number there, so no earlier job's file is replaced
    // (counting the files would reuse a number after one was deleted).
    int n = 1;
    for (const QString& f : d.entryList({"*.pdf"}, QDir::Files)) {
      bool ok = false;
      // The number is the part before the first dash: with 001-a.pdf and 003-b.pdf there, n ends
      // at 4 and the new file starts with 004. Names without a leading number are skipped.
      int k = f.section('-', 0, 0).toInt(&ok);
      if (ok && k >= n && k < 999999) n = k + 1;  // a stray huge number cannot run the count over
    }
    char number[16];
    std::snprintf(number, sizeof number, "%03d", n);
    std::string base = std::string(dir) + "/" + number + "-" + SafeFileTitle(job.title);
    path = base + ".pdf";
    std::ofstream rec(base + ".txt", std::ios::binary | std::ios::trunc);
    rec << job.Describe();
  } else if (!output_file_.empty()) {
    path = output_file_;
  } else {
    std::string name;
    // Index -1 leaves the name empty, and QPrinter then keeps its default printer. The system is
    // asked again below, so a job for a named printer also becomes a file when none is installed.
    if (printer_index_ >= 0) name = printers_[static_cast<size_t>(printer_index_)];
    if (name == kPdfPrinter || QPrinterInfo::availablePrinterNames().isEmpty()) {
      if (!g_print_file_question) throw EPrinter("There is no default printer currently selected");
      path = g_print_file_question(SafeFileTitle(job.title) + ".pdf");
      if (path.empty()) return;  // the user kept the job off the disk
    } else {
      QPrinter printer(QPrinter::HighResolution);
      if (!name.empty()) printer.setPrinterName(QString::fromStdString(name));
      printer.setResolution(dpi_y_);
      // Full page puts the origin at the sheet's corner. Replay adds the printable area's offset
      // itself, so a margin here would shift the drawing twice.
      printer.setFullPage(true);
      printer.setPageSize(QtPageSize(paper_));
      printer.setPageOrientation(job.orientation == poPortrait ? QPageLayout::Portrait : QPageLayout::Landscape);
      printer.setDocName(qtbridge::ToQString(job.title));
      QPainter painter;
      if (!painter.begin(&printer)) throw EPrinter("Printer is not available: " + name);
      Replay(painter, job, printer, dpi_x_, dpi_y_, PhysicalOffsetX(), PhysicalOffsetY());
      painter.end();
      return;
    }
  }
  RenderJobToPdf(job, path, paper_, dpi_x_, dpi_y_, PhysicalOffsetX(), PhysicalOffsetY());
  last_output_ = path;
}

void RenderJobToPdf(const TPrintJob& job, const std::string& path, int paper, Integer dpi_x, Integer dpi_y,
                    Integer offset_x, Integer offset_y) {
  QPdfWriter writer(QString::fromStdString(path));
  writer.setResolution(dpi_y);
  writer.setCreator("Velmora");
  writer.setTitle(qtbridge::ToQString(job.title));
  // Zero margins for the same reason as the full-page mode in Output: the offset comes from
  // Replay.
  writer.setPageLayout(QPageLayout(QtPageSize(paper),
                                   job.orientation == poPortrait ? QPageLayout::Portrait : QPageLayout::Landscape,
                                   QMarginsF(0, 0, 0, 0)));
  QPainter painter;
  if (!painter.begin(&writer)) throw EPrinter("Cannot write the PDF file " + path);
  Replay(painter, job, writer, dpi_x, dpi_y, offset_x, offset_y);
  // Ended explicitly, since the painter's destructor would drop the result of end() and with it
  // the failure.
  if (!painter.end()) throw EPrinter("Cannot write the PDF file " + path);
}

TPrinter* Printer() {
  static TPrinter printer;
  return &printer;
}

Integer GetDeviceCaps(HDC dc, int index) { return dc ? dc->DeviceCaps(index) : 0; }
