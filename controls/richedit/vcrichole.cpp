/*
 * Puts files into a rich edit as pictures or as "Package" objects, and unpacks such objects again
 * for saving or opening. On the way in, vcRichEditInsertObjectDlg asks for a path and hands it to
 * vcRichEditInsertFile, which inserts a picture or streams in the RTF that vcPackageObjectRtf
 * builds. On the way out, vcRichObjectSaveAs and vcRichObjectOpen unpack the selected object with
 * vcPackageContents. Writer and reader share one byte layout, so a field changed in one has to
 * change in the other.
 */
#include "controls/richedit/vcrichole.h"

#include <cstdint>
#include <memory>

#include "controls/base/vcintl.h"
#include "gui/dialogs.h"
#include "gui/images.h"
#include "gui/shell.h"
#include "platform/os/files.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"

namespace {

std::string FileName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cutting off the folders first keeps their dots from counting: "/a.b/README" has no extension,
// "/a.b/Photo.JPG" gives "jpg".
std::string Extension(const std::string& path) {
  std::string name = FileName(path);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? "" : LowerCase(name.substr(dot + 1));
}

// Low byte first, whatever the machine's own byte order; TReader puts the bytes back together the
// same way.
void U16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void U32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// A length-prefixed, NUL-terminated string of the object stream.
void LenStr(std::string& out, const std::string& s) {
  // The length counts the closing NUL: "Package" is written as the number 8, seven letters and the
  // NUL, 12 bytes in all.
  U32(out, static_cast<std::uint32_t>(s.size() + 1));
  out += s;
  out += '\0';
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2 + bytes.size() / 64);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Breaks the line after each 64 bytes, or 128 digits; FromHex skips these breaks when reading.
    if (i > 0 && i % 64 == 0) out += '\n';
    // Without the cast, a byte of 0x80 or more could turn negative and index outside the digit
    // table.
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A picture group of device-independent bitmap bytes (a BMP file without
// its 14-byte file header).
std::string DibPict(const TBitmap& bmp) {
  std::string bytes = bmp.SaveToBytes();
  std::string dib = bytes.size() > 14 ? bytes.substr(14) : std::string();
  const Integer w = bmp.Width(), h = bmp.Height();
  // Goal sizes are in twips, 1440 to the inch, so 15 per pixel assumes 96 pixels to the inch: the
  // 96 by 56 icon becomes 1440 by 840.
  return "{\\pict\\dibitmap0\\picw" + std::to_string(w) + "\\pich" + std::to_string(h) + "\\picwgoal" +
         std::to_string(w * 15) + "\\pichgoal" + std::to_string(h * 15) + "\n" + Hex(dib) + "}";
}

// The icon of a package: a sheet with a folded corner and the file's name below.
std::unique_ptr<TBitmap> PackageIcon(const std::string& label) {
  auto icon = std::make_unique<TBitmap>(96, 56);
  TBitmap& bmp = *icon;
  TCanvas* c = bmp.Canvas();
  c->Brush()->SetColor(clWhite);
  c->FillRect(Rect(0, 0, 96, 56));
  c->Pen()->SetColor(clBlack);
  c->Brush()->SetColor(TColor{0xE0F0FF});
  c->Rectangle(36, 2, 60, 32);
  c->MoveTo(52, 2);
  c->LineTo(60, 10);
  c->Brush()->SetColor(clWhite);
  c->Font()->SetSize(7);
  std::string text = label.size() > 16 ? label.substr(0, 15) + "~" : label;
  Integer tw = c->TextWidth(text);
  // Centres the label; text wider than the sheet starts at the left edge instead of at a negative
  // position.
  c->TextOut(std::max<Integer>(0, (96 - tw) / 2), 36, text);
  return icon;
}

// Reads the object stream back, failing on anything short.
class TReader {
 public:
  // Keeps a reference, not a copy, so the string must outlive the reader.
  explicit TReader(const std::string& b) : b_(b) {}
  bool U16(unsigned& v) {
    if (at_ + 2 > b_.size()) return false;
    v = static_cast<unsigned char>(b_[at_]) | (static_cast<unsigned char>(b_[at_ + 1]) << 8);
    at_ += 2;
    return true;
  }
  bool U32(std::uint32_t& v) {
    if (at_ + 4 > b_.size()) return false;
    v = 0;
    // Goes from the highest byte down, so the bytes 01 05 00 00 become 0x00000501.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b_[at_ + static_cast<size_t>(i)]);
    at_ += 4;
    return true;
  }
  bool Bytes(size_t n, std::string& out) {
    if (at_ + n > b_.size()) return false;
    out = b_.substr(at_, n);
    at_ += n;
    return true;
  }
  bool CStr(std::string& out) {
    size_t end = b_.find('\0', at_);
    if (end == std::string::npos) return false;
    out = b_.substr(at_, end - at_);
    at_ = end + 1;
    return true;
  }
  bool LenStr(std::string& out) {
    std::uint32_t n;
    if (!U32(n) || !Bytes(n, out)) return false;
    // The stored length includes the NUL, so one is taken off; a string stored without it is kept
    // as it is.
    if (!out.empty() && out.back() == '\0') out.pop_back();
    return true;
  }

 private:
  const std::string& b_;
  size_t at_ = 0;
};

std::string FromHex(const std::string& text) {
  std::string out;
  // Holds the first digit of a pair, or -1 between pairs: "41" stores 4, then appends 4 * 16 + 1 =
  // 65. Characters that are not hex digits are skipped, even inside a pair, and a single digit
  // left at the end is dropped.
  int high = -1;
  for (char c : text) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  return out;
}

}  // namespace

// Succeeds only for an embedded package whose fields can all be read. Name and Data are set only
// then; on false both keep what they held.
bool vcPackageContents(const rtf::Object& Object, std::string& Name, std::string& Data) {
  if (Object.linked || Object.class_name != "Package") return false;
  size_t at = Object.source.find("\\objdata");
  if (at == std::string::npos) return false;
  size_t end = Object.source.find('}', at);
  // The 8 steps over "\objdata" itself. The digits run to the next closing brace, or to the end of
  // the source when there is none.
  std::string stream = FromHex(Object.source.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8));
  TReader r(stream);
  std::uint32_t version, format, topic, item, size, temp_len, data_size;
  std::string cls, native, label, path, temp;
  unsigned sig, a, b;
  if (!r.U32(version) || !r.U32(format) || format != 2 || !r.LenStr(cls) || cls != "Package") return false;
  // Topic and item are read as bare numbers, matching the two zeros vcPackageObjectRtf writes for
  // an embedded file.
  if (!r.U32(topic) || !r.U32(item) || !r.U32(size) || !r.Bytes(size, native)) return false;
  TReader n(native);
  // The order of the calls is the layout, and the chain stops at the first short read. Data comes
  // last, so it is filled only when everything before it was read.
  if (!n.U16(sig) || !n.CStr(label) || !n.CStr(path) || !n.U16(a) || !n.U16(b) || !n.U32(temp_len) ||
      !n.Bytes(temp_len, temp) || !n.U32(data_size) || !n.Bytes(data_size, Data))
    return false;
  Name = label;
  return true;
}

std::string vcObjectTypeName(const std::string& ClassName) {
  // rfind from position 0 tests for a prefix, so a class with a version suffix, such as
  // "Word.Document.8", matches too.
  if (ClassName.rfind("Paint.Picture", 0) == 0) return "Bitmap Image";
  if (ClassName.rfind("Word.Document", 0) == 0) return "Document";
  if (ClassName.rfind("Excel.Sheet", 0) == 0) return "Worksheet";
  return ClassName.empty() ? "Object" : ClassName;
}

// An object takes up one text position, so exactly one must be selected. The contents are copied
// out before the dialog opens; false also means the user cancelled.
bool vcRichObjectSaveAs(TvcCustomRichEdit* RichEdit) {
  if (!RichEdit || RichEdit->SelLength() != 1) return false;
  const rtf::Object* object = RichEdit->ObjectAt(RichEdit->SelStart());
  std::string name, data;
  if (!object || !vcPackageContents(*object, name, data)) return false;
  TSaveDialog dialog(RichEdit);
  dialog.FileName = name;
  if (!dialog.Execute()) return false;
  WriteStringToFile(dialog.FileName, data);
  return true;
}

// Does nothing when no package is selected, but throws EvcRichObject once there is one that cannot
// be written or opened.
void vcRichObjectOpen(TvcCustomRichEdit* RichEdit) {
  if (!RichEdit || RichEdit->SelLength() != 1) return;
  const rtf::Object* object = RichEdit->ObjectAt(RichEdit->SelStart());
  std::string name, data;
  if (!object || !vcPackageContents(*object, name, data)) return;
  // The stored name may carry a path, in either separator: only its last
  // part is used, so the file stays inside the folder.
  size_t cut = name.find_last_of("/\\");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  // A name ending in a separator is empty by now, and "." or ".." would mean a folder, not a file.
  if (name.empty() || name == "." || name == "..") name = "object";
  const std::string folder = os::CreateTempDirectory("velmora-object-");
  if (folder.empty()) throw EvcRichObject("No temporary folder for " + name + " could be made");
  const std::string path = folder + "/" + name;
  try {
    WriteStringToFile(path, data);
  } catch (const Exception& e) {
    throw EvcRichObject("Cannot write " + path + ": " + e.Message());
  }
  if (!OpenLocalFile(path)) throw EvcRichObject("No application opens " + name);
}

// Returns one object group without an RTF header, so the caller has to wrap it in a document. The
// icon goes in as the result, the picture shown in the text.
std::string vcPackageObjectRtf(const std::string& Path, bool Link) {
  const std::string name = FileName(Path);
  std::string stream;
  U32(stream, 0x00000501);     // the object stream's version
  U32(stream, Link ? 1 : 2);   // linked or embedded
  LenStr(stream, "Package");   // the class
  if (Link) {
    LenStr(stream, Path);      // the linked file
    LenStr(stream, "");        // no item inside it
    U32(stream, 0);            // no network name
  } else {
    U32(stream, 0);            // no topic
    U32(stream, 0);            // no item
    std::string data = ReadFileToString(Path);
    // Built apart from the stream because its size must be written in front of it. For
    // "/tmp/a.txt" with 3 bytes of data that is 2 + 6 + 11 + 2 + 2 + 4 + 11 + 4 + 3 = 45.
    std::string native;
    U16(native, 2);
    native += name + '\0';     // the label under the icon
    native += Path + '\0';     // where the file came from
    U16(native, 0);
    U16(native, 3);
    U32(native, static_cast<std::uint32_t>(Path.size() + 1));
    native += Path + '\0';
    U32(native, static_cast<std::uint32_t>(data.size()));
    native += data;
    U32(stream, static_cast<std::uint32_t>(native.size()));
    stream += native;
  }
  U32(stream, 0x00000501);     // no presentation of its own: the result shows it
  U32(stream, 0);
  std::unique_ptr<TBitmap> icon = PackageIcon(name);
  return std::string("{\\object") + (Link ? "\\objlink" : "\\objemb") + "\\objw" + std::to_string(icon->Width() * 15) +
         "\\objh" + std::to_string(icon->Height() * 15) + "{\\*\\objclass Package}{\\*\\objdata\n" + Hex(stream) +
         "}{\\result " + DibPict(*icon) + "}}";
}

void vcRichEditInsertFile(TvcCustomRichEdit* RichEdit, const std::string& Path, bool Link, bool AsIcon) {
  if (!RichEdit) return;
  std::string bytes;
  // Reading comes first, also for a link, so an unreadable path fails before the document is
  // touched. The error is rethrown as EvcRichObject, the type the dialog function catches.
  try {
    bytes = ReadFileToString(Path);
  } catch (const Exception& e) {
    throw EvcRichObject(e.Message());
  }
  const std::string ext = Extension(Path);
  // Link or AsIcon forces a package even for an image file.
  const bool picture = !Link && !AsIcon && (ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "bmp");
  RichEdit->BeginEditing();
  // Asked after BeginEditing, so it sees any change that call makes. A read-only control ends the
  // insert without an error.
  if (RichEdit->ReadOnly()) return;
  if (picture) {
    TPicture pic;
    try {
      // Decoding supplies the pixel size and also rejects broken image data before anything is
      // inserted.
      pic.LoadFromBytes(bytes);
    } catch (const Exception& e) {
      throw EvcRichObject(e.Message());
    }
    rtf::Picture p;
    if (ext == "png") {
      p.kind = rtf::Picture::Png;
      p.data = bytes;
    } else if (ext == "bmp") {
      p.kind = rtf::Picture::Dib;
      p.data = bytes.size() > 14 ? bytes.substr(14) : bytes;
    } else {
      p.kind = rtf::Picture::Jpeg;
      p.data = bytes;
    }
    p.width = pic.Width();
    p.height = pic.Height();
    p.goal_width = pic.Width() * 15;
    p.goal_height = pic.Height() * 15;
    RichEdit->InsertPicture(p);
    return;
  }
  // Must be read before StreamIn; afterwards it is used to select the single position of the new
  // object, as saving and opening require.
  const Integer at = RichEdit->SelStart();
  RichEdit->StreamIn("{\\rtf1\\ansi " + vcPackageObjectRtf(Path, Link) + "}", sfRtf, true);
  RichEdit->SetSel(at, at + 1);
}

TvcInsertObjectDialog::TvcInsertObjectDialog() : TForm(nullptr) {
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetCaption("Insert Object");
  SetBounds(0, 0, 420, 170);
  auto* label = new TLabel(this);
  label->SetParent(this);
  label->SetCaption("Create from &file:");
  label->SetBounds(10, 12, 200, 18);
  FileEdit = new TEdit(this);
  FileEdit->SetParent(this);
  FileEdit->SetBounds(10, 34, 300, 24);
  label->SetFocusControl(FileEdit);
  BrowseButton = new TButton(this);
  BrowseButton->SetParent(this);
  BrowseButton->SetCaption("&Browse...");
  BrowseButton->SetBounds(318, 34, 86, 24);
  BrowseButton->OnClick = [this](TObject*) {
    TOpenDialog open(this);
    open.FileName = FileEdit->Text();
    // Cancelling leaves the typed path alone.
    if (open.Execute()) FileEdit->SetTextValue(open.FileName);
  };
  LinkCheck = new TCheckBox(this);
  LinkCheck->SetParent(this);
  LinkCheck->SetCaption("&Link");
  LinkCheck->SetBounds(10, 66, 120, 20);
  IconCheck = new TCheckBox(this);
  IconCheck->SetParent(this);
  IconCheck->SetCaption("&Display as icon");
  IconCheck->SetBounds(140, 66, 160, 20);
  OKButton = vcCreateCommonButton(this, bkOK);
  CancelButton = vcCreateCommonButton(this, bkCancel);
  OKButton->SetDefault(true);
  OKButton->SetBounds(236, 104, 77, 24);
  CancelButton->SetBounds(327, 104, 77, 24);
  OKButton->SetVisible(true);
  CancelButton->SetVisible(true);
  SetActiveControl(FileEdit);
}

// The dialog lives on the stack, so its fields can still be read after DoCloseDialog, which also
// runs when the user cancels. An empty path counts as a cancel.
bool vcRichEditInsertObjectDlg(TvcCustomRichEdit* RichEdit) {
  if (!RichEdit || RichEdit->OleOptions().Contains(reoDisableOLE)) return false;
  TvcInsertObjectDialog dialog;
  RichEdit->DoCreateDialog(&dialog);
  RichEdit->DoInitDialog(&dialog);
  const bool ok = dialog.ShowModal() == mrOk && !dialog.FileEdit->Text().empty();
  RichEdit->DoCloseDialog(&dialog);
  if (!ok) return false;
  try {
    vcRichEditInsertFile(RichEdit, dialog.FileEdit->Text(), dialog.LinkCheck->Checked(), dialog.IconCheck->Checked());
  } catch (const EvcRichObject& e) {
    MessageDlg(e.Message(), mtError, {mbOK});
    return false;
  }
  if (RichEdit->CanFocus()) RichEdit->SetFocus();
  return true;
}
