/*
 * Puts up the program's message, file, font, print, input and find dialogs through one replaceable
 * service. The free functions and the Execute methods of the dialog components hand a request, or
 * themselves, to DialogService(), which picks the stopping service while a stop request is
 * handled, else the one set in g_service, else the Qt desktop one. The service writes the user's
 * choices back into the component it was given and reports accept or cancel. TScriptedDialogs sits
 * in g_service during its lifetime and answers from a queue of steps that must match the dialogs
 * in kind and order. The desktop dialogs finish within the call, except the find dialog, which
 * stays open and calls back into its TFindDialog.
 */
#include "gui/dialogs.h"

#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPixmap>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/forms.h"
#include "gui/liveness.h"
#include "gui/printers.h"
#include "gui/qtbridge.h"
#include "gui/wincontrol.h"
#include "platform/os/files.h"
#include "platform/rtl/formatsettings.h"

// Help has no result of its own and gives mrNone, as does a value outside the enumeration.
int ModalResultOf(TMsgDlgBtn b) {
  switch (b) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbHelp: return mrNone;
  }
  return mrNone;
}

// The ampersand marks the access key. "N&o to All" uses the o because the N already belongs to
// "&No", which can stand in the same box.
std::string ButtonCaption(TMsgDlgBtn b) {
  switch (b) {
    case mbYes: return "&Yes";
    case mbNo: return "&No";
    case mbOK: return "OK";
    case mbCancel: return "Cancel";
    case mbAbort: return "&Abort";
    case mbRetry: return "&Retry";
    case mbIgnore: return "&Ignore";
    case mbAll: return "&All";
    case mbNoToAll: return "N&o to All";
    case mbYesToAll: return "Yes to &All";
    case mbHelp: return "&Help";
  }
  return {};
}

std::string MessageDlgCaption(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return "Warning";
    case mtError: return "Error";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirm";
    case mtCustom: return Application()->Title();
  }
  return {};
}

namespace {

// With no printer to take it, a job becomes a PDF file the user names. A file
// that exists is replaced only when the user says so; "" when the user cancels.
std::string AskPdfPath(const std::string& suggested_name) {
  // The loop ends with a usable path or with "" on cancel. The replace question goes through
  // MessageDlg, so the service that answered the file dialog answers it too.
  std::string home = QDir::homePath().toStdString();
  TSaveDialog dialog(nullptr);
  dialog.Title = "Save the printout as a PDF file";
  dialog.Filter = "PDF files (*.pdf)|*.pdf";
  dialog.DefaultExt = "pdf";
  dialog.InitialDir = home;
  dialog.FileName = home + "/" + suggested_name;
  // The replace question is ours, below, so that every dialog service asks it.
  dialog.Options = {ofHideReadOnly, ofEnableSizing, ofPathMustExist};
  // Each turn asks for a name and leaves the loop unless the user declines to replace an existing
  // file.
  for (;;) {
    if (!dialog.Execute()) return {};
    std::string path = dialog.FileName;
    if (path.empty()) return {};
    // Only a dot after the last slash counts as an extension: "/home/a.b/report" becomes
    // "/home/a.b/report.pdf", while "/home/report.txt" stays as typed. This must come before the
    // existence test, which has to look at the final name.
    if (path.find('.', path.rfind('/') == std::string::npos ? 0 : path.rfind('/')) == std::string::npos) path += ".pdf";
    if (!os::FileExists(path)) return path;
    if (MessageDlg(path + " already exists.\nDo you want to replace it?", mtConfirmation, {mbYes, mbNo}, 0) == mrYes)
      return path;
    // After a No the dialog opens again on the refused name, extension included, so that the user
    // can alter it.
    dialog.FileName = path;
  }
}

// The constant exists for its initializer, which registers AskPdfPath during static
// initialization, with no call needed from elsewhere.
const bool g_asks_for_print_files = [] {
  SetPrintFileQuestion(AskPdfPath);
  return true;
}();

}  // namespace

namespace qtbridge {

// Carries the orientation and paper of the program's printer over to a QPrinter. A paper other
// than A4 or Legal becomes Letter, the same three sizes that ExecutePrinterSetupDialog maps back.
void PreparePageSetup(QPrinter& printer) {
  TPrinter* p = Printer();
  printer.setPageOrientation(p->Orientation() == poPortrait ? QPageLayout::Portrait : QPageLayout::Landscape);
  const int paper = p->PaperSize();
  printer.setPageSize(QPageSize(paper == DMPAPER_A4    ? QPageSize::A4
                                : paper == DMPAPER_LEGAL ? QPageSize::Legal
                                                         : QPageSize::Letter));
  // The dialog shows its measures in the layout's units.
  QPageLayout layout = printer.pageLayout();
  // The layout is a copy, taken after orientation and size were set so that it holds them. The new
  // units take effect only when it is handed back to the printer.
  layout.setUnits(UserMeasuresMetric() ? QPageLayout::Millimeter : QPageLayout::Inch);
  printer.setPageLayout(layout);
}

}  // namespace qtbridge

namespace {

// Turns a button set into the ordered request a service shows. The default and cancel buttons
// always come from the request's own list, since the services answer with the cancel button when
// nobody chooses.
TMessageBoxRequest MakeRequest(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons, int help) {
  TMessageBoxRequest r;
  r.text = msg;
  r.caption = MessageDlgCaption(type);
  r.type = type;
  r.help_context = help;
  // A set has no order of its own, so this table fixes the order of the buttons, whatever order
  // the caller named them in. ShowMessageBox picks its default by position in the resulting list.
  static const TMsgDlgBtn kOrder[] = {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore,
                                      mbAll, mbNoToAll, mbYesToAll, mbHelp};
  for (TMsgDlgBtn b : kOrder)
    if (buttons.Contains(b)) r.buttons.push_back(b);
  // An empty set still needs a button to close the box. The choices below then find neither OK nor
  // Yes nor Cancel in the set and fall back on this single entry.
  if (r.buttons.empty()) r.buttons.push_back(mbOK);
  // The default is OK or Yes; Escape answers Cancel, else No, else OK.
  r.default_button = buttons.Contains(mbOK) ? mbOK : (buttons.Contains(mbYes) ? mbYes : r.buttons.front());
  // With none of the three present the last button answers Escape: for Abort, Retry and Ignore
  // that is Ignore, while the default above is Abort, the first.
  r.cancel_button = buttons.Contains(mbCancel) ? mbCancel
                    : buttons.Contains(mbNo)   ? mbNo
                    : buttons.Contains(mbOK)   ? mbOK
                                               : r.buttons.back();
  return r;
}

// The installed service, or null for the desktop's dialogs. It is not owned: whoever installs a
// service must take it out before destroying it, as TScriptedDialogs does.
TDialogService* g_service = nullptr;

// The wording of a message in the scripted service's log and failure texts.
std::string Describe(const TMessageBoxRequest& r) { return "message \"" + r.text + "\" (" + r.caption + ")"; }

// Turns a filter of name and pattern pairs into Qt's form: "Text|*.txt;*.log|All|*.*" gives "Text
// (*.txt *.log)" and "All (*.*)". A last name without a pattern is dropped, and an empty filter
// gives an empty list.
QStringList NameFilters(const std::string& filter) {
  QStringList out;
  QStringList parts = qtbridge::ToQString(filter).split('|');
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    out << parts[i] + " (" + patterns + ")";
  }
  return out;
}

// The desktop's dialogs.
// Room beside a window's title for the title bar's icon and buttons.
constexpr int kTitleBarRoom = 140;
// The colours of the font dialog's colour box, in the platform's order.
struct TNamedColour {
  // A static string, shown as the entry's text in the colour box.
  const char* name;
  // The value stored with the entry; it is what the dialog looks up and writes back to the font.
  TColor colour;
};
constexpr TNamedColour kFontColours[] = {
    {"Black", clBlack},   {"Maroon", clMaroon}, {"Green", clGreen}, {"Olive", clOlive},
    {"Navy", clNavy},     {"Purple", clPurple}, {"Teal", clTeal},   {"Gray", clGray},
    {"Silver", clSilver}, {"Red", clRed},       {"Lime", clLime},   {"Yellow", clYellow},
    {"Blue", clBlue},     {"Fuchsia", clFuchsia}, {"Aqua", clAqua}, {"White", clWhite}};

// A dialog runs its own event loop, in which the window it was opened over
// may be freed (a form released just before). The window would then delete
// the dialog, which lives on the caller's stack: before that, the dialog
// leaves it, which ends it as cancelled, as a window's owned dialogs end
// with it.
class TParentGuard {
 public:
  // Declare the guard after its dialog, so that it is destroyed first and disconnects while the
  // dialog still exists. A dialog without a parent needs no connection. Passing the window flags
  // on keeps the dialog a window when it loses its parent, and the hiding that comes with
  // setParent ends its event loop.
  explicit TParentGuard(QWidget* dialog) {
    if (QWidget* parent = dialog->parentWidget())
      connection_ = QObject::connect(parent, &QObject::destroyed, dialog,
                                     [dialog] { dialog->setParent(nullptr, dialog->windowFlags()); });
  }
  // Without this, the parent's signal could reach a dialog already on its way out. Disconnecting
  // an empty connection, as when there was no parent, does nothing.
  ~TParentGuard() { QObject::disconnect(connection_); }
  TParentGuard(const TParentGuard&) = delete;
  TParentGuard& operator=(const TParentGuard&) = delete;

 private:
  // Stays empty when the dialog has no parent.
  QMetaObject::Connection connection_;
};

// The window a dialog belongs to: the active form's, else the desktop's
// active window when it shows one of ours (a window being freed does not).
QWidget* DialogOwner() {
  // An invisible form is passed over, since a dialog owned by it would have no window on the
  // screen to belong to. Taking window() gives the top-level window even when the form's widget is
  // embedded in another.
  if (TCustomForm* f = Screen()->ActiveForm(); f && f->Widget() && f->Widget()->isVisible())
    return f->Widget()->window();
  QWidget* w = QApplication::activeWindow();
  // Null leaves the dialog without an owner, which the callers and TParentGuard accept.
  return w && w->isVisible() && TWinControl::FromWidget(w) ? w : nullptr;
}

// Shows real Qt dialogs. Each method but ShowFindDialog and ModalFormShown first answers as
// cancelled when the program is terminating, then releases the mouse capture, and runs its dialog
// to the end before returning. Properties of the component change only after the user accepted.
class TQtDialogService : public TDialogService {
 public:
  int MessageBox(const TMessageBoxRequest& r) override {
    // The program is ending: nobody is asked any more.
    if (Application()->Terminated()) return ModalResultOf(r.cancel_button);
    // A control holding the mouse (a drop-down) would keep it from the box.
    ReleaseCapture();
    QMessageBox box(DialogOwner());
    TParentGuard guard(&box);
    box.setWindowTitle(qtbridge::ToQString(r.caption));
    box.setText(qtbridge::ToQString(r.text));
    switch (r.type) {
      case mtWarning: box.setIcon(QMessageBox::Warning); break;
      case mtError: box.setIcon(QMessageBox::Critical); break;
      case mtInformation: box.setIcon(QMessageBox::Information); break;
      case mtConfirmation: box.setIcon(QMessageBox::Question); break;
      default: break;
    }
    // A short text makes a narrow box whose title the desktop cuts
    // ("Ve...ora"): the box is at least as wide as its title and the title
    // bar's buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
      // The font is that of a subwindow's title bar, as the measure must follow the title and not
      // the message text.
      const int title = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar"))
                            .horizontalAdvance(qtbridge::ToQString(r.caption));
      // A spacer of no height in a new row across all columns sets a least width without moving
      // the contents: a title 200 pixels wide asks for 340. The grid takes ownership of the item.
      grid->addItem(new QSpacerItem(title + kTitleBarRoom, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                    grid->rowCount(), 0, 1, grid->columnCount());
    }
    // Pairs each Qt button with the one it stands for. The role cannot tell them apart, since Yes,
    // OK and Retry all share AcceptRole.
    std::vector<std::pair<QAbstractButton*, TMsgDlgBtn>> buttons;
    for (TMsgDlgBtn b : r.buttons) {
      QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
      if (b == mbNo || b == mbCancel || b == mbNoToAll) role = QMessageBox::RejectRole;
      if (b == mbHelp) role = QMessageBox::HelpRole;
      QPushButton* button = box.addButton(QString::fromStdString(ButtonCaption(b)), role);
      buttons.emplace_back(button, b);
      if (b == r.default_button) box.setDefaultButton(button);
      if (b == r.cancel_button) box.setEscapeButton(button);
    }
    box.exec();
    for (auto& [button, b] : buttons)
      if (box.clickedButton() == button) return ModalResultOf(b);
    // Reached when the box ended without one of its buttons, for example because TParentGuard took
    // it off a window being freed.
    return ModalResultOf(r.cancel_button);
  }

  bool ExecuteFileDialog(TOpenDialog& d) override {
    if (Application()->Terminated()) return false;
    ReleaseCapture();
    QFileDialog dialog(DialogOwner());
    TParentGuard guard(&dialog);
    bool save = d.Kind() == TFileDialogKind::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!d.Title.empty()) dialog.setWindowTitle(qtbridge::ToQString(d.Title));
    // Saving may name a new file, so the mode accepts any name. When opening, multiple selection
    // is tested first and therefore wins over ofFileMustExist; it asks for existing files in
    // either case.
    if (save) dialog.setFileMode(QFileDialog::AnyFile);
    else if (d.Options.Contains(ofAllowMultiSelect)) dialog.setFileMode(QFileDialog::ExistingFiles);
    else dialog.setFileMode(d.Options.Contains(ofFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QStringList filters = NameFilters(d.Filter);
    if (!filters.isEmpty()) {
      dialog.setNameFilters(filters);
      // FilterIndex counts from 1, Qt's list from 0: 2 selects filters[1]. A value out of range, 0
      // included, leaves the dialog's own choice. The filters must be set before one can be
      // selected.
      int index = d.FilterIndex - 1;
      if (index >= 0 && index < filters.size()) dialog.selectNameFilter(filters[index]);
    }
    if (!d.DefaultExt.empty()) dialog.setDefaultSuffix(qtbridge::ToQString(d.DefaultExt));
    if (!d.InitialDir.empty()) dialog.setDirectory(qtbridge::ToQString(d.InitialDir));
    if (!d.FileName.empty()) dialog.selectFile(qtbridge::ToQString(d.FileName));
    // Qt asks before overwriting unless told otherwise, so a save dialog without ofOverwritePrompt
    // has to switch the question off. AskPdfPath relies on this to ask only once.
    if (save && !d.Options.Contains(ofOverwritePrompt)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // The list's sizes, kinds and dates show whole, in the font the list
    // really uses; the names take the rest of its width.
    if (auto* list = dialog.findChild<QTreeView*>()) {
      QHeaderView* header = list->header();
      // The last section would otherwise take the spare width meant for the name column. A dialog
      // without a tree view is left as it is.
      header->setStretchLastSection(false);
      header->setSectionResizeMode(0, QHeaderView::Stretch);
      for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    if (dialog.exec() != QDialog::Accepted) return false;
    // From here on the component is overwritten. Files holds the whole selection and FileName its
    // first entry.
    d.Files.clear();
    for (const QString& f : dialog.selectedFiles()) d.Files.push_back(qtbridge::FromQString(f));
    d.FileName = d.Files.empty() ? std::string() : d.Files.front();
    // Back to counting from 1. When the selected filter is not in the list, indexOf gives -1 and
    // FilterIndex becomes 0.
    d.FilterIndex = static_cast<Integer>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return !d.FileName.empty();
  }

  bool ExecuteFontDialog(TFontDialog& d) override {
    if (Application()->Terminated()) return false;
    ReleaseCapture();
    QFont initial = qtbridge::ToQFont(*d.Font());
    // Qt takes only point sizes above zero, so a font without one opens the dialog at 8.
    initial.setPointSize(d.Font()->Size() > 0 ? d.Font()->Size() : 8);
    // The toolkit's font chooser inside a dialog of ours, which adds the
    // colour box the effects option asks for.
    QDialog dialog(DialogOwner());
    TParentGuard guard(&dialog);
    dialog.setObjectName("velmora_font_dialog");
    dialog.setWindowTitle("Font");
    auto* layout = new QVBoxLayout(&dialog);
    auto* chooser = new QFontDialog(initial, &dialog);
    // NoButtons because the surrounding dialog has its own pair, and no native dialog because that
    // could not be placed in our layout.
    chooser->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    // A QFontDialog is a window by default; with Qt::Widget it becomes an ordinary child that the
    // layout can hold.
    chooser->setWindowFlags(Qt::Widget);
    chooser->setCurrentFont(initial);
    // The chooser is a dialog itself: Escape or Enter in its lists would end
    // (and hide) only the chooser, leaving an empty dialog. They end ours.
    QObject::connect(chooser, &QDialog::rejected, &dialog, &QDialog::reject);
    QObject::connect(chooser, &QDialog::accepted, &dialog, &QDialog::accept);
    layout->addWidget(chooser);
    // Stays null without fdEffects, which later tells the code to leave the font's colour alone.
    QComboBox* colours = nullptr;
    if (d.Options.Contains(fdEffects)) {
      auto* row = new QHBoxLayout;
      auto* label = new QLabel("&Color:", &dialog);
      colours = new QComboBox(&dialog);
      colours->setObjectName("velmora_font_color");
      label->setBuddy(colours);
      for (const TNamedColour& c : kFontColours) {
        QPixmap swatch(24, 12);
        swatch.fill(qtbridge::ToQColor(c.colour));
        colours->addItem(QIcon(swatch), c.name, QVariant(static_cast<int>(c.colour)));
      }
      TColor current = d.Font()->Color();
      // The comparison is by RGB value, with the entries' data stored as int on both sides so that
      // findData can match them.
      int index = colours->findData(QVariant(static_cast<int>(ColorToRGB(current))));
      if (index < 0) {
        // A colour not in the list (a system colour) stays as it is unless changed.
        colours->addItem("Custom", QVariant(static_cast<int>(current)));
        index = colours->count() - 1;
      }
      colours->setCurrentIndex(index);
      row->addWidget(label);
      row->addWidget(colours);
      row->addStretch();
      layout->addLayout(row);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return false;
    QFont chosen = chooser->currentFont();
    // Nothing above touches the font itself, so a cancelled dialog leaves it unchanged.
    if (colours) d.Font()->SetColor(static_cast<TColor>(colours->currentData().toInt()));
    std::string family = qtbridge::FromQString(chosen.family());
    // The user kept the family: keep the name as it was asked for.
    if (family != SubstituteFontFamily(d.Font()->Name())) d.Font()->SetName(family);
    Integer size = chosen.pointSize();
    // The limits are applied to the answer, not to the list the user sees. With a maximum of 72,
    // choosing 96 gives 72; a limit of 0 or less is off. The maximum is tested last and wins if
    // the two contradict each other.
    if (d.Options.Contains(fdLimitSize)) {
      if (d.MinFontSize > 0 && size < d.MinFontSize) size = d.MinFontSize;
      if (d.MaxFontSize > 0 && size > d.MaxFontSize) size = d.MaxFontSize;
    }
    d.Font()->SetSize(size);
    // The style is built from an empty set, so a style the user switched off is removed from the
    // font as well.
    TFontStyles style;
    if (chosen.bold()) style.Include(fsBold);
    if (chosen.italic()) style.Include(fsItalic);
    if (chosen.underline()) style.Include(fsUnderline);
    if (chosen.strikeOut()) style.Include(fsStrikeOut);
    d.Font()->SetStyle(style);
    return true;
  }

  bool ExecutePrintDialog(TPrintDialog& d) override {
    if (Application()->Terminated()) return false;
    // Jobs go to the print folder: the dialog is taken as accepted as it
    // stands, nothing shown.
    if (const char* dir = std::getenv("VELMORA_PRINT_DIR"); dir && *dir) return true;
    ReleaseCapture();
    QPrinter printer;
    TPrinter* p = Printer();
    // A negative index means no printer is selected in the program; the QPrinter then keeps its
    // own default.
    if (p->PrinterIndex() >= 0) printer.setPrinterName(QString::fromStdString(p->Printers()[p->PrinterIndex()]));
    printer.setCopyCount(d.Copies);
    printer.setCollateCopies(d.Collate);
    // A page range makes sense only when the program gave a last page; without one neither the
    // range nor the limits below are set.
    if (d.MaxPage > 0) printer.setFromTo(d.FromPage, d.ToPage);
    QPrintDialog dialog(&printer, DialogOwner());
    TParentGuard guard(&dialog);
    if (d.MaxPage > 0) dialog.setMinMax(d.MinPage, d.MaxPage);
    QAbstractPrintDialog::PrintDialogOptions opts = QAbstractPrintDialog::PrintShowPageSize;
    if (d.Options.Contains(poPageNums)) opts |= QAbstractPrintDialog::PrintPageRange;
    if (d.Options.Contains(poSelection)) opts |= QAbstractPrintDialog::PrintSelection;
    if (!d.Options.Contains(poDisablePrintToFile)) opts |= QAbstractPrintDialog::PrintToFile;
    // setOptions replaces Qt's whole set, so what is not collected above is not offered, whatever
    // Qt's defaults are.
    dialog.setOptions(opts);
    if (dialog.exec() != QDialog::Accepted) return false;
    d.Copies = printer.copyCount();
    d.Collate = printer.collateCopies();
    d.FromPage = printer.fromPage();
    d.ToPage = printer.toPage();
    // Whatever is neither a page range nor a selection counts as all pages.
    d.PrintRange = dialog.printRange() == QAbstractPrintDialog::PageRange   ? prPageNums
                   : dialog.printRange() == QAbstractPrintDialog::Selection ? prSelection
                                                                           : prAllPages;
    // A file name means the user chose printing to a file. The selected printer is then left as it
    // was, since the job does not go to one.
    if (!printer.outputFileName().isEmpty()) {
      d.PrintToFile = true;
      p->SetOutputFileName(printer.outputFileName().toStdString());
    } else {
      d.PrintToFile = false;
      // Clears the name an earlier print to file may have left, which would otherwise send this
      // job to that file.
      p->SetOutputFileName("");
      const auto& names = p->Printers();
      // QPrinter knows the printer by name, TPrinter by its position in the list. A name not in
      // the list leaves the index unchanged.
      for (size_t i = 0; i < names.size(); ++i)
        if (QString::fromStdString(names[i]) == printer.printerName()) p->SetPrinterIndex(static_cast<Integer>(i));
    }
    return true;
  }

  bool ExecutePrinterSetupDialog(TPrinterSetupDialog&) override {
    if (Application()->Terminated()) return false;
    ReleaseCapture();
    TPrinter* p = Printer();
    QPrinter printer;
    qtbridge::PreparePageSetup(printer);
    QPageSetupDialog dialog(&printer, DialogOwner());
    TParentGuard guard(&dialog);
    if (dialog.exec() != QDialog::Accepted) return false;
    // Only orientation and paper are carried back; the QPrinter is a temporary that merely feeds
    // the dialog.
    p->SetOrientation(printer.pageLayout().orientation() == QPageLayout::Portrait ? poPortrait : poLandscape);
    QPageSize::PageSizeId id = printer.pageLayout().pageSize().id();
    p->SetPaperSize(id == QPageSize::A4 ? DMPAPER_A4 : (id == QPageSize::Legal ? DMPAPER_LEGAL : DMPAPER_LETTER));
    return true;
  }

  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override {
    if (Application()->Terminated()) return false;
    ReleaseCapture();
    bool ok = false;
    QString text = QInputDialog::getText(DialogOwner(), qtbridge::ToQString(caption),
                                         qtbridge::ToQString(prompt), QLineEdit::Normal,
                                         qtbridge::ToQString(value), &ok);
    // The caller's value is untouched on cancel, which InputBox and other callers can count on.
    if (ok) value = qtbridge::FromQString(text);
    return ok;
  }

  // The one dialog here that does not block. It lives on the heap, deletes itself when closed, and
  // works on the TFindDialog through its pointer; the closer given to SetWindow lets either side
  // end the other.
  void ShowFindDialog(TFindDialog& d) override {
    auto* dialog = new QDialog(DialogOwner());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(d.IsReplace() ? "Replace" : "Find");
    auto* grid = new QGridLayout(dialog);
    auto* find = new QLineEdit(qtbridge::ToQString(d.FindText));
    grid->addWidget(new QLabel("Fi&nd what:"), 0, 0);
    grid->addWidget(find, 0, 1);
    QLineEdit* replace = nullptr;
    if (d.IsReplace()) {
      replace = new QLineEdit(qtbridge::ToQString(d.ReplaceText));
      grid->addWidget(new QLabel("Re&place with:"), 1, 0);
      grid->addWidget(replace, 1, 1);
    }
    auto* whole = new QCheckBox("Match &whole word only");
    whole->setChecked(d.Options.Contains(frWholeWord));
    whole->setVisible(!d.Options.Contains(frHideWholeWord));
    whole->setEnabled(!d.Options.Contains(frDisableWholeWord));
    auto* match = new QCheckBox("Match &case");
    match->setChecked(d.Options.Contains(frMatchCase));
    match->setVisible(!d.Options.Contains(frHideMatchCase));
    match->setEnabled(!d.Options.Contains(frDisableMatchCase));
    grid->addWidget(whole, 2, 0, 1, 2);
    grid->addWidget(match, 3, 0, 1, 2);
    auto* up = new QRadioButton("&Up");
    auto* down = new QRadioButton("&Down");
    (d.Options.Contains(frDown) ? down : up)->setChecked(true);
    if (!d.IsReplace() && !d.Options.Contains(frHideUpDown)) {
      auto* dir = new QHBoxLayout;
      dir->addWidget(up);
      dir->addWidget(down);
      grid->addLayout(dir, 4, 0, 1, 2);
      up->setEnabled(!d.Options.Contains(frDisableUpDown));
      down->setEnabled(!d.Options.Contains(frDisableUpDown));
    }
    auto* buttons = new QVBoxLayout;
    auto* next = new QPushButton("&Find Next");
    next->setDefault(true);
    buttons->addWidget(next);
    QPushButton* rep = nullptr;
    QPushButton* all = nullptr;
    if (d.IsReplace()) {
      rep = new QPushButton("&Replace");
      all = new QPushButton("Replace &All");
      buttons->addWidget(rep);
      buttons->addWidget(all);
    }
    auto* cancel = new QPushButton("Cancel");
    buttons->addWidget(cancel);
    buttons->addStretch();
    grid->addLayout(buttons, 0, 2, 5, 1);
    TFindDialog* target = &d;
    // Copies the window's fields into the component. It runs before every press because the
    // handlers read FindText, ReplaceText and Options from there. Only the three flags the window
    // edits are replaced; the others stay.
    auto sync = [=] {
      target->FindText = qtbridge::FromQString(find->text());
      if (replace) target->ReplaceText = qtbridge::FromQString(replace->text());
      TFindOptions o = target->Options;
      o.Exclude(frWholeWord).Exclude(frMatchCase).Exclude(frDown);
      if (whole->isChecked()) o.Include(frWholeWord);
      if (match->isChecked()) o.Include(frMatchCase);
      // A replace dialog has no direction buttons and always searches down.
      if (down->isChecked() || target->IsReplace()) o.Include(frDown);
      target->Options = o;
    };
    // The handlers run from a Qt signal: their exceptions are shown here.
    QObject::connect(next, &QPushButton::clicked, dialog, [=] {
      sync();
      backend::Guarded(target, [&] { target->PressFindNext(); });
    });
    if (rep)
      QObject::connect(rep, &QPushButton::clicked, dialog, [=] {
        sync();
        backend::Guarded(target, [&] { target->PressReplace(); });
      });
    if (all)
      QObject::connect(all, &QPushButton::clicked, dialog, [=] {
        sync();
        backend::Guarded(target, [&] { target->PressReplaceAll(); });
      });
    QObject::connect(cancel, &QPushButton::clicked, dialog, [target] { target->CloseDialog(); });
    // The pointer turns null when the window is deleted, also by its owner window, so a late call
    // of the closer does nothing.
    QPointer<QDialog> guard(dialog);
    d.SetWindow(dialog, [guard] {
      if (guard) guard->close();
    });
    // Covers the window being closed by the user. The closer is dropped before CloseDialog, which
    // would otherwise close this window once more while it is finishing. When CloseDialog itself
    // began the closing, the call here returns at once.
    QObject::connect(dialog, &QDialog::finished, dialog, [target, guard] {
      (void)guard;
      target->SetWindow(nullptr, {});
      target->CloseDialog();
    });
    // A negative X leaves the placing to the desktop.
    if (d.Position.X >= 0) dialog->move(d.Position.X, d.Position.Y);
    dialog->show();
  }

  // Nothing to do: the user answers the form.
  void ModalFormShown(TCustomForm&) override {}
};

// While a stop request is handled nothing waits for the user: a message is
// written to standard error, one line, after the program's title and its
// caption, and answered with its cancel button; the other dialogs answer as
// cancelled.
class TStopDialogService : public TDialogService {
 public:
  int MessageBox(const TMessageBoxRequest& r) override {
    std::string line = Application()->Title();
    std::string caption = r.caption;
    // Trims the spaces at both ends. A caption of spaces alone becomes empty and is left out
    // below, as is one that only repeats the title.
    caption.erase(0, caption.find_first_not_of(' '));
    caption.erase(caption.find_last_not_of(' ') + 1);
    if (!caption.empty() && caption != line) line += ": " + caption;
    line += ": ";
    // Each run of white space becomes one space, written only when another character follows. With
    // title "App", caption "Error" and text "Disk\n full " the line reads "App: Error: Disk full".
    // Blanks at the start of the text vanish because the line already ends in a space.
    bool blank = false;
    for (char c : r.text) {
      const bool space = c == '\n' || c == '\r' || c == '\t' || c == ' ';
      if (space) {
        blank = true;
        continue;
      }
      if (blank && line.back() != ' ') line += ' ';
      blank = false;
      line += c;
    }
    line += '\n';
    // One write for the whole line, by length, and a flush so that it is out before the program
    // goes on ending.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return ModalResultOf(r.cancel_button);
  }
  bool ExecuteFileDialog(TOpenDialog&) override { return false; }
  bool ExecuteFontDialog(TFontDialog&) override { return false; }
  bool ExecutePrintDialog(TPrintDialog&) override { return false; }
  bool ExecutePrinterSetupDialog(TPrinterSetupDialog&) override { return false; }
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  void ShowFindDialog(TFindDialog&) override {}
  void ModalFormShown(TCustomForm&) override {}
};

}  // namespace

TDialogService::~TDialogService() = default;

// The services are created at the first call, so this also works during static initialization. The
// stop request is tested first and outranks even an installed service. Call this for each dialog
// and do not keep the pointer, since the answer changes over time.
TDialogService* DialogService() {
  static TQtDialogService desktop;
  static TStopDialogService stopping;
  if (Application()->Stopping()) return &stopping;
  return g_service ? g_service : &desktop;
}

// Null brings the desktop's dialogs back. The caller keeps ownership.
void SetDialogService(TDialogService* service) { g_service = service; }

int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) {
  return DialogService()->MessageBox(MakeRequest(Msg, DlgType, Buttons, HelpCtx));
}

// The position is ignored; the service places the box.
int MessageDlgPos(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx, Integer,
                  Integer) {
  return MessageDlg(Msg, DlgType, Buttons, HelpCtx);
}

void ShowMessage(const std::string& Msg) {
  TMessageBoxRequest r = MakeRequest(Msg, mtCustom, {mbOK}, 0);
  r.caption = Application()->Title();
  DialogService()->MessageBox(r);
}

// The message box in the platform's flag form: the lowest hexadecimal digit picks the buttons, the
// next the icon, the third the default button. Unknown buttons give a lone OK and an unknown icon
// gives none.
int ShowMessageBox(const std::string& Text, const std::string& Caption, Cardinal Flags) {
  TMsgDlgButtons buttons;
  switch (Flags & 0xF) {
    case MB_OKCANCEL: buttons = {mbOK, mbCancel}; break;
    case MB_ABORTRETRYIGNORE: buttons = {mbAbort, mbRetry, mbIgnore}; break;
    case MB_YESNOCANCEL: buttons = {mbYes, mbNo, mbCancel}; break;
    case MB_YESNO: buttons = {mbYes, mbNo}; break;
    case MB_RETRYCANCEL: buttons = {mbRetry, mbCancel}; break;
    default: buttons = {mbOK}; break;
  }
  TMsgDlgType type = mtCustom;
  switch (Flags & 0xF0) {
    case MB_ICONSTOP: type = mtError; break;
    case MB_ICONQUESTION: type = mtConfirmation; break;
    case MB_ICONWARNING: type = mtWarning; break;
    case MB_ICONINFORMATION: type = mtInformation; break;
    default: break;
  }
  TMessageBoxRequest r = MakeRequest(Text, type, buttons, 0);
  // Replaces the caption MakeRequest derived from the type, even when the given one is empty.
  r.caption = Caption;
  // MessageBox: the first button is the default unless the flags name another.
  size_t def = (Flags & 0xF00) >> 8;
  r.default_button = r.buttons[def < r.buttons.size() ? def : 0];
  return DialogService()->MessageBox(r);
}

bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
  return DialogService()->InputQuery(Caption, Prompt, Value);
}

// A cancelled box and an accepted, unchanged default look the same to the caller; use InputQuery
// to tell them apart.
std::string InputBox(const std::string& Caption, const std::string& Prompt, const std::string& Default) {
  std::string value = Default;
  if (!InputQuery(Caption, Prompt, value)) return Default;
  return value;
}

// --- The dialog components -----------------------------------------------------------------------

TOpenDialog::TOpenDialog(TComponent* AOwner) : TCommonDialog(AOwner) {}

bool TOpenDialog::Execute() {
  // OnShow comes before the service reads the properties, so the handler can still adjust them.
  // OnClose runs after accept and cancel alike, when an accepted choice is already in the
  // properties.
  if (OnShow) OnShow(this);
  bool ok = DialogService()->ExecuteFileDialog(*this);
  if (OnClose) OnClose(this);
  return ok;
}

TOpenPictureDialog::TOpenPictureDialog(TComponent* AOwner) : TOpenDialog(AOwner) {
  Filter = "All (*.bmp;*.jpg;*.jpeg;*.ico;*.png)|*.bmp;*.jpg;*.jpeg;*.ico;*.png|Bitmaps (*.bmp)|*.bmp|"
           "JPEG Image File (*.jpg;*.jpeg)|*.jpg;*.jpeg|Icons (*.ico)|*.ico|PNG Image (*.png)|*.png";
}

TFontDialog::TFontDialog(TComponent* AOwner) : TCommonDialog(AOwner) {}

bool TFontDialog::Execute() {
  if (OnShow) OnShow(this);
  bool ok = DialogService()->ExecuteFontDialog(*this);
  if (OnClose) OnClose(this);
  return ok;
}

bool TPrintDialog::Execute() {
  // Tested before OnShow and before the service is asked, so a program without printers gets the
  // exception whichever service is in place.
  if (Printer()->Printers().empty()) throw EPrinter("There is no default printer currently selected");
  if (OnShow) OnShow(this);
  bool ok = DialogService()->ExecutePrintDialog(*this);
  if (OnClose) OnClose(this);
  return ok;
}

bool TPrinterSetupDialog::Execute() {
  if (Printer()->Printers().empty()) throw EPrinter("There is no default printer currently selected");
  if (OnShow) OnShow(this);
  bool ok = DialogService()->ExecutePrinterSetupDialog(*this);
  if (OnClose) OnClose(this);
  return ok;
}

TFindDialog::TFindDialog(TComponent* AOwner) : TCommonDialog(AOwner) {}

TFindDialog::~TFindDialog() {
  // The open window holds a pointer to this object, so it has to close before the members go. The
  // closer is moved out first because closing calls back into SetWindow and CloseDialog, which
  // change closer_ while it would be running.
  if (closer_) {
    auto c = std::move(closer_);
    window_ = nullptr;
    c();
  }
}

bool TFindDialog::Execute() {
  // A second Execute while the window is open changes nothing and fires no event. The flag is set
  // before the service runs because a scripted find dialog may call CloseDialog from inside
  // ShowFindDialog.
  if (showing_) return true;
  showing_ = true;
  if (OnShow) OnShow(this);
  DialogService()->ShowFindDialog(*this);
  // True means only that the dialog is shown; the results arrive later through OnFind and
  // OnReplace.
  return true;
}

// May be called by the program, the Cancel button or the window's finished signal. Clearing the
// flag first makes the nested call return at once: Cancel runs the closer, the closing window
// calls CloseDialog again, and OnClose still fires just once.
void TFindDialog::CloseDialog() {
  if (!showing_) return;
  showing_ = false;
  if (closer_) {
    auto c = std::move(closer_);
    closer_ = {};
    window_ = nullptr;
    c();
  }
  if (OnClose) OnClose(this);
}

// The service calls this with the open window and a way to close it, and again with null and an
// empty function once the window has finished.
void TFindDialog::SetWindow(void* window, std::function<void()> closer) {
  window_ = window;
  closer_ = std::move(closer);
}

void TFindDialog::PressFindNext() {
  // Exactly one of the three action flags is set when the handler runs. Replace and Replace All
  // share OnReplace, so its handler tells them apart by these flags.
  Options.Exclude(frReplace).Exclude(frReplaceAll).Include(frFindNext);
  if (OnFind) OnFind(this);
}

void TFindDialog::PressReplace() {
  Options.Exclude(frReplaceAll).Exclude(frFindNext).Include(frReplace);
  if (OnReplace) OnReplace(this);
}

void TFindDialog::PressReplaceAll() {
  Options.Exclude(frReplace).Exclude(frFindNext).Include(frReplaceAll);
  if (OnReplace) OnReplace(this);
}

// --- The scripted service ------------------------------------------------------------------------

TScriptedDialogs::Step TScriptedDialogs::MakeStep(Kind kind, bool accept) {
  Step s;
  s.kind = kind;
  s.accept = accept;
  return s;
}

// Remembers the service it displaces, so scripts can be nested; destroy them in the reverse order
// of their creation.
TScriptedDialogs::TScriptedDialogs() : previous_(g_service) { SetDialogService(this); }

TScriptedDialogs::~TScriptedDialogs() {
  // If another service has been installed since, it is left in place.
  if (g_service == this) SetDialogService(previous_);
}

// Each of these methods appends one step and returns the object, so a script reads as a chain. The
// result given here is returned as it is, without a check that the message offers such a button.
TScriptedDialogs& TScriptedDialogs::Answer(int modal_result) {
  Step s = MakeStep(Kind::Message);
  s.result = modal_result;
  steps_.push_back(s);
  return *this;
}
TScriptedDialogs& TScriptedDialogs::PickFile(const std::string& path) {
  Step s = MakeStep(Kind::File);
  s.text = path;
  steps_.push_back(s);
  return *this;
}
TScriptedDialogs& TScriptedDialogs::CancelFile() {
  steps_.push_back(MakeStep(Kind::File, false));
  return *this;
}
TScriptedDialogs& TScriptedDialogs::AcceptFont(std::function<void(TFont&)> choose) {
  Step s = MakeStep(Kind::Font);
  s.font = std::move(choose);
  steps_.push_back(s);
  return *this;
}
TScriptedDialogs& TScriptedDialogs::CancelFont() {
  steps_.push_back(MakeStep(Kind::Font, false));
  return *this;
}
TScriptedDialogs& TScriptedDialogs::AcceptPrint(std::function<void(TPrintDialog&)> choose) {
  Step s = MakeStep(Kind::Print);
  s.print = std::move(choose);
  steps_.push_back(s);
  return *this;
}
TScriptedDialogs& TScriptedDialogs::CancelPrint() {
  steps_.push_back(MakeStep(Kind::Print, false));
  return *this;
}
TScriptedDialogs& TScriptedDialogs::AcceptPrinterSetup(std::function<void()> choose) {
  Step s = MakeStep(Kind::PrinterSetup);
  s.setup = std::move(choose);
  steps_.push_back(s);
  return *this;
}
TScriptedDialogs& TScriptedDialogs::CancelPrinterSetup() {
  steps_.push_back(MakeStep(Kind::PrinterSetup, false));
  return *this;
}
TScriptedDialogs& TScriptedDialogs::Input(const std::string& value) {
  Step s = MakeStep(Kind::Input);
  s.text = value;
  steps_.push_back(s);
  return *this;
}
TScriptedDialogs& TScriptedDialogs::CancelInput() {
  steps_.push_back(MakeStep(Kind::Input, false));
  return *this;
}
// Queues what is to happen when a form is shown modally. The script has to set the form's
// ModalResult or otherwise end it; ModalFormShown records a form left open as a failure.
TScriptedDialogs& TScriptedDialogs::OnModal(std::function<void(TCustomForm&)> script) {
  Step s = MakeStep(Kind::Modal);
  s.modal = std::move(script);
  steps_.push_back(s);
  return *this;
}
TScriptedDialogs& TScriptedDialogs::OnFind(std::function<void(TFindDialog&)> script) {
  Step s = MakeStep(Kind::Find);
  s.find = std::move(script);
  steps_.push_back(s);
  return *this;
}

// Takes the next step, which must be of the kind now asked for. The log gets its entry before the
// test, so it also shows the dialog that failed. On a mismatch the step stays at the front of the
// queue, and the failure is recorded as well as thrown, so it remains known even if the exception
// is caught on the way.
TScriptedDialogs::Step TScriptedDialogs::Next(Kind kind, const std::string& what) {
  log_.push_back(what);
  if (steps_.empty() || steps_.front().kind != kind) {
    std::string msg = "Unscripted dialog: " + what;
    failures_.push_back(msg);
    throw EScriptedDialog(msg);
  }
  Step s = std::move(steps_.front());
  steps_.pop_front();
  return s;
}

int TScriptedDialogs::MessageBox(const TMessageBoxRequest& r) {
  // Stored before Next, which may throw, so an unscripted message can still be looked up.
  messages_.push_back(r);
  Step s = Next(Kind::Message, Describe(r));
  return s.result;
}

bool TScriptedDialogs::ExecuteFileDialog(TOpenDialog& d) {
  Step s = Next(Kind::File, "file dialog \"" + d.Title + "\"");
  if (!s.accept) return false;
  // The path is taken as given, with no test for the file; Filter and FilterIndex are not touched.
  d.FileName = s.text;
  d.Files = {s.text};
  return true;
}

bool TScriptedDialogs::ExecuteFontDialog(TFontDialog& d) {
  Step s = Next(Kind::Font, "font dialog");
  if (!s.accept) return false;
  // A step without a function accepts the font as it stands.
  if (s.font) s.font(*d.Font());
  return true;
}

bool TScriptedDialogs::ExecutePrintDialog(TPrintDialog& d) {
  Step s = Next(Kind::Print, "print dialog");
  if (!s.accept) return false;
  if (s.print) s.print(d);
  return true;
}

bool TScriptedDialogs::ExecutePrinterSetupDialog(TPrinterSetupDialog&) {
  Step s = Next(Kind::PrinterSetup, "printer setup dialog");
  if (!s.accept) return false;
  if (s.setup) s.setup();
  return true;
}

bool TScriptedDialogs::InputQuery(const std::string& caption, const std::string&, std::string& value) {
  Step s = Next(Kind::Input, "input \"" + caption + "\"");
  if (!s.accept) return false;
  value = s.text;
  return true;
}

void TScriptedDialogs::ShowFindDialog(TFindDialog& d) {
  Step s = Next(Kind::Find, "find dialog");
  // The script runs at once, inside TFindDialog::Execute, and no window is registered. It can set
  // FindText and call the Press methods as a user would.
  if (s.find) s.find(d);
}

void TScriptedDialogs::ModalFormShown(TCustomForm& form) {
  // The step is taken right away, so an unscripted form throws here and not later from the event
  // loop.
  Step s = Next(Kind::Modal, "modal form " + form.Name());
  auto script = std::make_shared<std::function<void(TCustomForm&)>>(std::move(s.modal));
  // The script runs from inside the form's modal loop, as a person would answer.
  QTimer::singleShot(0, QCoreApplication::instance(), [this, form = TWeakRef<TCustomForm>(&form), script] {
    // The form may be gone by the time the timer fires; the weak reference is then null and the
    // script is skipped.
    TCustomForm* target = form.get();
    if (!target) return;
    TDispatchScope delivery(TDispatchScope::dkLoop);
    backend::Guarded(target, [&] {
      if (*script) (*script)(*target);
    });
    // A script that ended the run (a stop request) leaves the form to the
    // ending, which closes it.
    const bool ending = Application()->Terminated() || Application()->Stopping();
    // A form still modal with no result would keep its loop waiting with nobody to answer. It is
    // recorded as a failure and cancelled so that the run goes on; an exception that Guarded took
    // care of leads here too.
    if (!ending && target->FormState().Contains(fsModal) && target->ModalResult() == mrNone) {
      failures_.push_back("modal form " + target->Name() + " left open by its script");
      target->SetModalResult(mrCancel);
    }
  });
}
