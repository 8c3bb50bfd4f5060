// The printer: one object for the run (Printer()), its canvas in device
// pixels of the printable area, and the output of each job.
//
// Every job is recorded: per page, the canvas operations in order, each with
// all its parameters (TCanvasOp). At EndDoc the recording is rendered, page by
// page, to a PDF in the folder VELMORA_PRINT_DIR names (no dialog; the
// recording is written beside it as text), else to the PDF file or the
// printer the print dialog chose; with no printer, to a PDF file the user
// names (an existing file is replaced only when the user agrees). Default device: Letter paper at 600 dots per
// inch, printable area inset a quarter inch on every side.
#pragma once

#include <string>
#include <vector>

#include "gui/canvas.h"

VELMORA_DECLARE_EXCEPTION(EPrinter, Exception);

enum TPrinterOrientation { poPortrait, poLandscape };

// Paper size codes (DMPAPER_).
enum : int { DMPAPER_LETTER = 1, DMPAPER_LEGAL = 5, DMPAPER_A4 = 9 };

// Asks the user where a job that no printer takes goes as a PDF file, given
// a file name made of the job's title: the path, or "" when the user keeps
// the job off the disk. The dialogs unit installs it when the program starts
// (a save dialog, then a question before an existing file is replaced).
using TPrintFileQuestion = std::string (*)(const std::string& suggested_name);
void SetPrintFileQuestion(TPrintFileQuestion question);

// A sheet's size upright, in thousandths of an inch (Letter for an unknown code).
void SheetSize(int paper, int& w, int& h);

struct TPrintJob {
  std::string title;
  TPrinterOrientation orientation = poPortrait;
  Integer page_width = 0;  // printable area, device pixels
  Integer page_height = 0;
  std::vector<std::vector<TCanvasOp>> pages;
  // The recording as text: a header line, then "page N" and one line per operation.
  std::string Describe() const;
};

class TPrinter;

class TPrinterCanvas : public TCanvas {
  VELMORA_CLASS(TPrinterCanvas, TCanvas)
 public:
  explicit TPrinterCanvas(TPrinter* printer) : printer_(printer) {}
  Integer DeviceCaps(int index) const override;
  TNativePainter* NativePainter() override { return nullptr; }

 protected:
  void Emit(const TCanvasOp& op) override;

 private:
  friend class TPrinter;
  TPrinter* printer_;
};

class TPrinter : public TObject {
  VELMORA_CLASS(TPrinter, TObject)
 public:
  TPrinter();
  ~TPrinter() override;

  TPrinterOrientation Orientation() const { return orientation_; }
  // Raises EPrinter while a document is open.
  void SetOrientation(TPrinterOrientation o);
  Integer PaperSize() const { return paper_; }
  void SetPaperSize(int dmpaper_code);
  // Resolution per axis; fonts of the canvas take the vertical one.
  void SetResolution(Integer dpi_x, Integer dpi_y);
  Integer PageWidth() const;
  Integer PageHeight() const;
  // The whole sheet and the offset of the printable area, device pixels.
  Integer PhysicalWidth() const;
  Integer PhysicalHeight() const;
  Integer PhysicalOffsetX() const;
  Integer PhysicalOffsetY() const;
  Integer DeviceCaps(int index) const;

  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& t) { title_ = t; }
  TCanvas* Canvas() { return &canvas_; }
  bool Printing() const { return printing_; }
  bool Aborted() const { return aborted_; }
  Integer PageNumber() const { return static_cast<Integer>(job_.pages.size()); }

  // Raises EPrinter when a document is already open or there is no printer.
  void BeginDoc();
  void NewPage();
  // Outputs every page drawn; raises EPrinter when no document is open.
  void EndDoc();
  // Drops the open document without output.
  void Abort();

  // Installed printers (those of the print system, then "Print to PDF").
  const std::vector<std::string>& Printers() const { return printers_; }
  // Replaces the list (tests; zero printers is allowed).
  void SetPrinters(const std::vector<std::string>& names);
  Integer PrinterIndex() const { return printer_index_; }
  // -1 selects the default printer.
  void SetPrinterIndex(Integer index);
  // Sends the next jobs to this PDF file instead of a printer (the print
  // dialog's "print to file"); empty goes back to the printer.
  void SetOutputFileName(const std::string& path) { output_file_ = path; }
  const std::string& OutputFileName() const { return output_file_; }

  // The last finished job (and the file it went to, when a file).
  const TPrintJob& LastJob() const { return last_job_; }
  const std::string& LastOutputPath() const { return last_output_; }

  // Restores the default device and clears the last job (tests).
  void Reset();

 private:
  friend class TPrinterCanvas;
  void Record(const TCanvasOp& op);
  void Output(const TPrintJob& job);
  void ResetCanvasTools();

  TPrinterCanvas canvas_;
  TPrinterOrientation orientation_ = poPortrait;
  int paper_ = DMPAPER_LETTER;
  Integer dpi_x_ = 600;
  Integer dpi_y_ = 600;
  std::string title_;
  bool printing_ = false;
  bool aborted_ = false;
  TPrintJob job_;
  TPrintJob last_job_;
  std::string last_output_;
  std::vector<std::string> printers_;
  Integer printer_index_ = -1;
  std::string output_file_;
};

// The printer of the run.
TPrinter* Printer();
// GetDeviceCaps on any canvas, the printer's included.
Integer GetDeviceCaps(HDC dc, int index);
// Renders a job to a PDF file at the given resolution (raises EPrinter on failure).
void RenderJobToPdf(const TPrintJob& job, const std::string& path, int paper, Integer dpi_x, Integer dpi_y,
                    Integer offset_x, Integer offset_y);
