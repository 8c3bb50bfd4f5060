// Map files: a direction map stored as comma-separated text, one line per
// map object, with one Windows bitmap per picture beside it.
//
// The file (Windows-1252 text, lines ended by CR LF, no header) holds the
// image lines first, in the order the editor holds its images, then the label
// lines. Each line is nine fields in the string list's comma text: a field
// holding a blank, a control character, a double quote or a comma is quoted
// with its quotes doubled.
//
//   image: name ("Image" + number), left, top, width, height, four empty fields
//   label: name ("Label" + number), text, left, top, font name, font size in
//          points, font colour (decimal colour value), italic "1"/"0", bold "1"/"0"
//
// Positions are pixels of the editor window at 96 pixels per inch, whose map
// area lies at a fixed place (kMapAreaLeft, kMapAreaTop), so a file means the
// same map on every screen. The picture of "ImageN" is the map file's name
// less its last four characters, then N, then ".bmp" (plan.csv: plan1.bmp).
//
// Reading takes a whole map or nothing: every line and every picture is read
// and checked before the caller replaces what is on screen.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/graphics.h"
#include "gui/images.h"
#include "platform/rtl/exceptions.h"

namespace planner {

VELMORA_DECLARE_EXCEPTION(EMapFileError, Exception);

// The map area's place in the editor window and the resolution map files are
// measured in.
constexpr Integer kMapAreaLeft = 234;
constexpr Integer kMapAreaTop = 18;
constexpr Integer kMapPixelsPerInch = 96;

// Limits of what a map file may ask for: a picture of more pixels a side, a
// position farther out or a file larger than these is refused as damaged.
constexpr Integer kMapPictureMaxSide = 8192;
constexpr Integer kMapCoordinateLimit = 100000;
constexpr std::size_t kMapFileMaxBytes = 4 << 20;
constexpr std::size_t kMapPictureMaxBytes = 256u << 20;
// The size a side of the editor's picture before anything is pasted into it.
constexpr Integer kMapEmptyPictureSide = 5;

struct TMapObject {
  bool image = false;
  std::string name;
  std::string text;  // labels
  Integer left = 0, top = 0;
  Integer width = 0, height = 0;  // images
  std::string font_name;          // labels
  Integer font_size = 8;
  TColor font_color = clWindowText;
  bool italic = false, bold = false;
  std::shared_ptr<TBitmap> picture;  // images read back: the picture file's bitmap
};

// One object's line of the file (without its line end).
std::string MapObjectLine(const TMapObject& object);

// The picture file of an image of a map file.
std::string MapPictureFileName(const std::string& map_file, const std::string& image_name);

// Writes the lines (CR LF after each) and the pictures: every picture as a
// Windows bitmap, none for an empty one (its line is written). The map and
// its pictures are replaced as one group (os::ReplaceFiles), one save at a
// time in the folder: a save that fails leaves the old map and every old
// picture as they were (EMapFileError naming the file that could not be
// written), and one killed after its files were written is completed by the
// next reader or writer of the folder, so that no map ever names a picture
// of another save.
void WriteMapFile(const std::string& path, const std::vector<TMapObject>& objects,
                  const std::vector<const TBitmap*>& pictures);

// Completes (or clears away) what saves killed in the maps folder left.
void FinishMapSaves(const std::string& folder);

// Reads a map file and every picture it names; raises EMapFileError saying
// what is wrong (the file, its line or its picture) when any of it cannot be
// read soundly. Lines of other objects are passed over. An image line of at
// most kMapEmptyPictureSide a side whose picture file is missing is the
// editor's empty picture (picture null).
std::vector<TMapObject> ReadMapFile(const std::string& path);

// Reads a Windows bitmap, refusing one whose header does not match its size
// or asks for more than kMapPictureMaxSide pixels a side.
void ReadMapPicture(const std::string& path, TBitmap& bitmap);

}  // namespace planner
