// The program's pictures on its windows: a button's glyph and a picture
// control's picture, loaded by name from the drawn set (resources/pictures.txt
// lists every name). A picture that cannot be found leaves the control as it
// is: the window works without it.
#pragma once

#include <string>

class TBitBtn;
class TImage;

namespace planner {

// Gives the button the named glyph; false when the picture is missing.
bool SetButtonGlyph(TBitBtn* button, const std::string& name);

// Shows the named picture in the control, see-through where the picture's
// background is; false when the picture is missing.
bool SetImagePicture(TImage* image, const std::string& name);

}  // namespace planner
