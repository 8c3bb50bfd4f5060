#include "planner/core/pictures.h"

#include "gui/buttons.h"
#include "gui/extctrls.h"
#include "gui/images.h"

namespace planner {

namespace {

// The bitmap of that name, or none: a missing or unreadable file is not an
// error for a window that only decorates with it.
bool LoadPicture(const std::string& name, TBitmap& bitmap) {
  try {
    bitmap.LoadFromResourceName(name);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

bool SetButtonGlyph(TBitBtn* button, const std::string& name) {
  TBitmap glyph;
  if (!button || !LoadPicture(name, glyph)) return false;
  glyph.SetTransparent(true);
  button->SetGlyph(&glyph);
  return true;
}

bool SetImagePicture(TImage* image, const std::string& name) {
  TBitmap picture;
  if (!image || !LoadPicture(name, picture)) return false;
  image->Picture()->SetGraphic(&picture);
  image->SetTransparent(true);
  return true;
}

}  // namespace planner
