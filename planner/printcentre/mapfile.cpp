/*
 * Turns map objects into comma text and back, and moves that text and its bitmaps to and from the
 * disk. WriteMapFile gathers the lines and the encoded pictures in memory first and hands them to
 * os::ReplaceFiles in one call under the folder's lock. ReadMapFile takes the same lock, finishes
 * interrupted replacements, then parses line by line, while ReadMapPicture checks a bitmap's
 * header before decoding it. Refusals leave as EMapFileError, which ReadMapFile catches to put the
 * line's number in front.
 */
#include "planner/printcentre/mapfile.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/os/files.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/stringlist.h"

namespace planner {

namespace {

// A line is an image's or a label's when its name holds the kind anywhere.
bool NamesKind(const std::string& name, const char* kind) { return name.find(kind) != std::string::npos; }

// A number field, within what a map can hold.
Integer MapNumber(const std::string& field, Integer low, Integer high, const std::string& what) {
  Integer v = 0;
  // Both limits are allowed values: a width of 8192 passes, 8193 is refused. StrToInt's own
  // exception is turned into EMapFileError because ReadMapFile adds the line number to that type
  // alone.
  try {
    v = StrToInt(field);
  } catch (const Exception&) {
    throw EMapFileError("'" + field + "' is not a valid " + what);
  }
  if (v < low || v > high) throw EMapFileError(what + " " + field + " is out of range");
  return v;
}

// Reads four bytes, lowest first, as bitmaps store them: 36 00 00 00 in hex gives 54. The caller
// must have checked that at + 3 lies inside the string. Without the casts to unsigned char, a byte
// above 7F could be sign-extended and spoil the higher bits.
std::uint32_t U32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t U16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// The folder a map lies in.
std::string FolderOf(const std::string& path) {
  const std::string resolved = os::ResolvePath(path);
  const std::size_t slash = resolved.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // A slash at position 0 is the root, so "/plan.csv" gives "/"; cutting there would leave an
  // empty name.
  return slash == 0 ? "/" : resolved.substr(0, slash);
}

}  // namespace

// ReadMapFile picks the fields up by index in this same order, so the two change together. Image
// lines are padded with empty fields to the nine a label line has.
std::string MapObjectLine(const TMapObject& o) {
  TStringList fields;
  if (o.image) {
    for (const std::string& f : {o.name, IntToStr(o.left), IntToStr(o.top), IntToStr(o.width), IntToStr(o.height),
                                 std::string(), std::string(), std::string(), std::string()})
      fields.Add(f);
  } else {
    for (const std::string& f :
         {o.name, o.text, IntToStr(o.left), IntToStr(o.top), o.font_name, IntToStr(o.font_size),
          IntToStr(static_cast<Integer>(o.font_color)), std::string(o.italic ? "1" : "0"),
          std::string(o.bold ? "1" : "0")})
      fields.Add(f);
  }
  return fields.CommaText();
}

// Cuts four characters without looking at them, so the map's name has to end in a dot and three
// letters. The 5 skips the word "Image": "plan.csv" with "Image12" gives "plan12.bmp". A name too
// short to cut gives an empty part.
std::string MapPictureFileName(const std::string& map_file, const std::string& image_name) {
  const std::string base = map_file.size() >= 4 ? map_file.substr(0, map_file.size() - 4) : std::string();
  const std::string number = image_name.size() > 5 ? image_name.substr(5, 10) : std::string();
  return base + number + ".bmp";
}

void WriteMapFile(const std::string& path, const std::vector<TMapObject>& objects,
                  const std::vector<const TBitmap*>& pictures) {
  std::string text;
  // The map first: it is the group's key, put in place after its pictures.
  std::vector<std::pair<std::string, std::string>> files(1);
  // Counts images, not objects: pictures holds its entries in the order of the images. It moves on
  // for a null or empty bitmap too, or later pictures would be saved under the wrong names.
  std::size_t picture = 0;
  for (const TMapObject& o : objects) {
    text += MapObjectLine(o) + "\r\n";
    if (!o.image) continue;
    const TBitmap* bitmap = picture < pictures.size() ? pictures[picture] : nullptr;
    ++picture;
    if (!bitmap || bitmap->Empty()) continue;
    files.emplace_back(MapPictureFileName(path, o.name), bitmap->SaveToBytes());
  }
  files[0] = {path, std::move(text)};
  // One save at a time in the folder; the map and its pictures replace the
  // old ones as one (os::ReplaceFiles), or nothing changes.
  os::FolderLock lock(path, true);
  std::string failed;
  if (!os::ReplaceFiles(files, &failed)) {
    const std::string reason = os::ErrorText(os::GetLastError());
    throw EMapFileError("Cannot write " + failed + ". " + reason);
  }
}

void FinishMapSaves(const std::string& folder) {
  if (!os::DirectoryExists(folder)) return;
  // The lock is taken by the path of a file in the folder, as for a map, so a name part is added
  // here.
  os::FolderLock lock(folder + "/*", true);
  os::FinishReplaces(folder);
}

void ReadMapPicture(const std::string& path, TBitmap& bitmap) {
  if (!os::FileExists(path)) throw EMapFileError("The picture " + path + " is missing");
  std::string bytes;
  try {
    bytes = ReadFileToString(os::ResolvePath(path));
  } catch (const Exception& e) {
    throw EMapFileError("Cannot read the picture " + path + ": " + e.what());
  }
  // The header first: a damaged or lying one is refused before any pixel is
  // decoded, so a few bytes can never ask for gigabytes.
  const std::string damaged = "The picture " + path + " is not a sound Windows bitmap";
  // 26 bytes are the 14 of the file header and the 12 of the shortest info header, so the first
  // fixed offsets read below stay inside the string.
  if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M' || bytes.size() > kMapPictureMaxBytes)
    throw EMapFileError(damaged);
  const std::uint32_t offset = U32(bytes, 10);
  const std::uint32_t header = U32(bytes, 14);
  std::int64_t width = 0, height = 0;
  std::uint32_t bits = 0, compression = 0;
  // The 12-byte header holds unsigned 16-bit sizes. The longer ones hold signed 32-bit sizes and
  // need 54 bytes in the file, which covers the fields read up to offset 33.
  if (header == 12) {
    width = U16(bytes, 18);
    height = U16(bytes, 20);
    bits = U16(bytes, 24);
  } else if (header >= 40 && bytes.size() >= 14 + 40) {
    width = static_cast<std::int32_t>(U32(bytes, 18));
    height = static_cast<std::int32_t>(U32(bytes, 22));
    bits = U16(bytes, 28);
    compression = U32(bytes, 30);
  } else {
    throw EMapFileError(damaged);
  }
  // A negative height marks rows stored from top to bottom. In 64 bits even the lowest 32-bit
  // value can be negated.
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0 || width > kMapPictureMaxSide || height > kMapPictureMaxSide)
    throw EMapFileError(damaged + " (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) throw EMapFileError(damaged);
  if (offset >= bytes.size()) throw EMapFileError(damaged);
  // Uncompressed rows are a whole number of four bytes each: all of them must be there.
  if (compression == 0) {
    // Five pixels of 24 bits are 120 bits: (120 + 31) / 32 is 4, times 4 is 16 bytes a row. The
    // 64-bit arithmetic keeps the product from wrapping. The length of compressed data does not
    // follow from its pixel size, so it is left to the decoder.
    const std::uint64_t row = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
    if (offset + row * static_cast<std::uint64_t>(height) > bytes.size()) throw EMapFileError(damaged + " (truncated)");
  }
  try {
    bitmap.LoadFromBytes(bytes);
  } catch (const Exception&) {
    throw EMapFileError(damaged);
  }
  if (bitmap.Empty()) throw EMapFileError(damaged);
}

std::vector<TMapObject> ReadMapFile(const std::string& path) {
  // Exclusively: a save a dead process left half done is completed first.
  os::FolderLock lock(path, true);
  // Comes before the test for the map's existence, since finishing a save may be what puts the map
  // in place.
  if (!os::FinishReplaces(FolderOf(path)))
    throw EMapFileError("The map " + path + " cannot be read: the last save in its folder cannot be finished. " +
                        os::ErrorText(os::GetLastError()));
  if (!os::FileExists(path)) throw EMapFileError("The map " + path + " is missing");
  std::string text;
  try {
    text = ReadFileToString(os::ResolvePath(path));
  } catch (const Exception& e) {
    throw EMapFileError("Cannot read the map " + path + ": " + e.what());
  }
  if (text.size() > kMapFileMaxBytes) throw EMapFileError("The map " + path + " is too large to be a map file");
  if (text.find('\0') != std::string::npos) throw EMapFileError("The map " + path + " is not a map file");
  TStringList lines;
  lines.SetText(text);
  std::vector<TMapObject> objects;
  for (int n = 0; n < lines.Count(); ++n) {
    const std::string where = "line " + std::to_string(n + 1) + " of " + path + ": ";
    TStringList fields;
    fields.SetCommaText(lines.Strings(n));
    // A missing field reads as empty, so a label line of seven fields is accepted as neither
    // italic nor bold. The count checks below guard the fields that are required.
    auto field = [&fields](int i) { return i < fields.Count() ? fields.Strings(i) : std::string(); };
    try {
      TMapObject o;
      o.name = field(0);
      // Images are tested first, so a name holding both words is an image. A line whose name holds
      // neither, an empty one included, is skipped.
      if (NamesKind(o.name, "Image")) {
        o.image = true;
        if (fields.Count() < 5) throw EMapFileError("an image line needs its place and size");
        o.left = MapNumber(field(1), -kMapCoordinateLimit, kMapCoordinateLimit, "position");
        o.top = MapNumber(field(2), -kMapCoordinateLimit, kMapCoordinateLimit, "position");
        o.width = MapNumber(field(3), 0, kMapPictureMaxSide, "width");
        o.height = MapNumber(field(4), 0, kMapPictureMaxSide, "height");
        const std::string picture = MapPictureFileName(path, o.name);
        // The editor's empty picture (at most kMapEmptyPictureSide a side)
        // has a line but no bitmap: it stays empty.
        const bool never_pasted = o.width <= kMapEmptyPictureSide && o.height <= kMapEmptyPictureSide;
        // A 5 by 5 image without a file keeps a null picture; at 5 by 6 a missing file makes
        // ReadMapPicture throw.
        if (!never_pasted || os::FileExists(picture)) {
          o.picture = std::make_shared<TBitmap>();
          ReadMapPicture(picture, *o.picture);
        }
      } else if (NamesKind(o.name, "Label")) {
        if (fields.Count() < 7) throw EMapFileError("a label line needs its text, place and font");
        o.text = field(1);
        o.left = MapNumber(field(2), -kMapCoordinateLimit, kMapCoordinateLimit, "position");
        o.top = MapNumber(field(3), -kMapCoordinateLimit, kMapCoordinateLimit, "position");
        o.font_name = field(4);
        o.font_size = MapNumber(field(5), -1000, 1000, "font size");
        // The whole 32-bit range is allowed because a colour with its top bit set is written as a
        // negative number.
        o.font_color = static_cast<TColor>(MapNumber(field(6), INT32_MIN, INT32_MAX, "colour"));
        o.italic = field(7) == "1";
        o.bold = field(8) == "1";
      } else {
        continue;
      }
      objects.push_back(std::move(o));
    } catch (const EMapFileError& e) {
      throw EMapFileError(where + e.what());
    }
  }
  return objects;
}

}  // namespace planner
