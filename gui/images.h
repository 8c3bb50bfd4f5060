// Pictures: the graphic base class, bitmaps with their own canvas, JPEG images
// (read and written with libjpeg), icons, the picture container that picks
// the class from the file, image lists cut from masked strips, and bitmaps
// and cursors loaded by resource name from the program's resources folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/canvas.h"

class TGraphic : public TObject {
  VELMORA_CLASS(TGraphic, TObject)
 public:
  ~TGraphic() override;
  virtual bool Empty() const = 0;
  virtual Integer Width() const = 0;
  virtual Integer Height() const = 0;
  bool Transparent() const { return transparent_; }
  virtual void SetTransparent(bool value) { transparent_ = value; }
  // Files and blobs. Failures raise EInvalidGraphic with the platform's texts.
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;
  virtual void LoadFromBytes(const std::string& bytes) = 0;
  virtual std::string SaveToBytes() const = 0;
  // The pixels as an image (backend, native.h; empty when the graphic is empty).
  template <class K = TToolkit>
  typename K::Image ToImage() const {
    typename K::Image image;
    ImageInto(*K::Native(&image));
    return image;
  }
  virtual void ImageInto(TNativeImage& image) const = 0;
  // Draws the whole graphic scaled into `dest` (transparent pixels left alone).
  virtual void DrawOn(TCanvas& canvas, const TRect& dest) const;

 private:
  bool transparent_ = false;
};

VELMORA_DECLARE_EXCEPTION(EInvalidGraphic, Exception);

class TBitmap : public TGraphic {
  VELMORA_CLASS(TBitmap, TGraphic)
 public:
  TBitmap();
  TBitmap(Integer width, Integer height);
  ~TBitmap() override;

  bool Empty() const override;
  Integer Width() const override;
  Integer Height() const override;
  // Resizing keeps the pixels that still fit; new pixels are white.
  void SetWidth(Integer w) { SetSize(w, Height()); }
  void SetHeight(Integer h) { SetSize(Width(), h); }
  void SetSize(Integer w, Integer h);
  TCanvas* Canvas();
  // The colour drawn as see-through when Transparent: the bottom-left pixel
  // unless set (clDefault).
  TColor TransparentColor() const;
  void SetTransparentColor(TColor c) { transparent_color_ = c; }
  void Assign(const TGraphic& source);
  // From the program's resources (resources/bitmaps/NAME.bmp or .png, the
  // name matched ignoring case); raises EResNotFound when there is none.
  void LoadFromResourceName(const std::string& name);
  void LoadFromBytes(const std::string& bytes) override;
  // Windows bitmap (BMP) bytes.
  std::string SaveToBytes() const override;
  void ImageInto(TNativeImage& image) const override;
  void DrawOn(TCanvas& canvas, const TRect& dest) const override;

  // Backend: the live pixels (the canvas stops painting first).
  template <class K = TToolkit>
  typename K::Image& Image() { return *K::Of(&NativeImage()); }
  TNativeImage& NativeImage();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  TColor transparent_color_ = clDefault;
};

VELMORA_DECLARE_EXCEPTION(EResNotFound, Exception);

// A JPEG image, decoded and encoded with libjpeg.
class TJPEGImage : public TGraphic {
  VELMORA_CLASS(TJPEGImage, TGraphic)
 public:
  TJPEGImage();
  ~TJPEGImage() override;
  bool Empty() const override;
  Integer Width() const override;
  Integer Height() const override;
  Integer CompressionQuality() const { return quality_; }
  void SetCompressionQuality(Integer q) { quality_ = q < 1 ? 1 : (q > 100 ? 100 : q); }
  bool Grayscale() const { return grayscale_; }
  void SetGrayscale(bool g) { grayscale_ = g; }
  void Assign(const TGraphic& source);
  void LoadFromBytes(const std::string& bytes) override;
  std::string SaveToBytes() const override;
  void ImageInto(TNativeImage& image) const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Integer quality_ = 90;
  bool grayscale_ = false;
};

// An icon (ICO), shown with its own transparency.
class TIcon : public TGraphic {
  VELMORA_CLASS(TIcon, TGraphic)
 public:
  TIcon();
  ~TIcon() override;
  bool Empty() const override;
  Integer Width() const override;
  Integer Height() const override;
  void LoadFromBytes(const std::string& bytes) override;
  std::string SaveToBytes() const override;
  void ImageInto(TNativeImage& image) const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string bytes_;
};

// Holds one graphic of whichever class its file is.
class TPicture : public TObject {
  VELMORA_CLASS(TPicture, TObject)
 public:
  TPicture();
  ~TPicture() override;
  TGraphic* Graphic() const { return graphic_.get(); }
  // Takes a copy of `graphic` (null clears the picture).
  void SetGraphic(const TGraphic* graphic);
  // The picture as a bitmap; a picture of another class is replaced by its bitmap.
  TBitmap* Bitmap();
  Integer Width() const { return graphic_ ? graphic_->Width() : 0; }
  Integer Height() const { return graphic_ ? graphic_->Height() : 0; }
  // The class follows the content (BMP, JPEG, ICO, PNG as bitmap); an unknown
  // format raises EInvalidGraphic "Unknown picture file extension (.xyz)".
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;
  void LoadFromBytes(const std::string& bytes);
  void Assign(const TPicture& other);
  TEvent<void(TObject*)> OnChange;

 private:
  std::unique_ptr<TGraphic> graphic_;
};

// A list of equal-sized images, each with a mask.
class TImageList : public TObject {
  VELMORA_CLASS(TImageList, TObject)
 public:
  TImageList(Integer width = 16, Integer height = 16);
  ~TImageList() override;
  Integer Width() const { return width_; }
  Integer Height() const { return height_; }
  // Changing the size clears the list.
  void SetSize(Integer width, Integer height);
  Integer Count() const { return static_cast<Integer>(images_.size()); }
  // Adds every Width-wide image of a strip; pixels of `mask_color` become
  // transparent (clDefault: the bottom-left pixel). Returns the first index.
  Integer AddMasked(const TBitmap& strip, TColor mask_color);
  Integer Add(const TBitmap& image);
  // Loads a strip from the resources (see TBitmap::LoadFromResourceName).
  void ResourceLoad(const std::string& name, TColor mask_color);
  void Delete(Integer index);
  void Clear();
  void Draw(TCanvas& canvas, Integer x, Integer y, Integer index, bool enabled = true) const;
  // The image at `index`: its masked pixels keep the colour they were masked
  // by, and the bitmap is Transparent with that colour.
  void GetBitmap(Integer index, TBitmap& bitmap) const;

 private:
  struct Entry;
  Integer width_;
  Integer height_;
  std::vector<std::unique_ptr<Entry>> images_;
};

// Where the program's resources lie (bitmaps, cursors, scripts): the folder
// VELMORA_RESOURCES names, else "resources" beside or above the executable,
// else the source tree's.
std::string ResourceDir();
// Path of the resource file kind/NAME.ext for one of the extensions, found
// ignoring case; empty when missing.
std::string FindResourceFile(const std::string& kind, const std::string& name,
                             const std::vector<std::string>& extensions);
