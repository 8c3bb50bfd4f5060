// Backend only: the rich edit's document on QTextDocument, the QTextEdit that
// shows it, and the conversions between the RTF document model and Qt's.
//
// The document keeps the exact measures of the model (twips, half points,
// face names, character sets) as user properties of its formats; pixels are
// derived from them for the device a layout is for, and never read back.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "gui/richedit.h"

class QTextEdit;
class QMimeData;
class QWidget;
class VRichTextEdit;

class TRichEditBackend : public QObject {
 public:
  explicit TRichEditBackend(TCustomRichEdit* control);
  ~TRichEditBackend() override;

  QTextDocument* Doc() const { return doc_.get(); }
  // The selection: the edit's while it exists, else kept here.
  QTextCursor Cursor() const;
  void SetCursor(const QTextCursor& c);
  QTextEdit* Edit() const;

  void AttachWidget(QWidget* parent);
  void DetachWidget();
  void LayoutWidget();
  void ApplyWidgetOptions();

  // Model <-> document. Load replaces the whole text, or the cursor's
  // selection when `at` is given (the cursor then ends after the insertion).
  void Load(const rtf::Document& d, QTextCursor* at = nullptr);
  rtf::Document Save(int from, int to) const;
  int Length() const;  // characters, the last paragraph end excluded

  QTextCharFormat DefaultFormat() const { return default_format_; }
  void SetDefaultFormat(const QTextCharFormat& f);
  static rtf::CharFormat ToModel(const QTextCharFormat& f);
  QTextCharFormat FromModel(const rtf::CharFormat& c) const;

  // Embedded pictures and objects, by the name of their image.
  const rtf::Picture* PictureAt(int pos) const;
  const rtf::Object* ObjectAt(int pos) const;
  void InsertEmbedded(QTextCursor& c, const rtf::Run& run);

  // Clipboard data of the selection, and insertion of such data.
  QMimeData* MimeOfSelection(const QTextCursor& c) const;
  // Before the control goes: asks whether what it copied stays on the clipboard.
  void OfferClipboard();
  bool CanInsert(const QMimeData* mime) const;
  void InsertMime(QTextCursor& c, const QMimeData* mime);

  // User edits on protected text are refused unless the handler allows:
  // what replaces the selection, or, when there is none, what is typed at
  // the caret or the character a Backspace or a Delete removes.
  enum class EditKind { Insert, Backspace, Delete };
  bool EditAllowed(const QTextCursor& c, EditKind kind);
  bool RangeProtected(int start, int end) const;

  // Detected links.
  void ScanLinks();
  bool LinkAt(int pos, int& start, int& end) const;
  void ShowLinks();

  // Lays out a copy of characters [first, last) for a device of `dpi` at a
  // width, then emits lines that fit in `height` (all when height <= 0) onto
  // the canvas at `origin`; returns the first character that did not fit.
  int Render(TCanvas* canvas, int dpi_x, int dpi_y, int first, int last, int width, int height, TPoint origin,
             bool draw) const;

  // Batches of changes notify once.
  void BeginUpdate() { ++updating_; }
  void EndUpdate();
  void CheckSelection();

  // Applies the twips and half points kept in the formats to a document for
  // a device resolution.
  void ApplyUnits(QTextDocument* doc, int dpi) const;

 private:
  void ContentsChanged();
  std::pair<int, int> Selection() const;

  TCustomRichEdit* control_;
 public:
  TCustomRichEdit* Control() const { return control_; }
 private:
  std::unique_ptr<QTextDocument> doc_;
  QTextCursor cursor_;
  QPointer<VRichTextEdit> edit_;
  QTextCharFormat default_format_;
  std::map<QString, rtf::Run> embedded_;
  int next_embed_ = 1;
  int updating_ = 0;
  bool changed_in_update_ = false;
  std::pair<int, int> last_selection_{0, 0};
  std::vector<std::pair<int, int>> links_;
  // What this control last put on the clipboard, and how much of it.
  mutable QPointer<QMimeData> copied_;
  mutable int copied_objects_ = 0;
  mutable int copied_chars_ = 0;
};
