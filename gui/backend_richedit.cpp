// The rich edit on Qt: the document model in a QTextDocument, the QTextEdit
// that shows and edits it, keys and clicks through the control protocol,
// clipboard data in RTF, detected links, protected text and page rendering
// onto our canvases.
#include "gui/backend_richedit.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextList>
#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

#include "gui/backend.h"
#include "gui/forms.h"
#include "gui/qtbridge.h"
#include "platform/rtf/reader.h"
#include "platform/rtf/writer.h"

namespace {

// Keeps a styled text twice over in one QTextDocument: the exact document-model values as user
// properties of the formats, and beside them the pixel values Qt lays out and draws with. The
// backend owns that document whether or not a window exists; a QTextEdit borrows it between
// AttachWidget and DetachWidget. Input passes an event filter that asks the control before the
// edit acts on keys. Load and Save convert between model and document, and the control's members
// edit through cursors. BeginUpdate and EndUpdate must pair, since change and selection notices
// wait for the outermost end.
const char* const kRtfMime = "text/rtf";
// The live document is held in pixels at this resolution. Other devices get their own pixels,
// worked out on a copy in Render, so the document on screen is not touched by printing.
constexpr int kScreenDpi = 96;

// Exact values of the model, kept in the formats.
enum Prop : int {
  kFace = QTextFormat::UserProperty + 1,
  kHalfPoints,
  kCharset,
  kPitch,
  kFamily,
  kProtected,
  kHidden,
  kOffset,
  kScript,
  kAutoColor,
  kColor,
  kEmbed,
  // Paragraph properties start well above the character ones, which run from UserProperty + 1 to +
  // 12, so a new character property can be added without running into them.
  kLeftIndent = QTextFormat::UserProperty + 40,
  kRightIndent,
  kFirstIndent,
  kSpaceBefore,
  kSpaceAfter,
  kLineSpacing,
  kLineMultiple,
  kTabs,
  kBullet,
  kAlignment,
};

// Twips are 1/1440 inch, so 720 twips at 96 dpi give 48 pixels. Rounding loses small values: 20
// twips come out as 1 pixel, which cannot be turned back into 20. For that reason the formats also
// carry the twips.
int Px(int twips, int dpi) { return static_cast<int>(std::lround(static_cast<double>(twips) * dpi / 1440.0)); }

QString FromU16(const std::u16string& s) { return QString::fromStdU16String(s); }

// The picture a picture or an object shows: decoded when Qt can, else a
// framed box of its size.
QImage ShownImage(const rtf::Picture* p, int width_px, int height_px) {
  // A picture that decodes is returned in its own pixel size, and the requested size matters just
  // for the box drawn in its place. A null picture, or data Qt cannot read, leaves the image null
  // and leads to that box.
  QImage img;
  if (p) {
    QByteArray data(p->data.data(), static_cast<qsizetype>(p->data.size()));
    if (p->kind == rtf::Picture::Png) img.loadFromData(data, "PNG");
    else if (p->kind == rtf::Picture::Jpeg) img.loadFromData(data, "JPEG");
    else if (p->kind == rtf::Picture::Dib && data.size() >= 40) {
      // A device-independent bitmap lacks the file header the BMP reader wants.
      quint32 header = static_cast<quint8>(data[0]) | (static_cast<quint8>(data[1]) << 8);
      // The pixel data starts after the 14-byte file header, the info header and the colour table.
      // With a 40-byte header and 8 bits per pixel and a colour count of 0, the table has 256
      // entries of 4 bytes, so the offset is 14 + 40 + 1024 = 1078. At 24 bits there is no table
      // to add and it is 54.
      quint32 bits = 14 + header;
      quint16 depth = static_cast<quint8>(data[14]) | (static_cast<quint8>(data[15]) << 8);
      quint32 colours = static_cast<quint8>(data[32]) | (static_cast<quint8>(data[33]) << 8);
      if (depth <= 8) bits += 4 * (colours ? colours : (1u << depth));
      QByteArray file("BM");
      quint32 size = static_cast<quint32>(14 + data.size());
      // The three numbers are written byte by byte, lowest first, as the BMP format wants them on
      // a machine of either byte order. With the two letters before them they make up the 14 bytes
      // counted above.
      for (quint32 v : {size, 0u, bits})
        for (int i = 0; i < 4; ++i) file.append(static_cast<char>((v >> (8 * i)) & 0xFF));
      file.append(data);
      img.loadFromData(file, "BMP");
    }
  }
  // A size below one pixel means that none was given: the image's own size serves, or 32 by 32 for
  // the box.
  if (width_px < 1) width_px = img.isNull() ? 32 : img.width();
  if (height_px < 1) height_px = img.isNull() ? 32 : img.height();
  if (!img.isNull()) return img;
  // The cap of 4000 pixels a side bounds the memory the box can take when a document states a huge
  // size.
  QImage box(std::min(width_px, 4000), std::min(height_px, 4000), QImage::Format_RGB32);
  box.fill(Qt::white);
  QPainter painter(&box);
  painter.setPen(QColor(128, 128, 128));
  painter.drawRect(0, 0, box.width() - 1, box.height() - 1);
  return box;
}

// Undoes the packing of BlockFormat: the position sits above bit 16, the kind in bits 8 to 15, the
// leader in the low byte. A tab at 720 twips is stored as 720 * 65536 plus kind * 256 plus leader,
// and the right shift by 16 gives 720 again. A format without the property yields an empty list.
std::vector<rtf::TabStop> TabsOf(const QTextBlockFormat& f) {
  std::vector<rtf::TabStop> tabs;
  const QVariantList list = f.property(kTabs).toList();
  for (const QVariant& v : list) {
    qlonglong packed = v.toLongLong();
    rtf::TabStop t;
    t.position = static_cast<int>(packed >> 16);
    t.kind = static_cast<rtf::TabStop::Kind>((packed >> 8) & 0xFF);
    t.leader = static_cast<rtf::TabStop::Leader>(packed & 0xFF);
    tabs.push_back(t);
  }
  return tabs;
}

// Block format of a paragraph format for a device.
QTextBlockFormat BlockFormat(const rtf::ParaFormat& p, int dpi) {
  // Writes each value twice: first exactly, as a property that ParaOf reads back, then as the Qt
  // setting computed for the device. A new paragraph attribute needs its place in both halves and
  // in ParaOf, or it is lost on the next round trip.
  QTextBlockFormat f;
  switch (p.alignment) {
    // AlignAbsolute pins left to the left side. Without it Qt mirrors left and right in a
    // paragraph that runs from right to left.
    case rtf::Alignment::Left: f.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute); break;
    case rtf::Alignment::Center: f.setAlignment(Qt::AlignHCenter); break;
    case rtf::Alignment::Right: f.setAlignment(Qt::AlignRight | Qt::AlignAbsolute); break;
    case rtf::Alignment::Justify: f.setAlignment(Qt::AlignJustify); break;
  }
  f.setProperty(kAlignment, static_cast<int>(p.alignment));
  f.setProperty(kLeftIndent, p.left_indent);
  f.setProperty(kRightIndent, p.right_indent);
  f.setProperty(kFirstIndent, p.first_indent);
  f.setProperty(kSpaceBefore, p.space_before);
  f.setProperty(kSpaceAfter, p.space_after);
  f.setProperty(kLineSpacing, p.line_spacing);
  f.setProperty(kLineMultiple, p.line_multiple);
  f.setProperty(kBullet, p.bullet);
  QVariantList tabs;
  QList<QTextOption::Tab> qtabs;
  for (const rtf::TabStop& t : p.tabs) {
    tabs.append(QVariant::fromValue((static_cast<qlonglong>(t.position) << 16) | (t.kind << 8) | t.leader));
    QTextOption::TabType type = t.kind == rtf::TabStop::Right ? QTextOption::RightTab
                                : t.kind == rtf::TabStop::Center ? QTextOption::CenterTab
                                : t.kind == rtf::TabStop::Decimal ? QTextOption::DelimiterTab
                                                                  : QTextOption::LeftTab;
    qtabs.append(QTextOption::Tab(Px(t.position, dpi), type, QChar('.')));
  }
  f.setProperty(kTabs, tabs);
  f.setTabPositions(qtabs);
  f.setLeftMargin(Px(p.left_indent, dpi));
  f.setRightMargin(Px(p.right_indent, dpi));
  f.setTextIndent(Px(p.first_indent, dpi));
  f.setTopMargin(Px(p.space_before, dpi));
  f.setBottomMargin(Px(p.space_after, dpi));
  // The sign and the flag choose the rule. As a multiple, 240 is a single line, so 360 gives 360 *
  // 100 / 240 = 150 percent. Otherwise a positive value is a least height and a negative one an
  // exact height: -240 at 96 dpi fixes lines at 16 pixels. Zero means ordinary single spacing.
  if (p.line_multiple && p.line_spacing > 0) {
    f.setLineHeight(p.line_spacing * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
  } else if (p.line_spacing > 0) {
    f.setLineHeight(Px(p.line_spacing, dpi), QTextBlockFormat::MinimumHeight);
  } else if (p.line_spacing < 0) {
    f.setLineHeight(Px(-p.line_spacing, dpi), QTextBlockFormat::FixedHeight);
  } else {
    f.setLineHeight(100, QTextBlockFormat::SingleHeight);
  }
  return f;
}

// Reads the exact properties and not the pixel margins, so a paragraph can go through BlockFormat
// at another resolution without gathering rounding errors. Properties that are missing read as
// zero or false, which makes a bare QTextBlockFormat a paragraph without indents, spacing or
// bullet.
rtf::ParaFormat ParaOf(const QTextBlockFormat& f) {
  rtf::ParaFormat p;
  // A block format that did not come from BlockFormat has no stored alignment, so it is then
  // derived from Qt's own flags, with left as the fallback.
  if (f.hasProperty(kAlignment)) {
    p.alignment = static_cast<rtf::Alignment>(f.intProperty(kAlignment));
  } else {
    Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    p.alignment = a & Qt::AlignHCenter ? rtf::Alignment::Center
                  : a & Qt::AlignRight ? rtf::Alignment::Right
                  : a & Qt::AlignJustify ? rtf::Alignment::Justify
                                         : rtf::Alignment::Left;
  }
  p.left_indent = f.intProperty(kLeftIndent);
  p.right_indent = f.intProperty(kRightIndent);
  p.first_indent = f.intProperty(kFirstIndent);
  p.space_before = f.intProperty(kSpaceBefore);
  p.space_after = f.intProperty(kSpaceAfter);
  p.line_spacing = f.intProperty(kLineSpacing);
  p.line_multiple = f.boolProperty(kLineMultiple);
  p.tabs = TabsOf(f);
  p.bullet = f.boolProperty(kBullet);
  return p;
}

// The character format for a device: pixel sizes from the half points.
void ApplyCharUnits(QTextCharFormat& f, int dpi) {
  // Formats without the stored size did not come from FromModel and keep whatever size they have.
  if (!f.hasProperty(kHalfPoints)) return;
  if (f.boolProperty(kHidden)) {
    // Hidden text keeps its characters but takes next to no room and no ink.
    f.setProperty(QTextFormat::FontPixelSize, 2);
    // The two-pixel size and the narrowest stretch are the same for each resolution. The real size
    // and colour stay in the user properties, from which ToModel recovers them when the text is
    // shown again or saved.
    f.setFontStretch(1);
    f.setForeground(Qt::transparent);
    return;
  }
  int hp = f.intProperty(kHalfPoints);
  // At least 2: Qt draws raised and lowered text at two thirds of the size.
  f.setProperty(QTextFormat::FontPixelSize, std::max(2, static_cast<int>(std::lround(hp * dpi / 144.0))));
  // A pixel size and a point size should not stand in one format together, so the point size is
  // dropped and the pixel size alone decides.
  f.clearProperty(QTextFormat::FontPointSize);
}

}  // namespace

// ---- the edit widget ------------------------------------------------------------------------------

class VRichTextEdit : public QTextEdit {
 public:
  VRichTextEdit(TRichEditBackend* backend, QWidget* parent) : QTextEdit(parent), backend_(backend) {}
  using QAbstractScrollArea::setViewportMargins;
  // Hands an event to the edit's own handling, past the event filters.
  bool Deliver(QEvent* e) {
    // Calls the handler directly instead of sending the event, so the filters installed on the
    // edit are not run a second time. Keys belong to the edit itself, mouse events to its
    // viewport, which is why the two take different handlers.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) return QTextEdit::event(e);
    return QTextEdit::viewportEvent(e);
  }

 protected:
  // Qt asks for this data both for a copy and for a drag out of the edit, so both carry the same
  // formats.
  QMimeData* createMimeDataFromSelection() const override { return backend_->MimeOfSelection(textCursor()); }
  bool canInsertFromMimeData(const QMimeData* source) const override { return backend_->CanInsert(source); }
  void insertFromMimeData(const QMimeData* source) override {
    QTextCursor c = textCursor();
    // Qt calls this for a paste and for a drop, so here is the place where protected text is
    // checked for both. The cursor is a copy; it has to be set back for the caret to land behind
    // the inserted text.
    if (!backend_->EditAllowed(c, TRichEditBackend::EditKind::Insert)) return;
    backend_->InsertMime(c, source);
    setTextCursor(c);
  }
  // The control narrows what a drag may do; the edit then chooses among
  // what is left, so a move from this very text still takes the original.
  void dragEnterEvent(QDragEnterEvent* e) override {
    QDragEnterEvent narrowed(e->position().toPoint(), Narrow(e), e->mimeData(), e->buttons(), e->modifiers());
    QTextEdit::dragEnterEvent(&narrowed);
    Answer(e, narrowed);
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    QDragMoveEvent narrowed(e->position().toPoint(), Narrow(e), e->mimeData(), e->buttons(), e->modifiers());
    QTextEdit::dragMoveEvent(&narrowed);
    Answer(e, narrowed);
  }
  void dropEvent(QDropEvent* e) override {
    QDropEvent narrowed(e->position(), Narrow(e), e->mimeData(), e->buttons(), e->modifiers());
    QTextEdit::dropEvent(&narrowed);
    Answer(e, narrowed);
  }

 private:
  // Turns the actions the drag source offers into an effect mask, lets the control change the
  // mask, and turns it back. The last step masks with the offered actions again, so the control
  // can take actions away but cannot add one: with just copy offered, a mask changed to copy and
  // move still ends as copy.
  Qt::DropActions Narrow(QDropEvent* e) {
    Qt::DropActions allowed = e->possibleActions();
    Integer effect = (allowed & Qt::CopyAction ? DROPEFFECT_COPY : 0) | (allowed & Qt::MoveAction ? DROPEFFECT_MOVE : 0) |
                     (allowed & Qt::LinkAction ? DROPEFFECT_LINK : 0);
    TCustomRichEdit* control = backend_->Control();
    backend::Guarded(control, [&] {
      control->GetDragDropEffect(false, backend::ShiftFromQt(e->modifiers(), e->buttons()), effect);
    });
    Qt::DropActions narrowed;
    if (effect & DROPEFFECT_COPY) narrowed |= Qt::CopyAction;
    if (effect & DROPEFFECT_MOVE) narrowed |= Qt::MoveAction;
    if (effect & DROPEFFECT_LINK) narrowed |= Qt::LinkAction;
    return narrowed & allowed;
  }
  // The edit decided on the narrowed copy, while Qt looks at the original event, so the decision
  // must be carried over. An accepted event whose action is IgnoreAction counts as refused.
  static void Answer(QDropEvent* e, const QDropEvent& narrowed) {
    if (narrowed.isAccepted() && narrowed.dropAction() != Qt::IgnoreAction) {
      e->setDropAction(narrowed.dropAction());
      e->accept();
    } else {
      e->ignore();
    }
  }

 public:

 private:
  TRichEditBackend* backend_;
};

// Keys and mouse messages of the edit go through the control protocol first
// (form shortcuts, dialog keys, KeyDown, KeyPress, MouseDown), then, when
// nothing took them, to the edit itself.
class TRichEditInput : public QObject {
 public:
  // The filter is a child of the edit and goes with it. It therefore may still be called after the
  // control is gone, which life_ detects, and a handler may take the edit away during a call,
  // which the QPointer detects.
  TRichEditInput(TCustomRichEdit* control, VRichTextEdit* edit) : QObject(edit), control_(control), life_(control), edit_(edit) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The edit's window may outlive the control by a turn of the loop.
    if (!life_) return false;
    // One delivery: the control stays whole through it, whatever its handlers free.
    TDispatchScope delivery(TDispatchScope::dkLoop);
    switch (event->type()) {
      case QEvent::KeyPress:
        backend::NoteLockState(*static_cast<QKeyEvent*>(event));
        return Key(*static_cast<QKeyEvent*>(event));
      case QEvent::KeyRelease: {
        auto* ke = static_cast<QKeyEvent*>(event);
        backend::NoteLockState(*ke);
        Word vk = backend::VirtualKey(*ke);
        TShiftState shift = backend::ShiftFromQt(ke->modifiers());
        if (vk != 0) backend::Guarded(control_, [&] { control_->HandleKey(false, vk, shift, 0, false); });
        // The edit may have gone while the control handled the key, hence the test. The edit gets
        // the event here by hand, so the filter answers true to stop Qt from delivering it again.
        if (edit_) edit_->Deliver(event);
        return true;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
        // The filter sits on the edit and on its viewport, but the mouse positions used here are
        // those of the viewport. Unlike keys, a mouse event reaches the edit first and the bridge
        // afterwards, so after a left press the caret has already moved when the bridge gets the
        // event. If the link handler removed the edit, nothing is left to deliver to and the event
        // ends here.
        if (watched == edit_->viewport()) {
          auto* me = static_cast<QMouseEvent*>(event);
          Link(*me);
          if (!edit_) return true;
          edit_->Deliver(event);
        }
        return false;  // on to the bridge: MouseDown and the other events
      default:
        return false;
    }
  }

 private:
  // Runs one key press through a chain: the control's handlers, the formatting keys, the
  // protection and length checks, and last the edit. Each stage can end the key by returning true;
  // the event is never left to Qt, since Deliver has already handed it on.
  bool Key(QKeyEvent& ke) {
    Word vk = backend::VirtualKey(ke);
    TShiftState shift = backend::ShiftFromQt(ke.modifiers());
    bool has_char = false;
    char ch = backend::KeyChar(ke, vk, shift, has_char);
    char typed = ch;
    // Starts as false, so the key goes no further unless HandleKey says so. HandleKey also gets
    // the address of ch and may replace the character; typed keeps the first one for the
    // comparison below.
    bool go_on = false;
    backend::Guarded(control_, [&] { control_->HandleKey(true, vk, shift, ch, has_char, &go_on, &ch); });
    if (!go_on || !edit_) return true;
    // Ctrl together with Alt is left out because AltGr arrives as that pair on some systems and
    // types ordinary characters there.
    if (shift.Contains(ssCtrl) && !shift.Contains(ssAlt) && !control_->ReadOnly() && FormatKey(vk)) return true;
    TRichEditBackend& b = control_->Backend();
    QTextCursor c = edit_->textCursor();
    using Kind = TRichEditBackend::EditKind;
    std::optional<Kind> kind;
    // The cast matters for characters above 127: 0xE9 in a signed char is negative and would
    // compare as less than a space, so the letter would slip past the protection and length
    // checks.
    if ((has_char && static_cast<unsigned char>(ch) >= ' ') || vk == VK_RETURN || vk == VK_TAB) kind = Kind::Insert;
    else if (vk == VK_BACK) kind = Kind::Backspace;
    else if (vk == VK_DELETE) kind = Kind::Delete;
    else if (ke.matches(QKeySequence::Cut)) kind = Kind::Insert;  // a paste is checked where it inserts
    if (kind && !control_->ReadOnly()) {
      if (!b.EditAllowed(c, *kind)) return true;
      // The selection is about to be replaced and so does not count. With a limit of 10, a text of
      // 10 characters and 1 selected, 10 - 1 = 9 is below the limit and the key goes on; with
      // nothing selected, 10 is not and the key is dropped.
      if (*kind == Kind::Insert && has_char && control_->MaxLength() > 0 &&
          b.Length() - (c.selectionEnd() - c.selectionStart()) >= control_->MaxLength())
        return true;
    }
    if (has_char && ch != typed && ch != 0 && !control_->ReadOnly()) {
      // KeyPress changed the character: type the new one.
      c.insertText(QString(QChar(static_cast<char16_t>(qtbridge::UnicodeChar(static_cast<unsigned char>(ch))))));
      edit_->setTextCursor(c);
      return true;
    }
    edit_->Deliver(&ke);
    return true;
  }

  // The editor's formatting keys: Ctrl+B, I and U switch bold, italic and
  // underline over the selection; Ctrl+L, E, R and J align the paragraphs;
  // Ctrl+1, 5 and 2 space their lines singly, by one and a half and double.
  bool FormatKey(Word vk) {
    TCharFormat style;
    switch (vk) {
      case 'B': style.mask = CFM_BOLD; style.effects = CFE_BOLD; break;
      case 'I': style.mask = CFM_ITALIC; style.effects = CFE_ITALIC; break;
      case 'U': style.mask = CFM_UNDERLINE; style.effects = CFE_UNDERLINE; break;
      default: break;
    }
    if (style.mask != 0) {
      TCharFormat now = control_->GetCharFormat(true);
      // The mask bit is set just when the whole selection agrees. If half of it is bold, the bit
      // is missing and the key makes everything bold; a second press finds the bit and the effect
      // set and switches bold off.
      if ((now.mask & style.mask) && (now.effects & style.effects)) style.effects = 0;  // all of it has it: off
      control_->SetCharFormat(style, true);
      return true;
    }
    TParaFormat para;
    switch (vk) {
      case 'L': para.mask = PFM_ALIGNMENT; para.alignment = PFA_LEFT; break;
      case 'E': para.mask = PFM_ALIGNMENT; para.alignment = PFA_CENTER; break;
      case 'R': para.mask = PFM_ALIGNMENT; para.alignment = PFA_RIGHT; break;
      case 'J': para.mask = PFM_ALIGNMENT; para.alignment = PFA_JUSTIFY; break;
      case '1': para.mask = PFM_LINESPACING; para.line_spacing_rule = 0; break;
      case '5': para.mask = PFM_LINESPACING; para.line_spacing_rule = 1; break;
      case '2': para.mask = PFM_LINESPACING; para.line_spacing_rule = 2; break;
      // Not a formatting key: false sends the key on to the ordinary editing checks in Key.
      default: return false;
    }
    control_->SetParaFormat(para);
    return true;
  }

  void Link(const QMouseEvent& me) {
    // The cheap conditions come first because this runs for each mouse move over the text, and the
    // position lookup and link search are needed just when someone listens.
    if (!(control_->EventMask() & ENM_LINK) || !control_->AutoURLDetect() || !control_->OnLink) return;
    int pos = edit_->cursorForPosition(me.position().toPoint()).position();
    int start = 0, end = 0;
    if (!control_->Backend().LinkAt(pos, start, end)) return;
    // A move is the starting assumption; a press, a release or a double click replaces it. The
    // handler thus also hears of the mouse passing over a link, not just of clicks.
    Cardinal msg = WM_MOUSEMOVE;
    if (me.type() == QEvent::MouseButtonPress) msg = me.button() == Qt::RightButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
    else if (me.type() == QEvent::MouseButtonRelease) msg = me.button() == Qt::RightButton ? WM_RBUTTONUP : WM_LBUTTONUP;
    else if (me.type() == QEvent::MouseButtonDblClick) msg = WM_LBUTTONDBLCLK;
    backend::Guarded(control_, [&] { control_->OnLink(control_, msg, start, end); });
  }

  TCustomRichEdit* control_;
  TWeakRef<TCustomRichEdit> life_;
  QPointer<VRichTextEdit> edit_;
};

// ---- TRichEditBackend ---------------------------------------------------------------------------

TRichEditBackend::TRichEditBackend(TCustomRichEdit* control)
    : control_(control), doc_(std::make_unique<QTextDocument>()) {
  // The order matters: the formats are set while nothing listens, then the undo stacks are cleared
  // so that the setup is not a step the user can undo, and the signals are connected last.
  // Connecting earlier would call into the control while its own constructor is still running.
  doc_->setDocumentMargin(2);
  doc_->setUndoRedoEnabled(true);
  rtf::CharFormat plain;
  plain.font_name = "Arial";
  // The size is in half points, so 20 is 10 points, or 13 pixels on the 96 dpi screen.
  plain.size = 20;
  default_format_ = FromModel(plain);
  doc_->setDefaultFont(default_format_.font());
  cursor_ = QTextCursor(doc_.get());
  cursor_.setCharFormat(default_format_);
  cursor_.setBlockCharFormat(default_format_);
  doc_->clearUndoRedoStacks();
  connect(doc_.get(), &QTextDocument::contentsChanged, this, [this] { ContentsChanged(); });
  connect(doc_->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this](const QSizeF& s) {
    if (!(control_->EventMask() & ENM_REQUESTRESIZE) || !control_->OnResizeRequest) return;
    // Rounded up, so that a control resized to this rectangle does not cut off a fraction: 100.2
    // by 50 asks for 101 by 50.
    TRect r = Rect(0, 0, static_cast<Integer>(std::ceil(s.width())), static_cast<Integer>(std::ceil(s.height())));
    backend::Guarded(control_, [&] { control_->OnResizeRequest(control_, r); });
  });
}

// The document is freed with this object, so an edit that is still alive must let go of it first.
TRichEditBackend::~TRichEditBackend() { DetachWidget(); }

// While an edit is attached its cursor is the true one, since the user moves it; cursor_ is the
// stand-by used without a window. The result is a copy: changes to its position or selection show
// in the control after SetCursor.
QTextCursor TRichEditBackend::Cursor() const { return edit_ ? edit_->textCursor() : cursor_; }

// Both cursors are set, so the selection holds with and without a window. The check at the end is
// what reports a change when no edit is there to signal it.
void TRichEditBackend::SetCursor(const QTextCursor& c) {
  cursor_ = c;
  if (edit_) edit_->setTextCursor(c);
  CheckSelection();
}

QTextEdit* TRichEditBackend::Edit() const { return edit_.data(); }

// Called by the control once its window exists; it shows the existing document instead of making a
// new one. The edit becomes a child of parent, which owns it, while edit_ just watches it.
void TRichEditBackend::AttachWidget(QWidget* parent) {
  auto* e = new VRichTextEdit(this, parent);
  e->setDocument(doc_.get());
  e->setFrameShape(QFrame::NoFrame);
  e->setTabChangesFocus(false);
  e->setAcceptRichText(true);
  e->setContextMenuPolicy(Qt::NoContextMenu);  // the control's own pop-up menu, if any
  // Restores the caret and selection from before the window was made or remade. The selection
  // signals are connected further down, so this step does not count as a change by the user.
  e->setTextCursor(cursor_);
  auto set_speaker = [this](QWidget* w) {
    // The pointer is converted to TWinControl before it becomes a number, because a base class
    // need not lie at the same address as the derived object. Code that reads the property back
    // must cast to the same type.
    w->setProperty(backend::kControlProperty, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(
                                         static_cast<TWinControl*>(control_))));
    w->installEventFilter(TEventBridge::Instance());
  };
  set_speaker(e);
  set_speaker(e->viewport());
  // Installed last, so it sees keys and clicks before the bridge.
  auto* input = new TRichEditInput(control_, e);
  e->installEventFilter(input);
  e->viewport()->installEventFilter(input);
  // Focus given to the control's own widget passes to the edit, where the keys are needed.
  parent->setFocusProxy(e);
  connect(e, &QTextEdit::selectionChanged, this, [this] { CheckSelection(); });
  connect(e, &QTextEdit::cursorPositionChanged, this, [this] { CheckSelection(); });
  // Must come before the three calls below, as each of them returns at once while edit_ is null.
  edit_ = e;
  ApplyWidgetOptions();
  LayoutWidget();
  ShowLinks();
  e->show();
}

// Hands the text back from the edit to the backend, so it survives the window. The control's
// DestroyWnd, its destructor and the backend's destructor all come here; after the first call
// edit_ is null and the others do nothing.
void TRichEditBackend::DetachWidget() {
  if (!edit_) return;
  cursor_ = edit_->textCursor();
  VRichTextEdit* e = edit_.data();
  // Clearing edit_ and cutting the connections come before the document is exchanged. The exchange
  // moves the edit's cursor, and its signals would otherwise arrive here as a selection change.
  edit_ = nullptr;
  disconnect(e, nullptr, this, nullptr);
  // The edit goes later with its window; it must not hold our document.
  e->setDocument(new QTextDocument(e));
  if (QWidget* p = e->parentWidget(); p && p->focusProxy() == e) p->setFocusProxy(nullptr);
}

void TRichEditBackend::LayoutWidget() {
  if (!edit_) return;
  QWidget* parent = edit_->parentWidget();
  if (!parent) return;
  edit_->setGeometry(parent->rect());
  TRect fr = control_->FormatRect();
  // The format rectangle is turned into margins around the viewport. In a parent of 200 by 100,
  // the rectangle (10, 5, 190, 95) gives margins of 10, 5, 10 and 5. An empty rectangle stands for
  // the full area, and edges beyond the parent give a margin of 0, not a negative one.
  if (fr.Right > fr.Left && fr.Bottom > fr.Top) {
    edit_->setViewportMargins(fr.Left, fr.Top, std::max(0, parent->width() - fr.Right),
                              std::max(0, parent->height() - fr.Bottom));
  } else {
    edit_->setViewportMargins(0, 0, 0, 0);
  }
}

void TRichEditBackend::ApplyWidgetOptions() {
  if (!edit_) return;
  // Has to precede the flags below, because setReadOnly sets the interaction flags itself. Called
  // with false, it also brings back full editing after a read-only spell.
  edit_->setReadOnly(control_->ReadOnly());
  // Read-only text still has its caret: the arrows, Home and End move it
  // and the mouse places it.
  if (control_->ReadOnly())
    edit_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // A fixed wrap width wins over the word wrap setting. It is given in twips: 1440 wraps the lines
  // at 96 pixels.
  if (control_->WrapWidth() > 0) {
    edit_->setLineWrapMode(QTextEdit::FixedPixelWidth);
    edit_->setLineWrapColumnOrWidth(Px(control_->WrapWidth(), kScreenDpi));
  } else {
    edit_->setLineWrapMode(control_->WordWrap() ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
  }
  TScrollStyle s = control_->ScrollBars();
  Qt::ScrollBarPolicy shown = control_->HideScrollBars() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn;
  edit_->setHorizontalScrollBarPolicy(s == ssHorizontal || s == ssBoth ? shown : Qt::ScrollBarAlwaysOff);
  edit_->setVerticalScrollBarPolicy(s == ssVertical || s == ssBoth ? shown : Qt::ScrollBarAlwaysOff);
  QPalette pal = edit_->palette();
  QPalette active = QApplication::palette();
  // The inactive colours are those an edit without the focus paints with. Giving the highlight the
  // colours of plain text makes the selection disappear there, although it still exists; otherwise
  // the active colours keep it as visible as with the focus.
  if (control_->HideSelection()) {
    pal.setColor(QPalette::Inactive, QPalette::Highlight, active.color(QPalette::Inactive, QPalette::Base));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, active.color(QPalette::Inactive, QPalette::Text));
  } else {
    pal.setColor(QPalette::Inactive, QPalette::Highlight, active.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 active.color(QPalette::Active, QPalette::HighlightedText));
  }
  edit_->setPalette(pal);
}

// Qt counts the separator that closes the last paragraph, so an empty document has a character
// count of 1 and a length of 0. Positions run from 0 to this length.
int TRichEditBackend::Length() const { return std::max(0, doc_->characterCount() - 1); }

std::pair<int, int> TRichEditBackend::Selection() const {
  QTextCursor c = Cursor();
  return {c.selectionStart(), c.selectionEnd()};
}

// Qt may raise two signals for one move, and the backend calls here as well, so the last reported
// selection filters out repeats. It is stored before the handler runs: a handler that reads or
// sets the same selection does not start a new round. Inside an update nothing is stored, and
// EndUpdate looks again.
void TRichEditBackend::CheckSelection() {
  if (updating_) return;
  std::pair<int, int> now = Selection();
  if (now == last_selection_) return;
  last_selection_ = now;
  if ((control_->EventMask() & ENM_SELCHANGE) && control_->OnSelectionChange)
    backend::Guarded(control_, [&] { control_->NotifySelectionChange(); });
}

// Links are found anew at once, even inside an update, since an edit can shift the stored
// positions. Just the notice to the control waits, and many changes in one update end up as a
// single one.
void TRichEditBackend::ContentsChanged() {
  if (control_->AutoURLDetect()) {
    ScanLinks();
    ShowLinks();
  }
  if (updating_) {
    changed_in_update_ = true;
    return;
  }
  control_->NotifyChange();
}

void TRichEditBackend::EndUpdate() {
  // Updates nest: an inner end lowers the count and leaves, and the outermost one reports. The
  // flag is cleared before the notice, so an edit made by the handler is counted as a change of
  // its own.
  if (--updating_ > 0) return;
  if (changed_in_update_) {
    changed_in_update_ = false;
    control_->NotifyChange();
  }
  CheckSelection();
}

void TRichEditBackend::SetDefaultFormat(const QTextCharFormat& f) {
  default_format_ = f;
  doc_->setDefaultFont(f.font());
  // An empty document has no characters that could carry the format, so it is put on the paragraph
  // and on the carets, and the next typed text takes it. Where there is text, the character
  // formats are left as they are. The edit's cursor is a copy and must be set back.
  if (Length() == 0) {
    QTextCursor c(doc_.get());
    c.setBlockCharFormat(f);
    c.setCharFormat(f);
    cursor_.setCharFormat(f);
    if (edit_) {
      QTextCursor ec = edit_->textCursor();
      ec.setCharFormat(f);
      edit_->setTextCursor(ec);
    }
  }
}

// ---- model conversions ----

QTextCharFormat TRichEditBackend::FromModel(const rtf::CharFormat& c) const {
  // Stores the model's exact values as properties next to what Qt needs for display; ToModel
  // relies on them. A value with no property here, such as bold, has to be recoverable from the Qt
  // setting itself.
  QTextCharFormat f;
  std::string family = c.font_name.empty() ? std::string("Arial") : c.font_name;
  f.setFontFamilies({QString::fromStdString(SubstituteFontFamily(family))});
  f.setFontKerning(false);
  // The name the document asks for is kept apart from the family shown, which may be a substitute.
  // Saving then writes the original name and not that of the font found on this machine.
  f.setProperty(kFace, QString::fromStdString(c.font_name));
  f.setProperty(kHalfPoints, c.size);
  f.setProperty(kCharset, c.charset);
  f.setProperty(kPitch, c.pitch);
  f.setProperty(kFamily, static_cast<int>(c.family));
  f.setFontWeight(c.bold ? QFont::Bold : QFont::Normal);
  f.setFontItalic(c.italic);
  f.setFontUnderline(c.underline);
  f.setFontStrikeOut(c.strike);
  f.setProperty(kProtected, c.protect);
  f.setProperty(kHidden, c.hidden);
  f.setProperty(kOffset, c.offset);
  f.setProperty(kScript, static_cast<int>(c.script));
  // Qt has no free baseline shift, so an offset without a script is shown as raised or lowered
  // text according to its sign. The amount stays in kOffset, where Render uses it for the true
  // position.
  f.setVerticalAlignment(c.script == rtf::CharFormat::Super || (c.script == rtf::CharFormat::Normal && c.offset > 0)
                             ? QTextCharFormat::AlignSuperScript
                         : c.script == rtf::CharFormat::Sub || (c.script == rtf::CharFormat::Normal && c.offset < 0)
                             ? QTextCharFormat::AlignSubScript
                             : QTextCharFormat::AlignNormal);
  f.setProperty(kColor, c.color);
  if (c.color == rtf::kAutoColor) {
    f.setProperty(kAutoColor, true);
    f.clearForeground();
  } else {
    f.setProperty(kAutoColor, false);
    // Colours have red in the low byte: 0xFF8000 means red 0x00, green 0x80 and blue 0xFF.
    f.setForeground(QColor(c.color & 0xFF, (c.color >> 8) & 0xFF, (c.color >> 16) & 0xFF));
  }
  // Comes after the colour, because hidden text replaces the foreground with a transparent one.
  ApplyCharUnits(f, kScreenDpi);
  return f;
}

// Prefers the stored properties and falls back to Qt's settings for formats made elsewhere.
// Through the fallback a size of 13 pixels at 96 dpi becomes 13 * 144 / 96 = 19.5, rounded to 20
// half points.
rtf::CharFormat TRichEditBackend::ToModel(const QTextCharFormat& f) {
  rtf::CharFormat c;
  if (f.hasProperty(kFace)) {
    c.font_name = f.stringProperty(kFace).toStdString();
  } else if (!f.fontFamilies().toStringList().isEmpty()) {
    c.font_name = f.fontFamilies().toStringList().first().toStdString();
  }
  if (f.hasProperty(kHalfPoints)) c.size = f.intProperty(kHalfPoints);
  else if (f.fontPointSize() > 0) c.size = static_cast<int>(std::lround(f.fontPointSize() * 2));
  else if (f.hasProperty(QTextFormat::FontPixelSize))
    c.size = static_cast<int>(std::lround(f.intProperty(QTextFormat::FontPixelSize) * 144.0 / kScreenDpi));
  c.charset = f.intProperty(kCharset);
  c.pitch = f.intProperty(kPitch);
  c.family = static_cast<rtf::FontFamily>(f.intProperty(kFamily));
  // Qt weights are a scale while the model knows just bold or not, so everything from DemiBold up
  // counts as bold.
  c.bold = f.fontWeight() >= QFont::DemiBold;
  c.italic = f.fontItalic();
  c.underline = f.fontUnderline();
  c.strike = f.fontStrikeOut();
  c.protect = f.boolProperty(kProtected);
  c.hidden = f.boolProperty(kHidden);
  c.offset = f.intProperty(kOffset);
  c.script = static_cast<rtf::CharFormat::Script>(f.intProperty(kScript));
  if (!f.hasProperty(kScript)) {
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) c.script = rtf::CharFormat::Super;
    if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) c.script = rtf::CharFormat::Sub;
  }
  // The stored colour goes before the brush. Hidden text has a transparent brush, and reading that
  // would lose the colour it had.
  if (f.hasProperty(kColor)) {
    c.color = f.intProperty(kColor);
  } else if (f.boolProperty(kAutoColor) || !f.hasProperty(QTextFormat::ForegroundBrush)) {
    c.color = rtf::kAutoColor;
  } else {
    QColor q = f.foreground().color();
    c.color = q.red() | (q.green() << 8) | (q.blue() << 16);
  }
  return c;
}

void TRichEditBackend::InsertEmbedded(QTextCursor& c, const rtf::Run& run) {
  // An object is shown by its result picture; without one the pointer is null and ShownImage draws
  // the box.
  const rtf::Picture* shown = run.picture ? run.picture.get() : (run.object ? run.object->result.get() : nullptr);
  int w = 0, h = 0;
  // An object's own size comes first, limited so that the pixel size stays reasonable; else the
  // picture states it. If both leave zero, the image's own pixel size is used further down.
  if (run.object && run.object->width > 0) {
    w = std::clamp(run.object->width, 0, rtf::kMaxShownTwips);
    h = std::clamp(run.object->height, 0, rtf::kMaxShownTwips);
  } else if (shown) {
    w = shown->ShownWidth();
    h = shown->ShownHeight();
  }
  // The numbered name ties three things together: the image resource Qt draws, the format at the
  // character, and the run in embedded_ that Save writes back. It must be unique, or two pictures
  // would share one entry.
  QString name = QStringLiteral("velmora-embed:%1").arg(next_embed_++);
  QImage img = ShownImage(shown, Px(w, kScreenDpi), Px(h, kScreenDpi));
  doc_->addResource(QTextDocument::ImageResource, QUrl(name), img);
  QTextImageFormat f;
  f.merge(FromModel(run.format));
  f.setName(name);
  f.setWidth(w > 0 ? Px(w, kScreenDpi) : img.width());
  f.setHeight(h > 0 ? Px(h, kScreenDpi) : img.height());
  f.setProperty(kEmbed, name);
  // The entry stays when the character is deleted, so a deletion that is undone finds its data
  // again. It is the load of a whole document that empties the map.
  embedded_[name] = run;
  // One object character stands for the picture, so it takes up one position like a letter and can
  // be selected, deleted and searched past in the same way.
  c.insertText(QString(QChar(rtf::kObjectChar)), f);
}

// Without a cursor the document replaces everything and the caret goes to the start. With one it
// replaces that cursor's selection, and the cursor comes back behind the insertion for the caller
// to use. The edit block makes the whole load a single undo step.
void TRichEditBackend::Load(const rtf::Document& d, QTextCursor* at) {
  BeginUpdate();
  QTextCursor c = at ? *at : QTextCursor(doc_.get());
  c.beginEditBlock();
  if (!at) {
    c.select(QTextCursor::Document);
    c.removeSelectedText();
    embedded_.clear();
  } else {
    c.removeSelectedText();
  }
  bool first = true;
  bool whole = at == nullptr;
  for (const rtf::Paragraph& p : d.paragraphs) {
    QTextBlockFormat bf = BlockFormat(p.format, kScreenDpi);
    // The first paragraph needs no new block. When the insertion begins in the middle of a
    // paragraph, its text joins that paragraph and the existing paragraph format stays; at the
    // start of a block the loaded format applies.
    if (!first) {
      c.insertBlock(bf);
    } else if (whole || c.atBlockStart()) {
      c.setBlockFormat(bf);
    }
    first = false;
    if (p.format.bullet) {
      QTextListFormat lf;
      lf.setStyle(QTextListFormat::ListDisc);
      lf.setIndent(0);
      QTextBlock prev = c.block().previous();
      // Consecutive bulleted paragraphs share one list. A bullet after a plain paragraph begins a
      // new one.
      if (prev.isValid() && prev.textList() && prev.blockFormat().boolProperty(kBullet)) prev.textList()->add(c.block());
      else c.createList(lf);
    } else if (c.block().textList()) {
      c.block().textList()->remove(c.block());
      // Removing a block from a list makes Qt reset its indent, so the format is applied once
      // more.
      c.setBlockFormat(bf);
    }
    if (p.runs.empty()) c.setBlockCharFormat(default_format_);
    for (const rtf::Run& r : p.runs) {
      if (r.IsEmbedded()) {
        InsertEmbedded(c, r);
        continue;
      }
      QString text = FromU16(r.text);
      // A line break inside a paragraph becomes Qt's line separator. A newline character here
      // would make insertText begin a new paragraph. Save does the reverse.
      text.replace(QChar(rtf::kLineBreak), QChar::LineSeparator);
      QTextCharFormat f = FromModel(r.format);
      // A block of length 1 holds nothing but its separator. Its paragraph format for characters
      // follows the first run, so text typed after emptying the paragraph, and the bullet drawn in
      // Render, look like that run.
      if (c.atBlockStart() && c.block().length() == 1) c.setBlockCharFormat(f);
      c.insertText(text, f);
    }
  }
  if (whole && d.paragraphs.empty()) {
    c.setBlockFormat(BlockFormat(rtf::ParaFormat{}, kScreenDpi));
    c.setBlockCharFormat(default_format_);
    c.setCharFormat(default_format_);
  }
  c.endEditBlock();
  if (at) *at = c;
  else SetCursor(QTextCursor(doc_.get()));
  EndUpdate();
}

// Walks the blocks and cuts their fragments to the half-open range from..to, which is clamped
// first. In "ab", paragraph end, "cd" the second paragraph starts at 3, so Save(0, 3) gives the
// one paragraph "ab". A whole text of "ab" and a paragraph end has length 3 and yields two
// paragraphs, the second one empty.
rtf::Document TRichEditBackend::Save(int from, int to) const {
  rtf::Document d;
  int length = Length();
  from = std::clamp(from, 0, length);
  to = std::clamp(to, from, length);
  bool whole = from == 0 && to == length;
  // One empty, plain paragraph is the empty text.
  if (whole && length == 0 && ParaOf(doc_->firstBlock().blockFormat()) == rtf::ParaFormat{}) return d;
  QTextBlock first = doc_->findBlock(from);
  for (QTextBlock b = first; b.isValid(); b = b.next()) {
    int bstart = b.position();
    // A selection that ends where a paragraph starts holds none of it; the
    // whole text holds a last, empty paragraph.
    if (b != first && bstart >= to && !(whole && bstart == to)) break;
    rtf::Paragraph p;
    p.format = ParaOf(b.blockFormat());
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      QTextFragment frag = it.fragment();
      int fs = std::max(frag.position(), from), fe = std::min(frag.position() + frag.length(), to);
      if (fs >= fe) continue;
      QString text = frag.text().mid(fs - frag.position(), fe - fs);
      QTextCharFormat cf = frag.charFormat();
      rtf::CharFormat model = ToModel(cf);
      for (QChar ch : text) {
        if (ch == QChar(rtf::kObjectChar) && cf.isImageFormat()) {
          // The run comes from the map with its picture or object data, but with the format the
          // character has now, as that may have changed since it was inserted. An object character
          // with no entry is kept as ordinary text.
          auto e = embedded_.find(cf.stringProperty(kEmbed));
          if (e != embedded_.end()) {
            rtf::Run r = e->second;
            r.format = model;
            p.runs.push_back(std::move(r));
            continue;
          }
        }
        char16_t u = ch.unicode() == QChar::LineSeparator ? rtf::kLineBreak : ch.unicode();
        // Qt can split text into more fragments than the model needs. Characters join the last run
        // while the model format is equal, and an embedded run is never extended, since it stands
        // for its one character.
        if (p.runs.empty() || p.runs.back().IsEmbedded() || !(p.runs.back().format == model)) {
          rtf::Run r;
          r.format = model;
          p.runs.push_back(std::move(r));
        }
        p.runs.back().text += u;
      }
    }
    d.paragraphs.push_back(std::move(p));
    if (!whole && bstart + b.length() > to) break;
  }
  d.Normalize();
  return d;
}

// The pointer belongs to the run held in embedded_, and the load of a whole document lets go of
// it, so callers should not keep it. Null comes back at the end of the text, for ordinary
// characters and for an object.
const rtf::Picture* TRichEditBackend::PictureAt(int pos) const {
  QTextCursor c(doc_.get());
  c.setPosition(std::clamp(pos, 0, Length()));
  if (c.atEnd()) return nullptr;
  // A cursor reports the format of the character before it. Stepping over the character at pos
  // makes that the one asked about.
  c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  QTextCharFormat f = c.charFormat();
  auto e = embedded_.find(f.stringProperty(kEmbed));
  return e != embedded_.end() && e->second.picture ? e->second.picture.get() : nullptr;
}

const rtf::Object* TRichEditBackend::ObjectAt(int pos) const {
  QTextCursor c(doc_.get());
  c.setPosition(std::clamp(pos, 0, Length()));
  if (c.atEnd()) return nullptr;
  c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  QTextCharFormat f = c.charFormat();
  auto e = embedded_.find(f.stringProperty(kEmbed));
  return e != embedded_.end() && e->second.object ? e->second.object.get() : nullptr;
}

// ---- clipboard ----

QMimeData* TRichEditBackend::MimeOfSelection(const QTextCursor& c) const {
  auto* mime = new QMimeData;
  rtf::Document d = Save(c.selectionStart(), c.selectionEnd());
  std::string bytes = rtf::WriteRtf(d);
  mime->setData(kRtfMime, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  mime->setText(QString::fromStdString(rtf::PlainTextUtf8(d)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  copied_ = mime;
  copied_chars_ = c.selectionEnd() - c.selectionStart();
  copied_objects_ = 0;
  for (const rtf::Paragraph& p : d.paragraphs)
    for (const rtf::Run& r : p.runs) copied_objects_ += r.IsEmbedded() ? 1 : 0;
  return mime;
}

void TRichEditBackend::OfferClipboard() {
  // Asks just when the clipboard still holds the very data this control made; if another copy has
  // replaced it, there is nothing to decide. The application test covers a control that is
  // destroyed after the application object.
  if (!copied_ || !QApplication::instance() || QApplication::clipboard()->mimeData() != copied_.data()) return;
  if (!control_->OnSaveClipboard) return;
  bool save = true;
  backend::Guarded(control_, [&] { control_->OnSaveClipboard(control_, copied_objects_, copied_chars_, save); });
  if (!save) QApplication::clipboard()->clear();
}

bool TRichEditBackend::CanInsert(const QMimeData* mime) const {
  return mime && (mime->hasFormat(kRtfMime) || mime->hasText());
}

void TRichEditBackend::InsertMime(QTextCursor& c, const QMimeData* mime) {
  if (!mime) return;
  if (mime->hasFormat(kRtfMime)) {
    QByteArray bytes = mime->data(kRtfMime);
    rtf::Document d;
    // RTF is tried first as it keeps the formats. If it cannot be read, the plain text offered
    // beside it is used, and that takes the format at the cursor.
    if (rtf::TryReadRtf(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), d)) {
      Load(d, &c);
      return;
    }
  }
  if (mime->hasText()) {
    QString text = mime->text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
    c.insertText(text);
  }
}

// ---- protection ----

bool TRichEditBackend::RangeProtected(int start, int end) const {
  for (QTextBlock b = doc_->findBlock(start); b.isValid() && b.position() < end; b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      QTextFragment frag = it.fragment();
      if (frag.position() + frag.length() <= start || frag.position() >= end) continue;
      if (frag.charFormat().boolProperty(kProtected)) return true;
    }
  }
  return false;
}

// Works out which characters the edit would touch, and asks the control just when some are
// protected. With the caret at 5 and no selection, Backspace touches 4 to 5 and Delete 5 to 6, and
// the control is given that widened range. Backspace at position 0 touches nothing and is allowed.
bool TRichEditBackend::EditAllowed(const QTextCursor& c, EditKind kind) {
  int start = c.selectionStart(), end = c.selectionEnd();
  bool prot = false;
  if (start != end) {
    prot = RangeProtected(start, end);
  } else if (kind == EditKind::Backspace) {
    prot = start > 0 && RangeProtected(start - 1, start);
    if (start > 0) --start;
  } else if (kind == EditKind::Delete) {
    prot = RangeProtected(start, start + 1);
    ++end;
  } else {
    // Typed text takes the format before the caret.
    prot = c.charFormat().boolProperty(kProtected);
  }
  if (!prot) return true;
  return control_->AllowProtectedChange(start, end);
}

// ---- links ----

void TRichEditBackend::ScanLinks() {
  links_.clear();
  static const QRegularExpression kUrl(
      QStringLiteral("\\b(?:(?:https?|ftp|file)://|mailto:|www\\.)[^\\s<>\"\\x{FFFC}]+"),
      QRegularExpression::CaseInsensitiveOption);
  // The raw text has one character for each document position, paragraph ends and pictures
  // included, so match offsets serve directly as cursor positions. The pattern excludes the object
  // character, so a link stops at a picture.
  QString text = doc_->toRawText();
  for (auto it = kUrl.globalMatch(text); it.hasNext();) {
    QRegularExpressionMatch m = it.next();
    int start = static_cast<int>(m.capturedStart()), end = static_cast<int>(m.capturedEnd());
    // Closing punctuation belongs to the sentence, not the link.
    while (end > start && QStringLiteral(".,;:!?)]'").contains(text[end - 1])) --end;
    if (end > start) links_.emplace_back(start, end);
  }
}

// The end lies outside the link: one stored as 4 to 10 covers positions 4 to 9.
bool TRichEditBackend::LinkAt(int pos, int& start, int& end) const {
  for (auto [s, e] : links_) {
    if (pos >= s && pos < e) {
      start = s;
      end = e;
      return true;
    }
  }
  return false;
}

void TRichEditBackend::ShowLinks() {
  if (!edit_) return;
  // The blue underline is laid over the text as extra selections and is not part of the document.
  // It leaves no undo step, is not saved, and raises no contentsChanged, which would call this
  // method again without end. An empty list removes what was shown before.
  QList<QTextEdit::ExtraSelection> shown;
  if (control_->AutoURLDetect()) {
    for (auto [s, e] : links_) {
      QTextEdit::ExtraSelection sel;
      sel.cursor = QTextCursor(doc_.get());
      sel.cursor.setPosition(s);
      sel.cursor.setPosition(e, QTextCursor::KeepAnchor);
      sel.format.setForeground(QColor(0, 0, 255));
      sel.format.setFontUnderline(true);
      shown.append(sel);
    }
  }
  edit_->setExtraSelections(shown);
}

// ---- rendering ----

void TRichEditBackend::ApplyUnits(QTextDocument* doc, int dpi) const {
  QTextCursor c(doc);
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    c.setPosition(b.position());
    QTextBlockFormat bf = b.blockFormat();
    // Merged and not set, so that the block keeps what BlockFormat does not mention, above all its
    // place in a list, which Render needs for the bullet.
    c.mergeBlockFormat(BlockFormat(ParaOf(bf), dpi));
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      QTextFragment frag = it.fragment();
      QTextCharFormat cf = frag.charFormat();
      ApplyCharUnits(cf, dpi);
      if (cf.isImageFormat()) {
        QTextImageFormat img = cf.toImageFormat();
        // Images have no stored twips, so their screen size is scaled: 48 pixels become 300 at 600
        // dpi.
        img.setWidth(img.width() * dpi / kScreenDpi);
        img.setHeight(img.height() * dpi / kScreenDpi);
        cf = img;
      }
      c.setPosition(frag.position());
      c.setPosition(frag.position() + frag.length(), QTextCursor::KeepAnchor);
      c.setCharFormat(cf);
    }
  }
}

// Lays out the characters first..last at the given width, draws them when asked, and returns the
// position where the next page starts, or last when everything fits. A negative last means the end
// of the text, and a height of 0 or less means no page limit. With draw false or no canvas it
// measures in the same way, so both passes break at the same place.
int TRichEditBackend::Render(TCanvas* canvas, int dpi_x, int dpi_y, int first, int last, int width, int height,
                             TPoint origin, bool draw) const {
  int length = Length();
  first = std::clamp(first, 0, length);
  last = last < 0 ? length : std::clamp(last, first, length);
  if (first >= last) return last;
  // A copy of the characters asked for, laid out for the device.
  std::unique_ptr<QTextDocument> copy(doc_->clone());
  copy->setUndoRedoEnabled(false);
  for (const auto& [name, run] : embedded_) {
    QVariant img = doc_->resource(QTextDocument::ImageResource, QUrl(name));
    if (img.isValid()) copy->addResource(QTextDocument::ImageResource, QUrl(name), img);
  }
  {
    QTextCursor c(copy.get());
    // The tail goes first, while positions in the copy still match the original. Once the head is
    // gone, position 0 of the copy is position first of the document.
    c.setPosition(last);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    c.setPosition(0);
    c.setPosition(first, QTextCursor::KeepAnchor);
    c.removeSelectedText();
  }
  QImage device(1, 1, QImage::Format_RGB32);
  // Qt takes the resolution of a layout from its paint device, in dots per metre: 600 dpi is
  // 23622. The one-pixel image just carries these numbers and is not drawn on.
  device.setDotsPerMeterX(static_cast<int>(std::lround(dpi_x / 0.0254)));
  device.setDotsPerMeterY(static_cast<int>(std::lround(dpi_y / 0.0254)));
  copy->documentLayout()->setPaintDevice(&device);
  ApplyUnits(copy.get(), dpi_y);
  copy->setDocumentMargin(0);
  copy->setTextWidth(width);
  copy->documentLayout()->documentSize();  // lays it out

  // Printers can have different resolutions across and down. At 600 by 300 dpi a layout x of 100
  // is drawn at 200, while y values are used as they are.
  double sx = static_cast<double>(dpi_x) / dpi_y;  // the layout is in vertical pixels
  if (draw && canvas) canvas->Brush()->SetStyle(bsClear);
  int next = last;
  bool placed = false;
  for (QTextBlock b = copy->begin(); b.isValid(); b = b.next()) {
    QTextLayout* layout = b.layout();
    QRectF box = copy->documentLayout()->blockBoundingRect(b);
    for (int i = 0; i < layout->lineCount(); ++i) {
      QTextLine line = layout->lineAt(i);
      double top = box.top() + line.y();
      // Lines are not split: one that would cross the bottom edge starts the next page. The first
      // line is placed even if it is too tall, since otherwise a caller going page by page would
      // get the same position back for ever.
      if (height > 0 && placed && top + line.height() > height) {
        // Line starts are relative to the block and block positions to the copy, so first is added
        // to get a position in the document.
        next = first + b.position() + line.textStart();
        return next;
      }
      placed = true;
      if (!draw || !canvas) continue;
      double baseline = top + line.ascent();
      int ls = line.textStart(), le = ls + line.textLength();
      if (i == 0 && b.textList()) {
        // The bullet, left of the first line.
        QTextCharFormat cf = b.charFormat();
        // ApplyUnits converts fragments, not the paragraph's own character format, so that one is
        // converted here.
        ApplyCharUnits(cf, dpi_y);
        TFont* font = canvas->Font();
        font->SetName(cf.stringProperty(kFace).isEmpty() ? "Arial" : cf.stringProperty(kFace).toStdString());
        font->SetHeight(-std::max(1, cf.intProperty(QTextFormat::FontPixelSize)));
        font->SetStyle({});
        font->SetColor(clBlack);
        QFontMetrics fm(qtbridge::ToQFont(*font));
        // Sets the bullet to the left of the text by its width and two spaces. The limit at zero
        // below keeps it within the page when the indent is too small.
        double x = box.left() + line.cursorToX(0) - fm.horizontalAdvance(QStringLiteral("\u2022  "));
        canvas->TextOut(origin.X + static_cast<Integer>(std::lround(std::max(0.0, x) * sx)),
                        origin.Y + static_cast<Integer>(std::lround(baseline - fm.ascent())), "\x95");
      }
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        QTextFragment frag = it.fragment();
        // Fragments follow formats and lines follow the wrapping, so each fragment is cut to the
        // line: a fragment at 0 to 30 on a line at 20 to 45 gives 20 to 30. On the other lines it
        // comes up again with its other parts.
        int fs = std::max(frag.position() - b.position(), ls);
        int fe = std::min(frag.position() - b.position() + frag.length(), le);
        if (fs >= fe) continue;
        QTextCharFormat cf = frag.charFormat();
        QString text = b.text();
        int piece = fs;
        while (piece < fe) {
          QChar ch = text[piece];
          if (ch == QChar(rtf::kObjectChar) && cf.isImageFormat()) {
            QTextImageFormat img = cf.toImageFormat();
            double x = box.left() + line.cursorToX(piece);
            TRect r = Rect(origin.X + static_cast<Integer>(std::lround(x * sx)),
                           origin.Y + static_cast<Integer>(std::lround(baseline - img.height())),
                           origin.X + static_cast<Integer>(std::lround((x + img.width()) * sx)),
                           origin.Y + static_cast<Integer>(std::lround(baseline)));
            QImage shown = doc_->resource(QTextDocument::ImageResource, QUrl(img.name())).value<QImage>();
            if (!shown.isNull()) canvas->DrawImagePart(r, *TToolkit::Native(&shown), Rect(0, 0, shown.width(), shown.height()), SRCCOPY);
            ++piece;
            continue;
          }
          // These characters have no ink. The width of a tab needs no care, since each piece of
          // text asks the layout for its own x.
          if (ch == '\t' || ch == QChar::LineSeparator || ch == QChar(rtf::kObjectChar)) {
            ++piece;
            continue;
          }
          int end = piece;
          while (end < fe && text[end] != '\t' && text[end] != QChar::LineSeparator &&
                 text[end] != QChar(rtf::kObjectChar))
            ++end;
          rtf::CharFormat model = ToModel(cf);
          if (model.hidden) {
            piece = end;
            continue;
          }
          TFont* font = canvas->Font();
          font->SetName(model.font_name.empty() ? "Arial" : model.font_name);
          // Half points to device pixels: 20 half points at 600 dpi give 83. Raised or lowered
          // text is drawn at two thirds, here 55, to match the size the layout measured.
          int px = std::max(1, static_cast<int>(std::lround(model.size * dpi_y / 144.0)));
          if (model.script != rtf::CharFormat::Normal) px = px * 2 / 3;
          // A negative height asks for the character height without the spacing above it, by the
          // Windows convention for fonts.
          font->SetHeight(-px);
          TFontStyles style;
          if (model.bold) style.Include(fsBold);
          if (model.italic) style.Include(fsItalic);
          if (model.underline) style.Include(fsUnderline);
          if (model.strike) style.Include(fsStrikeOut);
          font->SetStyle(style);
          font->SetColor(model.color == rtf::kAutoColor ? clBlack : static_cast<TColor>(model.color));
          QFontMetrics fm(qtbridge::ToQFont(*font));
          double x = box.left() + line.cursorToX(piece);
          double y = baseline - fm.ascent();
          // Raised text moves up by half its reduced size and lowered text down by a third. The
          // model's offset is in half points and positive upwards: 6 at 600 dpi lifts the text by
          // 25 pixels.
          if (model.script == rtf::CharFormat::Super) y -= px / 2.0;
          if (model.script == rtf::CharFormat::Sub) y += px / 3.0;
          y -= model.offset * dpi_y / 144.0;
          canvas->TextOut(origin.X + static_cast<Integer>(std::lround(x * sx)),
                          origin.Y + static_cast<Integer>(std::lround(y)),
                          qtbridge::FromQString(text.mid(piece, end - piece)));
          piece = end;
        }
      }
    }
  }
  return next;
}

// ---- TCustomRichEdit: the members that work on the document ---------------------------------------

namespace {

// Brings CR LF and single CR to one newline, because insertText begins a paragraph at each
// newline. CR LF must be replaced first, or it would count as two line ends.
QString TextToQt(const std::string& ansi) {
  QString s = qtbridge::ToQString(ansi);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
  return s;
}

// Document text as the control gives it: paragraph ends as CR LF.
std::string TextFromQt(QString s) {
  s.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n")).replace(QChar::LineSeparator, QChar(rtf::kLineBreak));
  return qtbridge::FromQString(s);
}

// The stretches of [start, end) in one format, in order (paragraph ends
// have none).
std::vector<std::tuple<int, int, QTextCharFormat>> RunsIn(QTextDocument* doc, int start, int end) {
  std::vector<std::tuple<int, int, QTextCharFormat>> runs;
  for (QTextBlock b = doc->findBlock(start); b.isValid() && b.position() < end; b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      QTextFragment frag = it.fragment();
      int fs = std::max(frag.position(), start), fe = std::min(frag.position() + frag.length(), end);
      if (fs < fe) runs.emplace_back(fs, fe, frag.charFormat());
    }
  }
  return runs;
}

QString RangeText(QTextDocument* doc, int start, int end) {
  QTextCursor c(doc);
  c.setPosition(start);
  c.setPosition(end, QTextCursor::KeepAnchor);
  return c.selectedText();
}

}  // namespace

TCustomRichEdit::TCustomRichEdit(TComponent* AOwner)
    : TWinControl(AOwner), backend_(std::make_unique<TRichEditBackend>(this)) {
  SetBounds(Left(), Top(), 185, 89);
  SetTabStop(true);
  // The text inside follows the mouse from a press to its release itself:
  // the toolkit hands it every move and the release. Holding the mouse on
  // the control's own window would take them away from it under a window
  // system, so a click inside the selection would keep the selection and a
  // drag would neither select nor move text.
  TControlStyle style = ControlStyle();
  style.Exclude(csCaptureMouse);
  SetControlStyle(style);
}

TCustomRichEdit::~TCustomRichEdit() {
  // The clipboard question comes first, while the control and its document are still whole.
  // Detaching then keeps the edit, which may live a little longer than the control, from calling
  // back.
  backend_->OfferClipboard();
  backend_->DetachWidget();
}

void TCustomRichEdit::CreateWnd() {
  TWinControl::CreateWnd();
  // The base class has to make the window first, as the edit is placed inside its client widget.
  // DestroyWnd goes the other way round, so the text, caret and selection are saved before the
  // widget goes.
  if (QWidget* client = ClientWidget()) backend_->AttachWidget(client);
}

void TCustomRichEdit::DestroyWnd() {
  backend_->DetachWidget();
  TWinControl::DestroyWnd();
}

void TCustomRichEdit::Resize() {
  TWinControl::Resize();
  backend_->LayoutWidget();
}

std::string TCustomRichEdit::GetText() const {
  // Each paragraph end counts as one position but comes out as CR LF. "ab", paragraph end, "cd"
  // has a GetTextLen of 5, while this string has 6 characters, so offsets into it are not document
  // positions.
  return TextFromQt(backend_->Doc()->toRawText().left(backend_->Length()));
}

void TCustomRichEdit::SetText(const std::string& s) {
  TRichEditBackend& b = *backend_;
  b.BeginUpdate();
  QTextCursor c(b.Doc());
  c.beginEditBlock();
  c.select(QTextCursor::Document);
  c.removeSelectedText();
  // The paragraph format is reset before the text goes in, because paragraphs that insertText
  // begins copy the format of the one they continue.
  c.setBlockFormat(QTextBlockFormat());
  c.setBlockCharFormat(b.DefaultFormat());
  c.insertText(TextToQt(s), b.DefaultFormat());
  c.endEditBlock();
  b.SetCursor(QTextCursor(b.Doc()));
  b.EndUpdate();
}

Integer TCustomRichEdit::GetTextLen() const { return backend_->Length(); }

Integer TCustomRichEdit::SelStart() const { return backend_->Cursor().selectionStart(); }

void TCustomRichEdit::SetSelStart(Integer v) { SetSel(v, v); }

Integer TCustomRichEdit::SelLength() const {
  QTextCursor c = backend_->Cursor();
  return c.selectionEnd() - c.selectionStart();
}

void TCustomRichEdit::SetSelLength(Integer v) {
  Integer start = SelStart();
  // A negative length selects nothing and leaves the caret at the start of the old selection.
  SetSel(start, v < 0 ? start : start + v);
}

std::string TCustomRichEdit::SelText() const { return TextFromQt(backend_->Cursor().selectedText()); }

void TCustomRichEdit::SetSelText(const std::string& s) { ReplaceSel(s, true); }

// A negative start drops the selection where the caret stands; a negative or too large end means
// the end of the text, so (0, -1) selects everything. The caret goes to end and the anchor to
// start: (5, 2) selects 2 to 5 with the caret at 2.
void TCustomRichEdit::SetSel(Integer start, Integer end) {
  Integer len = GetTextLen();
  QTextCursor c = backend_->Cursor();
  if (start < 0) {
    c.clearSelection();
  } else {
    if (end < 0 || end > len) end = len;
    start = std::min<Integer>(start, len);
    c.setPosition(static_cast<int>(start));
    c.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
  }
  backend_->SetCursor(c);
}

void TCustomRichEdit::GetSel(Integer& start, Integer& end) const {
  QTextCursor c = backend_->Cursor();
  start = c.selectionStart();
  end = c.selectionEnd();
}

void TCustomRichEdit::ReplaceSel(const std::string& s, bool can_undo) {
  TRichEditBackend& b = *backend_;
  QTextCursor c = b.Cursor();
  bool undo = b.Doc()->isUndoRedoEnabled();
  // Qt empties the undo history when it is switched off, so a replacement without undo also
  // removes the steps before it. The earlier setting is restored below.
  if (!can_undo) b.Doc()->setUndoRedoEnabled(false);
  b.BeginUpdate();
  c.beginEditBlock();  // one undo step for each replacement
  c.insertText(TextToQt(s));
  c.endEditBlock();
  b.SetCursor(c);
  b.EndUpdate();
  if (!can_undo) b.Doc()->setUndoRedoEnabled(undo);
}

void TCustomRichEdit::SelectAll() { SetSel(0, -1); }

void TCustomRichEdit::Clear() { SetText(""); }

void TCustomRichEdit::ClearSelection() { ReplaceSel("", true); }

std::string TCustomRichEdit::GetTextRange(Integer start, Integer end) const {
  Integer len = GetTextLen();
  start = std::clamp<Integer>(start, 0, len);
  end = end < 0 ? len : std::clamp<Integer>(end, start, len);
  return TextFromQt(RangeText(backend_->Doc(), static_cast<int>(start), static_cast<int>(end)));
}

void TCustomRichEdit::SetReadOnly(bool v) {
  read_only_ = v;
  backend_->ApplyWidgetOptions();
}

bool TCustomRichEdit::Modified() const { return backend_->Doc()->isModified(); }
void TCustomRichEdit::SetModified(bool v) { backend_->Doc()->setModified(v); }

void TCustomRichEdit::SetHideSelection(bool v) {
  hide_selection_ = v;
  backend_->ApplyWidgetOptions();
}

void TCustomRichEdit::SetWordWrap(bool v) {
  word_wrap_ = v;
  backend_->ApplyWidgetOptions();
}

void TCustomRichEdit::SetScrollBars(TScrollStyle v) {
  scroll_bars_ = v;
  backend_->ApplyWidgetOptions();
}

void TCustomRichEdit::SetHideScrollBars(bool v) {
  hide_scroll_bars_ = v;
  backend_->ApplyWidgetOptions();
}

void TCustomRichEdit::SetWrapWidth(Integer twips) {
  // Zero means no fixed width, in which case the word wrap setting decides, so negative values
  // become zero.
  wrap_width_ = std::max<Integer>(0, twips);
  backend_->ApplyWidgetOptions();
}

void TCustomRichEdit::SetFormatRect(const TRect& r) {
  format_rect_ = r;
  backend_->LayoutWidget();
}

void TCustomRichEdit::SetAutoURLDetect(bool v) {
  auto_url_detect_ = v;
  backend_->ScanLinks();
  // Needed for switching off as well: ShowLinks then hands the edit an empty list, which takes the
  // blue underlines away.
  backend_->ShowLinks();
}

bool TCustomRichEdit::LinkAt(Integer pos, Integer& start, Integer& end) const {
  int s = 0, e = 0;
  if (!auto_url_detect_ || !backend_->LinkAt(static_cast<int>(pos), s, e)) return false;
  start = s;
  end = e;
  return true;
}

// ---- undo ----

void TCustomRichEdit::Undo() {
  QTextCursor c = backend_->Cursor();
  backend_->BeginUpdate();
  // Qt moves the cursor to the place it changed, and setting it makes the control show that place.
  // The update around it holds back the notices until text and caret agree.
  backend_->Doc()->undo(&c);
  backend_->SetCursor(c);
  backend_->EndUpdate();
}

void TCustomRichEdit::Redo() {
  QTextCursor c = backend_->Cursor();
  backend_->BeginUpdate();
  backend_->Doc()->redo(&c);
  backend_->SetCursor(c);
  backend_->EndUpdate();
}

bool TCustomRichEdit::CanUndo() const { return backend_->Doc()->isUndoAvailable(); }
bool TCustomRichEdit::CanRedo() const { return backend_->Doc()->isRedoAvailable(); }

// ---- lines ----

Integer TCustomRichEdit::LineCount() const { return backend_->Doc()->blockCount(); }

Integer TCustomRichEdit::LineIndex(Integer line) const {
  if (line < 0) line = LineFromChar(-1);
  QTextBlock b = backend_->Doc()->findBlockByNumber(static_cast<int>(line));
  return b.isValid() ? b.position() : -1;
}

Integer TCustomRichEdit::LineLength(Integer pos) const {
  QTextBlock b = backend_->Doc()->findBlock(static_cast<int>(pos < 0 ? SelStart() : std::min(pos, GetTextLen())));
  // The block length includes the paragraph separator, which is not part of the line.
  return b.isValid() ? b.length() - 1 : 0;
}

Integer TCustomRichEdit::LineFromChar(Integer pos) const {
  QTextBlock b = backend_->Doc()->findBlock(static_cast<int>(pos < 0 ? SelStart() : std::min(pos, GetTextLen())));
  return b.isValid() ? b.blockNumber() : 0;
}

int TRichEditStrings::Count() const {
  QTextDocument* doc = owner_->Backend().Doc();
  if (owner_->GetTextLen() == 0) return 0;
  // A last, empty paragraph is where the next line goes, not a line.
  return doc->blockCount() - (doc->lastBlock().length() == 1 ? 1 : 0);
}

std::string TRichEditStrings::Get(int index) const {
  if (index < 0 || index >= Count()) throw EStringListError("List index out of bounds (%d)", {index});
  return TextFromQt(owner_->Backend().Doc()->findBlockByNumber(index).text());
}

void TRichEditStrings::Put(int index, const std::string& s) {
  if (index < 0 || index >= Count()) throw EStringListError("List index out of bounds (%d)", {index});
  QTextBlock b = owner_->Backend().Doc()->findBlockByNumber(index);
  QTextCursor c(b);
  // The selection stops short of the separator, so the line is replaced without joining the next
  // one.
  c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  c.insertText(TextToQt(s));
}

void TRichEditStrings::Insert(int index, const std::string& s) {
  int count = Count();
  if (index < 0 || index > count) throw EStringListError("List index out of bounds (%d)", {index});
  TRichEditBackend& b = owner_->Backend();
  QTextDocument* doc = b.Doc();
  QTextCursor c(doc);
  if (index < count) {
    c.setPosition(doc->findBlockByNumber(index).position());
    c.insertText(TextToQt(s));
    // The text goes in at the start of the old line, and the new block then pushes that line down
    // to index + 1.
    c.insertBlock();
  } else {
    // Each line added at the end ends with a paragraph end, as a line of text does.
    c.movePosition(QTextCursor::End);
    if (owner_->GetTextLen() == 0) c.setCharFormat(b.DefaultFormat());
    else if (doc->lastBlock().length() > 1) c.insertBlock();
    c.insertText(TextToQt(s));
    c.insertBlock();
  }
}

void TRichEditStrings::Delete(int index) {
  int count = Count();
  if (index < 0 || index >= count) throw EStringListError("List index out of bounds (%d)", {index});
  QTextBlock b = owner_->Backend().Doc()->findBlockByNumber(index);
  QTextCursor c(b);
  if (b.next().isValid()) {
    c.setPosition(b.next().position(), QTextCursor::KeepAnchor);
  } else {
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    if (b.previous().isValid()) {
      c.setPosition(b.previous().position() + b.previous().length() - 1);
      c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
    }
  }
  c.removeSelectedText();
}

void TRichEditStrings::Clear() { owner_->Clear(); }

// ---- formats ----

TCharFormat TCustomRichEdit::GetCharFormat(bool selection) const {
  TRichEditBackend& b = *backend_;
  QTextCharFormat qf;
  Cardinal consistent = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_PROTECTED | CFM_SIZE |
                        CFM_COLOR | CFM_FACE | CFM_OFFSET | CFM_CHARSET;
  if (!selection) {
    qf = b.DefaultFormat();
  } else {
    QTextCursor c = b.Cursor();
    if (!c.hasSelection()) {
      qf = c.charFormat();
    } else {
      auto runs = RunsIn(b.Doc(), c.selectionStart(), c.selectionEnd());
      // The first stretch supplies the values; each later one that differs clears the mask bit of
      // that attribute. A caller must therefore look at the mask before trusting a value. A
      // selection of nothing but paragraph ends has no stretches and falls back to the caret's
      // format.
      qf = runs.empty() ? c.charFormat() : std::get<2>(runs.front());
      rtf::CharFormat base = TRichEditBackend::ToModel(qf);
      for (const auto& run : runs) {
        rtf::CharFormat m = TRichEditBackend::ToModel(std::get<2>(run));
        if (m.bold != base.bold) consistent &= ~CFM_BOLD;
        if (m.italic != base.italic) consistent &= ~CFM_ITALIC;
        if (m.underline != base.underline) consistent &= ~CFM_UNDERLINE;
        if (m.strike != base.strike) consistent &= ~CFM_STRIKEOUT;
        if (m.protect != base.protect) consistent &= ~CFM_PROTECTED;
        if (m.size != base.size) consistent &= ~CFM_SIZE;
        if (m.color != base.color) consistent &= ~CFM_COLOR;
        if (m.font_name != base.font_name) consistent &= ~CFM_FACE;
        if (m.offset != base.offset) consistent &= ~CFM_OFFSET;
        if (m.charset != base.charset) consistent &= ~CFM_CHARSET;
      }
    }
  }
  rtf::CharFormat m = TRichEditBackend::ToModel(qf);
  TCharFormat f;
  f.mask = consistent;
  if (m.bold) f.effects |= CFE_BOLD;
  if (m.italic) f.effects |= CFE_ITALIC;
  if (m.underline) f.effects |= CFE_UNDERLINE;
  if (m.strike) f.effects |= CFE_STRIKEOUT;
  if (m.protect) f.effects |= CFE_PROTECTED;
  if (m.color == rtf::kAutoColor) f.effects |= CFE_AUTOCOLOR;
  // Half points to twips, so 20 becomes 200. SetCharFormat does the reverse.
  f.height = m.size * 10;
  f.offset = m.offset * 10;
  f.color = m.color == rtf::kAutoColor ? clWindowText : static_cast<TColor>(m.color);
  f.charset = static_cast<TFontCharset>(m.charset);
  // The pitch fills the low four bits and the family the bits above them.
  f.pitch_and_family = static_cast<Byte>((m.pitch & 0x0F) | (static_cast<int>(m.family) << 4));
  f.face = m.font_name;
  return f;
}

void TCustomRichEdit::SetCharFormat(const TCharFormat& f, bool selection) {
  TRichEditBackend& b = *backend_;
  // Works on a copy of the model format and changes just what the mask names, so that all else
  // passes through FromModel unaltered.
  auto apply = [&](rtf::CharFormat m) {
    if (f.mask & CFM_BOLD) m.bold = f.effects & CFE_BOLD;
    if (f.mask & CFM_ITALIC) m.italic = f.effects & CFE_ITALIC;
    if (f.mask & CFM_UNDERLINE) m.underline = f.effects & CFE_UNDERLINE;
    if (f.mask & CFM_STRIKEOUT) m.strike = f.effects & CFE_STRIKEOUT;
    if (f.mask & CFM_PROTECTED) m.protect = f.effects & CFE_PROTECTED;
    // Adding 5 rounds to the nearest half point: 195 and 204 twips both give 20. The lower limit
    // keeps text from getting a size of zero.
    if (f.mask & CFM_SIZE) m.size = std::clamp<int>(static_cast<int>((f.height + 5) / 10), 1, 3276);
    if (f.mask & CFM_OFFSET) m.offset = static_cast<int>(f.offset / 10);
    if (f.mask & CFM_COLOR)
      m.color = (f.effects & CFE_AUTOCOLOR) || f.color == clWindowText ? rtf::kAutoColor
                                                                       : static_cast<std::int32_t>(ColorToRGB(f.color));
    if (f.mask & CFM_FACE) {
      m.font_name = f.face.substr(0, 31);
      m.pitch = f.pitch_and_family & 0x0F;
      m.family = static_cast<rtf::FontFamily>((f.pitch_and_family >> 4) & 7);
    }
    if (f.mask & CFM_CHARSET) m.charset = f.charset;
    return m;
  };
  if (!selection) {
    b.SetDefaultFormat(b.FromModel(apply(TRichEditBackend::ToModel(b.DefaultFormat()))));
    return;
  }
  QTextCursor c = b.Cursor();
  b.BeginUpdate();
  if (!c.hasSelection()) {
    QTextCharFormat now = c.charFormat();
    QTextCharFormat next = b.FromModel(apply(TRichEditBackend::ToModel(now)));
    c.setCharFormat(next);
    // An empty paragraph has no character to hold the format, so the block holds it and it is
    // still there when the caret returns.
    if (c.block().length() == 1) c.setBlockCharFormat(next);
    b.SetCursor(c);
  } else {
    // Run by run, so that each keeps what the change does not touch.
    c.beginEditBlock();
    // The stretches are collected before the first change, since changing formats regroups the
    // fragments that are being walked.
    for (const auto& [fs, fe, cf] : RunsIn(b.Doc(), c.selectionStart(), c.selectionEnd())) {
      QTextCursor part(b.Doc());
      part.setPosition(fs);
      part.setPosition(fe, QTextCursor::KeepAnchor);
      QTextCharFormat nf = b.FromModel(apply(TRichEditBackend::ToModel(cf)));
      // A picture's format also holds its name, size and link to embedded_. The new character
      // format is merged into it, as setting it alone would turn the picture into a bare object
      // character.
      if (cf.isImageFormat()) {
        QTextImageFormat img = cf.toImageFormat();
        img.merge(nf);
        nf = img;
      }
      part.setCharFormat(nf);
    }
    c.endEditBlock();
  }
  b.EndUpdate();
}

TParaFormat TCustomRichEdit::GetParaFormat() const {
  QTextCursor c = backend_->Cursor();
  QTextCursor at(backend_->Doc());
  // The values are those of the first paragraph of the selection; others with different formats
  // are not looked at, and the mask does not show them.
  at.setPosition(c.selectionStart());
  rtf::ParaFormat p = ParaOf(at.blockFormat());
  TParaFormat f;
  f.mask = PFM_STARTINDENT | PFM_RIGHTINDENT | PFM_OFFSET | PFM_ALIGNMENT | PFM_TABSTOPS | PFM_NUMBERING |
           PFM_SPACEBEFORE | PFM_SPACEAFTER | PFM_LINESPACING;
  f.numbering = p.bullet ? PFN_BULLET : 0;
  // The model has a left indent for the paragraph and a first-line indent relative to it, while
  // the control gives the first line's indent and the distance of the later lines from it. Left
  // 720 with first line -360 comes out as start 360 and offset 360.
  f.start_indent = p.left_indent + p.first_indent;
  f.offset = -p.first_indent;
  f.right_indent = p.right_indent;
  f.alignment = p.alignment == rtf::Alignment::Center ? PFA_CENTER
                : p.alignment == rtf::Alignment::Right ? PFA_RIGHT
                : p.alignment == rtf::Alignment::Justify ? PFA_JUSTIFY
                                                         : PFA_LEFT;
  for (const rtf::TabStop& t : p.tabs)
    if (f.tabs.size() < MAX_TAB_STOPS) f.tabs.push_back(t.position);
  f.space_before = p.space_before;
  f.space_after = p.space_after;
  if (p.line_spacing == 0) {
    f.line_spacing_rule = 0;
  } else if (p.line_multiple) {
    // Multiples of 240 a line: 360 and 480 have rules of their own, and others go out as rule 5 in
    // twentieths of a line, so 300 becomes 300 / 12 = 25. SetParaFormat multiplies by 12 again.
    f.line_spacing_rule = p.line_spacing == 360 ? 1 : p.line_spacing == 480 ? 2 : 5;
    f.line_spacing = p.line_spacing == 360 || p.line_spacing == 480 ? 0 : p.line_spacing / 12;
  } else {
    f.line_spacing_rule = p.line_spacing > 0 ? 3 : 4;
    f.line_spacing = std::abs(p.line_spacing);
  }
  return f;
}

void TCustomRichEdit::SetParaFormat(const TParaFormat& f) {
  TRichEditBackend& b = *backend_;
  QTextCursor c = b.Cursor();
  QTextBlock first = b.Doc()->findBlock(c.selectionStart());
  QTextBlock last = b.Doc()->findBlock(c.selectionEnd());
  b.BeginUpdate();
  QTextCursor edit(b.Doc());
  edit.beginEditBlock();
  for (QTextBlock blk = first; blk.isValid(); blk = blk.next()) {
    rtf::ParaFormat p = ParaOf(blk.blockFormat());
    // Sums are formed in a wider type and limited afterwards, so extreme indents from a caller
    // cannot overflow an int on the way.
    auto measure = [](long long v) { return static_cast<int>(std::clamp<long long>(v, -rtf::kMaxMeasure, rtf::kMaxMeasure)); };
    long long start = static_cast<long long>(p.left_indent) + p.first_indent;
    long long offset = -static_cast<long long>(p.first_indent);
    if (f.mask & PFM_STARTINDENT) start = f.start_indent;
    if (f.mask & PFM_OFFSETINDENT) start += f.start_indent;
    if (f.mask & PFM_OFFSET) offset = f.offset;
    start = measure(start);
    offset = measure(offset);
    // The reverse of GetParaFormat: start 360 and offset 360 give left 720 and first line -360.
    // With none of the three indent bits set, start and offset come from the paragraph itself, so
    // the indents come out as they were within the limit.
    p.left_indent = measure(start + offset);
    p.first_indent = measure(-offset);
    if (f.mask & PFM_RIGHTINDENT) p.right_indent = measure(f.right_indent);
    if (f.mask & PFM_ALIGNMENT) {
      p.alignment = f.alignment == PFA_CENTER ? rtf::Alignment::Center
                    : f.alignment == PFA_RIGHT ? rtf::Alignment::Right
                    : f.alignment == PFA_JUSTIFY ? rtf::Alignment::Justify
                                                 : rtf::Alignment::Left;
    }
    if (f.mask & PFM_TABSTOPS) {
      p.tabs.clear();
      for (size_t i = 0; i < f.tabs.size() && i < MAX_TAB_STOPS; ++i)
        p.tabs.push_back({rtf::TabStop::Left, rtf::TabStop::None, measure(f.tabs[i])});
    }
    if (f.mask & PFM_NUMBERING) p.bullet = f.numbering == PFN_BULLET;
    if (f.mask & PFM_SPACEBEFORE) p.space_before = measure(f.space_before);
    if (f.mask & PFM_SPACEAFTER) p.space_after = measure(f.space_after);
    if (f.mask & PFM_LINESPACING) {
      switch (f.line_spacing_rule) {
        case 1: p.line_spacing = 360; p.line_multiple = true; break;
        case 2: p.line_spacing = 480; p.line_multiple = true; break;
        case 3: p.line_spacing = measure(f.line_spacing); p.line_multiple = false; break;
        // An exact height is kept as a negative number, which is how BlockFormat tells it from a
        // least height.
        case 4: p.line_spacing = -measure(f.line_spacing); p.line_multiple = false; break;
        case 5: p.line_spacing = measure(f.line_spacing * 12LL); p.line_multiple = true; break;
        default: p.line_spacing = 0; p.line_multiple = false; break;
      }
    }
    edit.setPosition(blk.position());
    edit.setBlockFormat(BlockFormat(p, kScreenDpi));
    if (p.bullet && !blk.textList()) {
      QTextBlock prev = blk.previous();
      // The new bullet joins the list of the paragraph before it; as the loop runs from top to
      // bottom, a whole selection ends up in one list.
      if (prev.isValid() && prev.textList()) {
        prev.textList()->add(blk);
      } else {
        QTextListFormat lf;
        lf.setStyle(QTextListFormat::ListDisc);
        lf.setIndent(0);
        edit.createList(lf);
      }
    } else if (!p.bullet && blk.textList()) {
      blk.textList()->remove(blk);
      // Leaving the list changed the block's indent, so the format is set again.
      edit.setBlockFormat(BlockFormat(p, kScreenDpi));
    }
    if (blk == last) break;
  }
  edit.endEditBlock();
  b.EndUpdate();
}

// ---- streams ----

std::string TCustomRichEdit::StreamOut(TStreamFormat format, bool selection) const {
  TRichEditBackend& b = *backend_;
  QTextCursor c = b.Cursor();
  if (format == sfText) return selection ? SelText() : GetText();
  rtf::Document d = selection ? b.Save(c.selectionStart(), c.selectionEnd()) : b.Save(0, b.Length());
  return rtf::WriteRtf(d);
}

void TCustomRichEdit::StreamIn(const std::string& bytes, TStreamFormat format, bool selection) {
  TRichEditBackend& b = *backend_;
  if (format == sfText) {
    if (selection) ReplaceSel(bytes, true);
    else SetText(bytes);
    return;
  }
  rtf::Document d = rtf::ReadRtf(bytes);  // raises before anything changes
  if (!selection) {
    b.Load(d);
    return;
  }
  QTextCursor c = b.Cursor();
  b.Load(d, &c);
  // Load moved c behind the inserted text without touching the control's own cursor, so it is set
  // here.
  b.SetCursor(c);
}

rtf::Document TCustomRichEdit::Document() const { return backend_->Save(0, backend_->Length()); }

void TCustomRichEdit::SetDocument(const rtf::Document& doc) { backend_->Load(doc); }

// ---- search ----

Integer TCustomRichEdit::FindText(const std::string& what, Integer start, Integer length,
                                  TSearchTypes options) const {
  if (what.empty()) return -1;
  Integer len = GetTextLen();
  start = std::clamp<Integer>(start, 0, len);
  // The match has to lie wholly inside the range: the loop ends at the first one that reaches
  // beyond it, as later ones would too. A negative length searches to the end of the text.
  Integer end = length < 0 ? len : std::min<Integer>(len, start + length);
  // Over the text as positions count it: a paragraph end is one character.
  QString text = backend_->Doc()->toRawText().left(static_cast<int>(len));
  QString needle = TextToQt(what);
  // Raw text marks a paragraph end with its own separator character, so a newline in the search
  // text has to become that to match across paragraphs.
  needle.replace('\n', QChar::ParagraphSeparator);
  Qt::CaseSensitivity cs = options.Contains(stMatchCase) ? Qt::CaseSensitive : Qt::CaseInsensitive;
  auto word_char = [&](qsizetype i) {
    return i >= 0 && i < text.size() && (text[i].isLetterOrNumber() || text[i] == '_');
  };
  for (qsizetype at = text.indexOf(needle, start, cs); at >= 0 && at + needle.size() <= end;
       at = text.indexOf(needle, at + 1, cs)) {
    // Looks at the characters on both sides; the edges of the text count as word ends. Searching
    // "cat" in "concat cat" passes over position 3, which follows an "n", and finds 7.
    if (options.Contains(stWholeWord) && (word_char(at - 1) || word_char(at + needle.size()))) continue;
    return static_cast<Integer>(at);
  }
  return -1;
}

// ---- clipboard ----

void TCustomRichEdit::CopyToClipboard() {
  QTextCursor c = backend_->Cursor();
  if (!c.hasSelection()) return;
  // The clipboard takes ownership of the data; the backend keeps just a watching pointer to it.
  QApplication::clipboard()->setMimeData(backend_->MimeOfSelection(c));
}

void TCustomRichEdit::CutToClipboard() {
  QTextCursor c = backend_->Cursor();
  if (!c.hasSelection() || read_only_) return;
  // The permission is asked before the copy, so a refused cut leaves the clipboard as it was.
  if (!backend_->EditAllowed(c, TRichEditBackend::EditKind::Insert)) return;
  CopyToClipboard();
  ClearSelection();
}

void TCustomRichEdit::PasteFromClipboard() {
  if (read_only_) return;
  QTextCursor c = backend_->Cursor();
  if (!backend_->EditAllowed(c, TRichEditBackend::EditKind::Insert)) return;
  backend_->BeginUpdate();
  backend_->InsertMime(c, QApplication::clipboard()->mimeData());
  backend_->SetCursor(c);
  backend_->EndUpdate();
}

bool TCustomRichEdit::CanPaste() const { return backend_->CanInsert(QApplication::clipboard()->mimeData()); }

// ---- objects ----

const rtf::Object* TCustomRichEdit::ObjectAt(Integer pos) const { return backend_->ObjectAt(static_cast<int>(pos)); }
const rtf::Picture* TCustomRichEdit::PictureAt(Integer pos) const {
  return backend_->PictureAt(static_cast<int>(pos));
}

void TCustomRichEdit::InsertPicture(const rtf::Picture& picture) {
  TRichEditBackend& b = *backend_;
  QTextCursor c = b.Cursor();
  b.BeginUpdate();
  c.removeSelectedText();
  // The position is taken after the selection has been removed, so it is where the picture's
  // single character goes. That character is then selected, so the picture can be replaced or
  // formatted right away.
  int at = c.position();
  rtf::Run run;
  run.format = TRichEditBackend::ToModel(c.charFormat());
  run.text = std::u16string(1, rtf::kObjectChar);
  // Copied into shared ownership, so the caller's picture may go after the call.
  run.picture = std::make_shared<rtf::Picture>(picture);
  b.InsertEmbedded(c, run);
  c.setPosition(at);
  c.setPosition(at + 1, QTextCursor::KeepAnchor);
  b.SetCursor(c);
  b.EndUpdate();
}

// ---- rendering ----

Integer TCustomRichEdit::FormatRange(TCanvas& canvas, const TRect& rect, Integer first, Integer last, bool draw) {
  Integer ppx = canvas.DeviceCaps(LOGPIXELSX), ppy = canvas.DeviceCaps(LOGPIXELSY);
  auto px = [](Integer twips, Integer dpi) { return static_cast<Integer>(std::lround(twips * dpi / 1440.0)); };
  TPoint origin{px(rect.Left, ppx), px(rect.Top, ppy)};
  // The layout runs in vertical pixels; the width is converted to them.
  int width = static_cast<int>(px(rect.Right - rect.Left, ppy));
  int height = static_cast<int>(px(rect.Bottom - rect.Top, ppy));
  // An empty area holds no line, so first comes back unchanged. A caller that goes page by page
  // should stop when the result does not move on.
  if (width <= 0 || height <= 0) return first;
  return backend_->Render(&canvas, static_cast<int>(ppx), static_cast<int>(ppy), static_cast<int>(first),
                          static_cast<int>(last), width, height, origin, draw);
}

void TCustomRichEdit::PaintTo(TCanvas& canvas, const TRect& rect) {
  Integer ppx = canvas.PixelsPerInchX(), ppy = canvas.PixelsPerInchY();
  TRect saved_clip = canvas.ClipRect();
  bool had_clip = canvas.HasClipRect();
  // The first line is drawn even when it is taller than the rectangle, and the clip keeps it
  // inside. The caller's own clip is put back afterwards.
  canvas.SetClipRect(rect);
  // The rectangle is in device pixels here, not twips, so its width just needs changing from
  // horizontal to vertical pixels: 600 wide at 600 by 300 dpi lays out at 300.
  int width = static_cast<int>((rect.Right - rect.Left) * ppy / std::max<Integer>(1, ppx));
  backend_->Render(&canvas, static_cast<int>(ppx), static_cast<int>(ppy), 0, -1, width,
                   static_cast<int>(rect.Bottom - rect.Top), {rect.Left, rect.Top}, true);
  canvas.SetClipRect(had_clip ? saved_clip : TRect{});
}
