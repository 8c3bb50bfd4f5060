/*
 * Turns picture files into QImage pixels and back, draws those pixels on a canvas, and finds the
 * picture files that belong to the program. Loading runs from a path through ReadAll to
 * LoadFromBytes, where TPicture looks at the leading bytes to pick a JPEG, icon or bitmap object,
 * and that object swaps in its new image once decoding has succeeded. Bitmaps can also be drawn
 * on: their canvas keeps a QPainter open on the image between calls, so code here ends that
 * painter before it reads or replaces the pixels. TImageList cuts strips into equal cells with
 * transparent backgrounds. Resource lookup caches folder listings in static state under a mutex.
 */
#include "gui/images.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <sys/stat.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <unordered_map>

extern "C" {
#include <jpeglib.h>
}

#include "gui/qtbridge.h"

namespace {

// The whole file, read straight into the string that is returned.
std::string ReadAll(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) throw EInvalidGraphic("Cannot open file \"" + path + "\"");
  std::string bytes;
  struct stat st{};
  // The size is a hint that allows one large read, and is asked for regular files alone; a pipe or
  // an empty file goes straight to the chunk loop.
  if (::fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), in);
  // Cuts off the zero bytes left by resize when the file turned out shorter than its stated size.
  bytes.resize(got);
  // Whatever the size said (a file still growing, or one of no stated size).
  char chunk[65536];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, in)) bytes.append(chunk, n);
  // The error flag belongs to the stream, so it is read before fclose ends it; the throw waits
  // until the file is closed.
  bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) throw EInvalidGraphic("Cannot read file \"" + path + "\"");
  return bytes;
}

// Opening truncates, so whatever stood at `path` is gone even if the write then fails.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw EInvalidGraphic("Cannot create file \"" + path + "\"");
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw EInvalidGraphic("Cannot write file \"" + path + "\"");
}

// A null `format` lets Qt recognise the kind from the data. Failure shows as a null image, which
// the callers turn into their own exception.
QImage DecodeWithQt(const std::string& bytes, const char* format) {
  QImage img;
  img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), format);
  return img;
}

// `img` with the pixels of `key` made see-through.
QImage Keyed(const QImage& img, QRgb key) {
  // In ARGB32 a pixel can be read as one QRgb. The comparison leaves the alpha byte out, and a
  // match becomes 0, which is fully transparent. Writing through scanLine detaches the copy, so
  // `img` keeps its pixels.
  QImage keyed = img.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < keyed.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
    for (int x = 0; x < keyed.width(); ++x)
      if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
  }
  return keyed;
}

// Draws the whole of `img` scaled into `dest`.
void DrawWhole(TCanvas& canvas, const TRect& dest, const QImage& img, Cardinal rop) {
  canvas.DrawImagePart(dest, qtbridge::AsNative(img), Rect(0, 0, img.width(), img.height()), rop);
}

// 100 million pixels: well above any picture's, 400 MB once decoded.
constexpr unsigned long long kMaxPixels = 100'000'000ULL;

// An uncompressed 24-bit Windows bitmap with the plain 40-byte header (the
// kind the program's own pictures are, and the kind SaveToBytes writes), its
// rows read straight into the pixels; a null image for any other file, which
// the toolkit's reader then takes. The reader would first look through every
// image plugin the toolkit has, loading each, before the first picture.
QImage DecodePlainBmp(const std::string& bytes) {
  // Going through unsigned char keeps bytes of 0x80 and above from being sign-extended when they
  // are combined below.
  auto byte = [&bytes](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])); };
  auto u16 = [&](size_t at) { return byte(at) | byte(at + 1) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  // 54 is the 14-byte file header plus the 40-byte info header; with that many bytes present, the
  // fixed offsets read below all lie inside the string.
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return {};
  const uint32_t offset = u32(10);
  const int32_t width = static_cast<int32_t>(u32(18));
  const int32_t height = static_cast<int32_t>(u32(22));
  // Accepts just the 40-byte header with one plane, 24 bits per pixel and no compression.
  if (u32(14) != 40 || u16(26) != 1 || u16(28) != 24 || u32(30) != 0) return {};
  // INT32_MIN is turned away because it has no positive counterpart as a 32-bit row count. An
  // offset below 54 would place the pixels inside the headers.
  if (width <= 0 || height == 0 || height == INT32_MIN || offset < 54) return {};
  const unsigned long long rows = static_cast<unsigned long long>(height < 0 ? -static_cast<int64_t>(height) : height);
  // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, and (15 + 3) & ~3 gives
  // 16.
  const unsigned long long stride = (static_cast<unsigned long long>(width) * 3 + 3) & ~3ULL;
  // Computed in 64 bits so that large header values cannot wrap. The pixel limit is tested first
  // and so bounds the product in the second test, which makes sure that all rows are present.
  if (static_cast<unsigned long long>(width) * rows > kMaxPixels || offset + stride * rows > bytes.size()) return {};
  QImage img(width, static_cast<int>(rows), QImage::Format_RGB32);
  if (img.isNull()) return {};
  // The resolution as the reader takes it, so that saving writes it back.
  img.setDotsPerMeterX(static_cast<int32_t>(u32(38)));
  img.setDotsPerMeterY(static_cast<int32_t>(u32(42)));
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
  for (unsigned long long y = 0; y < rows; ++y) {
    // Bottom row first unless the height is negative.
    const unsigned char* src = data + stride * (height > 0 ? rows - 1 - y : y);
    QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(static_cast<int>(y)));
    // The file stores blue, green, red, hence the reversed indexes. Padding is skipped because
    // `src` is worked out afresh for each row.
    for (int32_t x = 0; x < width; ++x, src += 3) line[x] = qRgb(src[2], src[1], src[0]);
  }
  return img;
}

// `mgr` must stay the first member: libjpeg hands back a pointer to it, and OnJpegError casts that
// pointer to the whole struct to reach `jump` and `message`.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return, so this jumps back to the caller's setjmp. The
// text is formatted first, while the codec object it is built from still exists.
void OnJpegError(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, err->message);
  std::longjmp(err->jump, 1);
}

// Replaces libjpeg's default, which prints messages to stderr.
void SilentJpegMessage(j_common_ptr) {}

}  // namespace

// --- TGraphic ------------------------------------------------------------------------------------

TGraphic::~TGraphic() = default;

void TGraphic::LoadFromFile(const std::string& path) { LoadFromBytes(ReadAll(path)); }

// The bytes are encoded before WriteAll opens the file, so a picture that cannot be encoded leaves
// an existing file untouched.
void TGraphic::SaveToFile(const std::string& path) const { WriteAll(path, SaveToBytes()); }

// Copies the pixels opaquely, stretched to `dest`; an empty graphic draws nothing.
void TGraphic::DrawOn(TCanvas& canvas, const TRect& dest) const {
  QImage img = ToImage();
  if (img.isNull()) return;
  DrawWhole(canvas, dest, img, SRCCOPY);
}

// --- TBitmap -------------------------------------------------------------------------------------

class TBitmapCanvas : public TCanvas {
 public:
  explicit TBitmapCanvas(QImage* image) : image_(image) {}
  ~TBitmapCanvas() override { Release(); }
  // Painting starts on first use and stays active, so that successive drawing calls share one
  // painter. Returns null while the bitmap has no pixels, as QPainter cannot begin on a null
  // image.
  TNativePainter* NativePainter() override {
    if (image_->isNull()) return nullptr;
    if (!painter_.isActive()) painter_.begin(image_);
    return &qtbridge::AsNative(painter_);
  }
  // Ends painting so that the image can be read or replaced. The canvas stays usable: the next
  // NativePainter call begins again on whatever image is then there.
  void Release() {
    if (painter_.isActive()) painter_.end();
  }
  void GrabInto(const TRect& r, TNativeImage& into) override {
    Release();
    qtbridge::AsQt(into) = image_->copy(qtbridge::ToQRect(r));
  }

 private:
  // Not owned. It points at the image member of TBitmap::Impl, whose address stays the same when a
  // new picture is assigned to it.
  QImage* image_;
  QPainter painter_;
};

struct TBitmap::Impl {
  QImage image;
  // Declared after `image`, so it is destroyed before the pixels its painter may still be using.
  std::unique_ptr<TBitmapCanvas> canvas;
  // The pixels drawn when transparent, kept while the image (its cache key,
  // which every change makes new) and the see-through colour stay the same.
  QImage keyed;
  qint64 keyed_from = 0;
  QRgb keyed_color = 0;
  // The size asked for while one side is still 0 (no pixels yet): setting
  // Width and then Height of an empty bitmap must end with both.
  Integer pending_width = 0, pending_height = 0;
};

TBitmap::TBitmap() : impl_(std::make_unique<Impl>()) {}

TBitmap::TBitmap(Integer width, Integer height) : TBitmap() { SetSize(width, height); }

TBitmap::~TBitmap() {
  impl_->canvas.reset();
}

bool TBitmap::Empty() const { return impl_->image.isNull(); }
// With no pixels, the side asked for so far is reported, so a caller that sets one side and passes
// the other back to SetSize loses neither.
Integer TBitmap::Width() const { return impl_->image.isNull() ? impl_->pending_width : impl_->image.width(); }
Integer TBitmap::Height() const { return impl_->image.isNull() ? impl_->pending_height : impl_->image.height(); }

// The caller may replace the image through this reference, so painting on it is ended first.
TNativeImage& TBitmap::NativeImage() {
  if (impl_->canvas) impl_->canvas->Release();
  return qtbridge::AsNative(impl_->image);
}

// Resizes without scaling: the old picture stays at the top left, is cut where the new size is
// smaller, and new area is white. Negative sides count as 0. On an empty bitmap SetSize(10, 0)
// just records the 10; SetSize(Width(), 20) then creates 10 by 20 pixels.
void TBitmap::SetSize(Integer w, Integer h) {
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  QImage& old = Image();
  impl_->pending_width = impl_->pending_height = 0;
  // A null image measures 0 by 0, so SetSize(0, 0) on an empty bitmap ends here, with the pending
  // sides already cleared.
  if (old.width() == w && old.height() == h) return;
  if (w == 0 || h == 0) {
    old = QImage();
    impl_->pending_width = w;
    impl_->pending_height = h;
    return;
  }
  QImage img(w, h, QImage::Format_RGB32);
  // No memory for the pixels: say so and keep the old picture.
  if (img.isNull()) throw EInvalidGraphic("Out of system resources");
  // A new QImage holds undefined pixels until it is filled.
  img.fill(Qt::white);
  if (!old.isNull()) {
    QPainter p(&img);
    p.drawImage(0, 0, old);
  }
  old = img;
}

// Made on first request and owned by the bitmap; later calls return the same object.
TCanvas* TBitmap::Canvas() {
  if (!impl_->canvas) impl_->canvas = std::make_unique<TBitmapCanvas>(&impl_->image);
  return impl_->canvas.get();
}

// With no colour set, the bottom left pixel decides, so the answer can change with the picture. An
// empty bitmap gives clDefault.
TColor TBitmap::TransparentColor() const {
  if (transparent_color_ != clDefault) return transparent_color_;
  if (impl_->image.isNull()) return clDefault;
  return qtbridge::FromQColor(QColor(impl_->image.pixel(0, impl_->image.height() - 1)));
}

// Pixels become RGB32, dropping any alpha. The transparent flag comes from any kind of graphic,
// but the see-through colour just from another bitmap; otherwise this bitmap keeps its own.
void TBitmap::Assign(const TGraphic& source) {
  if (&source == this) return;
  Image() = source.ToImage().convertToFormat(QImage::Format_RGB32);
  SetTransparent(source.Transparent());
  if (auto* b = dynamic_cast<const TBitmap*>(&source)) transparent_color_ = b->transparent_color_;
}

// The order of the extensions matters: a .bmp is preferred to a .png of the same name.
void TBitmap::LoadFromResourceName(const std::string& name) {
  std::string path = FindResourceFile("bitmaps", name, {".bmp", ".png"});
  if (path.empty()) throw EResNotFound("Resource " + name + " not found");
  LoadFromFile(path);
}

// Tries the direct BMP reader first and Qt for the rest, which is also how PNG and GIF data get
// in. Data that neither can read throws before the current picture is touched.
void TBitmap::LoadFromBytes(const std::string& bytes) {
  if (QImage plain = DecodePlainBmp(bytes); !plain.isNull()) {
    Image() = plain;
    return;
  }
  QImage img = DecodeWithQt(bytes, nullptr);
  if (img.isNull()) throw EInvalidGraphic("Bitmap image is not valid");
  Image() = img.convertToFormat(QImage::Format_RGB32);
}

std::string TBitmap::SaveToBytes() const {
  QByteArray data;
  QBuffer buf(&data);
  buf.open(QIODevice::WriteOnly);
  QImage img = impl_->image;
  // With a canvas the image is taken again after its painter has ended, so that the drawing done
  // through it is in the saved copy.
  if (impl_->canvas) {
    impl_->canvas->Release();
    img = impl_->image;
  }
  img.convertToFormat(QImage::Format_RGB888).save(&buf, "BMP");
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

// Although const, this ends the canvas's painting, so that the image handed out holds what was
// drawn.
void TBitmap::ImageInto(TNativeImage& image) const {
  if (impl_->canvas) impl_->canvas->Release();
  qtbridge::AsQt(image) = impl_->image;
}

void TBitmap::DrawOn(TCanvas& canvas, const TRect& dest) const {
  QImage img = ToImage();
  if (img.isNull()) return;
  if (!Transparent()) {
    DrawWhole(canvas, dest, img, SRCCOPY);
    return;
  }
  // A picture shown see-through is drawn again on every paint of its window.
  const QRgb key = qtbridge::ToQColor(TransparentColor()).rgb();
  // The image's cache key catches changed pixels, and the colour test catches a new transparent
  // colour over unchanged ones. Matching pixels have alpha 0 in the keyed copy, so blending leaves
  // the canvas showing there.
  if (impl_->keyed.isNull() || impl_->keyed_from != img.cacheKey() || impl_->keyed_color != key) {
    impl_->keyed = Keyed(img, key);
    impl_->keyed_from = img.cacheKey();
    impl_->keyed_color = key;
  }
  DrawWhole(canvas, dest, impl_->keyed, ROP_BLEND);
}

// --- TJPEGImage ----------------------------------------------------------------------------------

struct TJPEGImage::Impl {
  QImage image;
};

TJPEGImage::TJPEGImage() : impl_(std::make_unique<Impl>()) {}
TJPEGImage::~TJPEGImage() = default;
bool TJPEGImage::Empty() const { return impl_->image.isNull(); }
Integer TJPEGImage::Width() const { return impl_->image.width(); }
Integer TJPEGImage::Height() const { return impl_->image.height(); }
void TJPEGImage::ImageInto(TNativeImage& image) const { qtbridge::AsQt(image) = impl_->image; }

void TJPEGImage::Assign(const TGraphic& source) {
  if (&source == this) return;
  impl_->image = source.ToImage().convertToFormat(QImage::Format_RGB32);
}

// Decodes through libjpeg into a local image and assigns it at the end, so a failure leaves the
// previous picture in place.
void TJPEGImage::LoadFromBytes(const std::string& bytes) {
  jpeg_decompress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  err.mgr.output_message = SilentJpegMessage;
  QImage img;
  // setjmp returns 0 when called and 1 when OnJpegError jumps back here, so this branch is the
  // shared exit for errors in the libjpeg calls below.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    throw EInvalidGraphic(std::string("JPEG error #") + std::to_string(err.mgr.msg_code) + ": " + err.message);
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // Must stand between the two calls: jpeg_read_header sets a default output colour space, and
  // jpeg_start_decompress fixes the one in use. With RGB output, greyscale files also give three
  // bytes per pixel.
  info.out_color_space = JCS_RGB;
  // The header alone sets the size: a damaged one can promise gigabytes of
  // pixels for a few bytes of data. Refuse what no picture of ours needs.
  if (static_cast<unsigned long long>(info.image_width) * info.image_height > kMaxPixels) {
    std::string size = std::to_string(info.image_width) + "x" + std::to_string(info.image_height);
    jpeg_destroy_decompress(&info);
    throw EInvalidGraphic("JPEG image is too large (" + size + ")");
  }
  jpeg_start_decompress(&info);
  // The output dimensions are set by jpeg_start_decompress, so the image cannot be created
  // earlier.
  img = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height), QImage::Format_RGB32);
  if (img.isNull()) {
    jpeg_destroy_decompress(&info);
    throw EInvalidGraphic("Out of memory for the JPEG image");
  }
  std::vector<unsigned char> row(info.output_width * 3);
  while (info.output_scanline < info.output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    int y = static_cast<int>(info.output_scanline);
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (unsigned x = 0; x < info.output_width; ++x)
      line[x] = qRgb(row[x * 3], row[x * 3 + 1], row[x * 3 + 2]);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  impl_->image = img;
}

std::string TJPEGImage::SaveToBytes() const {
  if (impl_->image.isNull()) throw EInvalidGraphic("Cannot save an empty JPEG image");
  jpeg_compress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  // jpeg_mem_dest allocates the buffer with malloc and may replace it as it grows; freeing it is
  // left to this method.
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    std::free(out);
    throw EInvalidGraphic(std::string("JPEG error: ") + err.message);
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &out, &out_size);
  const QImage& img = impl_->image;
  info.image_width = static_cast<JDIMENSION>(img.width());
  info.image_height = static_cast<JDIMENSION>(img.height());
  info.input_components = grayscale_ ? 1 : 3;
  info.in_color_space = grayscale_ ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so that is set beforehand. They also reset the quality,
  // so jpeg_set_quality has to follow.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality_, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(img.width()) * 3);
  while (info.next_scanline < info.image_height) {
    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(static_cast<int>(info.next_scanline)));
    for (int x = 0; x < img.width(); ++x) {
      if (grayscale_) {
        // Greyscale uses one byte per pixel, the first third of `row`. qGray weighs the channels
        // as (11r + 16g + 5b) / 32, so pure red 255 becomes 87.
        row[static_cast<size_t>(x)] = static_cast<unsigned char>(qGray(line[x]));
      } else {
        row[static_cast<size_t>(x) * 3] = static_cast<unsigned char>(qRed(line[x]));
        row[static_cast<size_t>(x) * 3 + 1] = static_cast<unsigned char>(qGreen(line[x]));
        row[static_cast<size_t>(x) * 3 + 2] = static_cast<unsigned char>(qBlue(line[x]));
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  // Flushes the last data and settles `out` and `out_size`, so the bytes are copied after it.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<char*>(out), out_size);
  std::free(out);
  return bytes;
}

// --- TIcon ---------------------------------------------------------------------------------------

struct TIcon::Impl {
  QImage image;
};

TIcon::TIcon() : impl_(std::make_unique<Impl>()) {}
TIcon::~TIcon() = default;
bool TIcon::Empty() const { return impl_->image.isNull(); }
Integer TIcon::Width() const { return impl_->image.width(); }
Integer TIcon::Height() const { return impl_->image.height(); }
void TIcon::ImageInto(TNativeImage& image) const { qtbridge::AsQt(image) = impl_->image; }
// Gives back the very bytes that were loaded; the decoded image is not encoded again.
std::string TIcon::SaveToBytes() const { return bytes_; }

// The original bytes are kept beside the image for SaveToBytes and for cloning. Both are replaced
// once decoding has succeeded.
void TIcon::LoadFromBytes(const std::string& bytes) {
  QImage img = DecodeWithQt(bytes, "ICO");
  if (img.isNull()) throw EInvalidGraphic("Icon image is not valid");
  impl_->image = img.convertToFormat(QImage::Format_ARGB32);
  bytes_ = bytes;
  SetTransparent(true);
}

// --- TPicture ------------------------------------------------------------------------------------

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

namespace {

// Copies a graphic into a new object of its own kind. An icon is decoded again from its kept
// bytes, so the copy can be saved too; whatever is neither JPEG nor icon becomes a bitmap.
std::unique_ptr<TGraphic> CloneGraphic(const TGraphic& g) {
  std::unique_ptr<TGraphic> copy;
  if (auto* j = dynamic_cast<const TJPEGImage*>(&g)) {
    auto c = std::make_unique<TJPEGImage>();
    c->Assign(*j);
    c->SetCompressionQuality(j->CompressionQuality());
    copy = std::move(c);
  } else if (dynamic_cast<const TIcon*>(&g)) {
    auto c = std::make_unique<TIcon>();
    c->LoadFromBytes(g.SaveToBytes());
    copy = std::move(c);
  } else {
    auto c = std::make_unique<TBitmap>();
    c->Assign(g);
    copy = std::move(c);
  }
  copy->SetTransparent(g.Transparent());
  return copy;
}

// The length is passed because a prefix may contain zero bytes, at which a plain C string
// comparison would stop.
bool StartsWith(const std::string& s, const char* prefix, size_t n) { return s.size() >= n && s.compare(0, n, prefix, n) == 0; }

}  // namespace

// Stores a copy, so the caller keeps its own graphic; null empties the picture. The copy is
// complete before the old graphic is released, so passing the picture's own graphic works.
void TPicture::SetGraphic(const TGraphic* graphic) {
  graphic_ = graphic ? CloneGraphic(*graphic) : nullptr;
  if (OnChange) OnChange(this);
}

// Does not return null: a missing graphic becomes an empty bitmap, and a JPEG or icon is converted
// in place. Pointers to the replaced graphic are then dangling, and OnChange is not raised.
TBitmap* TPicture::Bitmap() {
  if (auto* b = dynamic_cast<TBitmap*>(graphic_.get())) return b;
  auto b = std::make_unique<TBitmap>();
  if (graphic_) b->Assign(*graphic_);
  graphic_ = std::move(b);
  return static_cast<TBitmap*>(graphic_.get());
}

// The content decides the kind, whatever the file was called. If decoding throws, the current
// graphic stays and OnChange is not raised.
void TPicture::LoadFromBytes(const std::string& bytes) {
  std::unique_ptr<TGraphic> g;
  if (StartsWith(bytes, "\xFF\xD8", 2)) g = std::make_unique<TJPEGImage>();
  else if (StartsWith(bytes, "\0\0\1\0", 4)) g = std::make_unique<TIcon>();
  else g = std::make_unique<TBitmap>();
  g->LoadFromBytes(bytes);
  graphic_ = std::move(g);
  if (OnChange) OnChange(this);
}

void TPicture::LoadFromFile(const std::string& path) {
  // The extension just decides whether the file is tried at all, in either case of letters; a JPEG
  // named x.bmp still loads as a JPEG.
  QString ext = QFileInfo(QString::fromStdString(path)).suffix().toLower();
  static const char* kKnown[] = {"bmp", "dib", "jpg", "jpeg", "jpe", "ico", "png", "gif"};
  bool known = false;
  for (const char* k : kKnown) known = known || ext == k;
  if (!known) throw EInvalidGraphic("Unknown picture file extension (." + ext.toStdString() + ")");
  LoadFromBytes(ReadAll(path));
}

// The held graphic's own format is written; the extension in `path` does not convert it.
void TPicture::SaveToFile(const std::string& path) const {
  if (!graphic_) throw EInvalidGraphic("Cannot save an empty picture");
  graphic_->SaveToFile(path);
}

void TPicture::Assign(const TPicture& other) {
  if (&other == this) return;
  SetGraphic(other.graphic_.get());
}

// --- TImageList ----------------------------------------------------------------------------------

struct TImageList::Entry {
  QImage image;  // ARGB32, masked pixels transparent
  // The background that GetBitmap puts behind the transparent pixels.
  QRgb mask_color;
};

TImageList::TImageList(Integer width, Integer height) : width_(width), height_(height) {}
TImageList::~TImageList() = default;

// A real change of size drops all images, since they were cut to the old one.
void TImageList::SetSize(Integer width, Integer height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  images_.clear();
}

// Cuts the strip into cells from left to right and returns the index of the first, or -1 when
// nothing can be added. With a width of 16, a strip 40 pixels wide gives two images and its last 8
// columns are ignored.
Integer TImageList::AddMasked(const TBitmap& strip, TColor mask_color) {
  QImage src = strip.ToImage().convertToFormat(QImage::Format_ARGB32);
  if (src.isNull() || width_ <= 0 || height_ <= 0) return -1;
  QRgb key = mask_color == clDefault ? src.pixel(0, src.height() - 1)
                                     : qtbridge::ToQColor(mask_color).rgb();
  Integer first = Count();
  int count = src.width() / width_;
  // A strip narrower than one cell still gives one image, transparent where the strip does not
  // reach.
  if (count == 0) count = 1;
  for (int i = 0; i < count; ++i) {
    auto e = std::make_unique<Entry>();
    e->image = QImage(width_, height_, QImage::Format_ARGB32);
    e->image.fill(Qt::transparent);
    e->mask_color = key;
    for (int y = 0; y < height_ && y < src.height(); ++y)
      for (int x = 0; x < width_ && i * width_ + x < src.width(); ++x) {
        QRgb px = src.pixel(i * width_ + x, y);
        // Pixels of the mask colour stay transparent from the fill, and the others are made fully
        // opaque.
        if ((px & 0xFFFFFF) != (key & 0xFFFFFF)) e->image.setPixel(x, y, px | 0xFF000000u);
      }
    images_.push_back(std::move(e));
  }
  return first;
}

Integer TImageList::Add(const TBitmap& image) {
  QImage src = image.ToImage().convertToFormat(QImage::Format_ARGB32);
  // A list of no size holds no images (AddMasked refuses them alike).
  if (src.isNull() || width_ <= 0 || height_ <= 0) return -1;
  Integer first = Count();
  int count = std::max(1, src.width() / width_);
  for (int i = 0; i < count; ++i) {
    auto e = std::make_unique<Entry>();
    // No colour is masked here. QImage::copy fills the part of a cell outside the source with
    // transparent pixels.
    e->image = src.copy(i * width_, 0, width_, height_);
    e->mask_color = qRgb(0, 0, 0);
    images_.push_back(std::move(e));
  }
  return first;
}

void TImageList::ResourceLoad(const std::string& name, TColor mask_color) {
  TBitmap strip;
  strip.LoadFromResourceName(name);
  AddMasked(strip, mask_color);
}

// Later images move down by one, so indexes held elsewhere shift. A bad index throws here, whereas
// Draw and GetBitmap ignore it.
void TImageList::Delete(Integer index) {
  if (index < 0 || index >= Count()) throw EInvalidOperation("Invalid image list index");
  images_.erase(images_.begin() + index);
}

void TImageList::Clear() { images_.clear(); }

void TImageList::Draw(TCanvas& canvas, Integer x, Integer y, Integer index, bool enabled) const {
  if (index < 0 || index >= Count()) return;
  QImage img = images_[static_cast<size_t>(index)]->image;
  if (!enabled) {
    // Disabled images are drawn as a grey silhouette.
    for (int yy = 0; yy < img.height(); ++yy) {
      // `img` shares its pixels with the stored entry until scanLine detaches it, so the greying
      // stays out of the list.
      QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(yy));
      // Visible pixels darker than 192 turn mid-grey and lighter ones vanish: dark blue (0, 0,
      // 128) has grey value 20 and is kept, white has 255 and disappears.
      for (int xx = 0; xx < img.width(); ++xx)
        if (qAlpha(line[xx]) != 0) line[xx] = qGray(line[xx]) < 192 ? qRgb(128, 128, 128) : 0;
    }
  }
  canvas.DrawImagePart(Rect(x, y, x + width_, y + height_), qtbridge::AsNative(img), Rect(0, 0, width_, height_), ROP_BLEND);
}

void TImageList::GetBitmap(Integer index, TBitmap& bitmap) const {
  if (index < 0 || index >= Count()) return;
  const Entry& e = *images_[static_cast<size_t>(index)];
  QImage out(width_, height_, QImage::Format_RGB32);
  out.fill(e.mask_color);
  {
    // The block ends the painter before `out` is handed over. Transparent pixels leave the mask
    // colour showing, which the bitmap then treats as see-through.
    QPainter p(&out);
    p.drawImage(0, 0, e.image);
  }
  bitmap.Image() = out;
  bitmap.SetTransparentColor(qtbridge::FromQColor(QColor(e.mask_color)));
  bitmap.SetTransparent(true);
}

// --- Resources -----------------------------------------------------------------------------------

std::string ResourceDir() {
  // Read on each call and ahead of the cached folder, so a changed variable takes effect at once;
  // an empty one counts as unset.
  if (const char* env = std::getenv("VELMORA_RESOURCES"); env && *env) return env;
  // The folder beside or above the executable, looked for once it exists:
  // neither moves while the program runs.
  static std::mutex mutex;
  // Filled just when a folder is found. The fallbacks at the end are not stored, so a later call
  // searches again.
  static std::string found;
  std::lock_guard<std::mutex> lock(mutex);
  if (!found.empty()) return found;
  QString exe_dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
  if (!exe_dir.isEmpty()) {
    for (const char* rel : {"/resources", "/../resources", "/../../resources"}) {
      QDir d(exe_dir + rel);
      // The canonical path resolves the dots: /opt/app/bin/../resources becomes
      // /opt/app/resources.
      if (d.exists()) return found = d.canonicalPath().toStdString();
    }
  }
#ifdef VELMORA_SOURCE_RESOURCES
  return VELMORA_SOURCE_RESOURCES;
#else
  return "resources";
#endif
}

namespace {

// The files of one resources folder by their names folded to one case, as
// last listed. A listing stands while the folder's modification time stays
// the one it was made at, once that time lies well before the listing: a
// file added within the same tick of the file system's clock leaves the time
// as it was, so a folder changed just before is listed again on every look.
struct TResourceFolder {
  timespec changed{};
  bool settled = false;
  std::unordered_map<std::string, std::string> paths;  // folded "name.ext" -> path
};

std::string Folded(const QString& name) { return name.toCaseFolded().toStdString(); }

}  // namespace

// Finds a file regardless of letter case and returns its path, or an empty string. The order of
// `extensions` decides between matches: for {".bmp", ".png"}, OPEN.bmp is taken before open.png.
std::string FindResourceFile(const std::string& kind, const std::string& name,
                             const std::vector<std::string>& extensions) {
  const std::string folder = ResourceDir() + "/" + kind;
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  static std::mutex mutex;
  static std::map<std::string, TResourceFolder> folders;
  // Guards the map and the listings in it, and is held until the path has been copied out.
  std::lock_guard<std::mutex> lock(mutex);
  TResourceFolder& f = folders[folder];
  if (!f.settled || f.changed.tv_sec != st.st_mtim.tv_sec || f.changed.tv_nsec != st.st_mtim.tv_nsec) {
    QDir dir(QString::fromStdString(folder));
    f.paths.clear();
    // The first of names differing only in case wins, in the listing's order.
    for (const QString& file : dir.entryList(QDir::Files))
      f.paths.emplace(Folded(file), dir.filePath(file).toStdString());
    // This time was read before the listing, so a file added in between gives the folder a newer
    // time and the next look lists it again.
    f.changed = st.st_mtim;
    // Counted in whole seconds: a folder changed at 100 and listed at 102 is not settled yet,
    // while a listing at 103 is.
    f.settled = std::time(nullptr) - st.st_mtim.tv_sec > 2;
  }
  for (const std::string& ext : extensions) {
    auto it = f.paths.find(Folded(QString::fromStdString(name + ext)));
    if (it != f.paths.end()) return it->second;
  }
  return {};
}
