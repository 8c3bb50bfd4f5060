// The seating plan's text file, "Seating.dat" in the data directory: the two
// trees of tables and seated guests, two option boxes of the seating page and
// the trees' font. The print centre's place cards read the same file.
//
// Layout (Windows-1252 text, every line ended by CR LF, the last one too):
//   1  "1"/"0"  Use Icons checked
//   2  "1"/"0"  w/Only RSVP checked
//   3  font name of the trees
//   4  font size in points
//   5  "1"/"0"  bold
//   6  "1"/"0"  italic
//   7  number of node lines of both trees
//   8  SeatingFileCounter, carried through unchanged
// then one line per node of the left tree, a line "---", one line per node of
// the right tree. A node line is "level state image caption": level 0 for a
// table, 1 for a guest seated at the table above it; the caption runs to the
// end of the line, blanks included, and may be empty (the line then ends with
// the third blank).
//
// Reading is strict where a file could be mistaken for a plan: a file that
// is short of its header, whose numbers are not numbers, whose node count
// disagrees with line 7, that lacks or repeats the separator, holds levels
// other than 0 and 1, or ends inside a line, is refused as a whole, so a
// damaged or partial file never replaces what the page shows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace planner {

VELMORA_DECLARE_EXCEPTION(ESeatingFileError, Exception);

struct TSeatNode {
  int level = 0;   // 0 a table, 1 a guest
  int state = -1;  // state icon, -1 when the node never had one
  int image = 0;   // image icon
  std::string text;
  bool operator==(const TSeatNode&) const = default;
};

struct TSeatingPlan {
  bool use_icons = true;
  bool only_rsvp = true;
  std::string font_name = "MS Sans Serif";
  int font_size = 8;
  bool bold = false;
  bool italic = false;
  int counter = 0;
  // The left tree (0) and the right tree (1), nodes in display order.
  std::vector<TSeatNode> trees[2];
  bool operator==(const TSeatingPlan& o) const {
    return use_icons == o.use_icons && only_rsvp == o.only_rsvp && font_name == o.font_name &&
           font_size == o.font_size && bold == o.bold && italic == o.italic && counter == o.counter &&
           trees[0] == o.trees[0] && trees[1] == o.trees[1];
  }
};

// The plan's file name in the data directory.
inline constexpr const char* kSeatingFileName = "Seating.dat";

// Captions longer than this are cut on reading.
constexpr size_t kSeatCaptionLimit = 256;
// The caption of the table that takes guests found before any table.
extern const char* const kEmptyTableCaption;

// A decimal integer with an optional sign and nothing else around it.
bool ParseSeatNumber(std::string_view s, int& value);

// The file's bytes for a plan. A node deeper than a guest is written as a
// guest of its table, the only depth the file knows.
std::string EncodeSeatingFile(const TSeatingPlan& plan);

// The plan a file's bytes hold; raises ESeatingFileError saying what is
// wrong (and on which line) for anything but a whole, well-formed file. The
// bytes are Windows-1252 as written, also where they happen to form UTF-8;
// only a file beginning with a UTF-8 byte order mark (saved so by an editor)
// is taken as UTF-8. A guest
// line before the first table of its tree is seated at a table captioned
// kEmptyTableCaption put at the top of that tree.
TSeatingPlan DecodeSeatingFile(const std::string& bytes);

// Reads the file whole (EFOpenError when it cannot be read).
std::string ReadSeatingBytes(const std::string& path);

// Replaces the file whole (os::ReplaceFile): the name always leads to one
// whole save, also when two planners save at once. Raises EFCreateError with
// the reason when any step fails; the old file is then left as it was.
void WriteSeatingFile(const std::string& path, const TSeatingPlan& plan);

}  // namespace planner
