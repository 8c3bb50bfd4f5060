// The filter text and its buffer: the exact bytes written for the texts the
// planner uses, the parse and build errors, and the buffer read back into
// expression trees.
#include "engine/dataset/filtertext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine/expr/filterbuffer.h"
#include "engine/storage/lebytes.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbsession.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "tests/engine/expr/exprtestutil.h"
#include "tests/platform/db/memdataset.h"

using namespace vdb;
using namespace vdb::le;
using dbtest::FieldSpec;
using dbtest::TMemDataSet;

namespace {

// Follows a filter from its text to its result: TExprParser turns the text into a buffer,
// Disassembler reads that buffer strictly to check its layout, ConvertFilterToTokens rebuilds a
// tree from it, and EvaluateExpressionToken runs the tree on a record. The dataset fields here and
// the engine definitions below describe one table twice. A field's place in the list, counted from
// 1, is the number that appears in the expected readings, such as Event_CkF3#13, so both lists
// must keep the same order and new fields belong at the end.
const std::vector<FieldSpec> kFields = {
    {"Name", ftString, 20},     {"Qty", ftInteger},       {"Small", ftSmallint},  {"Paid", ftBoolean},
    {"BYDATE", ftDate},         {"Amount", ftFloat},      {"Price", ftBCD, 2},    {"W", ftWord},
    {"At", ftTime},             {"Stamp", ftDateTime},    {"Notes", ftMemo},      {"Gift3", ftString, 40},
    {"Event_CkF3", ftBoolean},  {"RSVP_CkF3", ftBoolean}, {"Counter", ftInteger}, {"Money", ftCurrency},
    {"Long", ftString, 255},    {"By", ftString, 3},      {"INIT", ftString, 20}, {"RSVP_CkF1", ftBoolean},
    {"GuestRSVP_CkF1", ftBoolean}, {"newaddress", ftBoolean}, {"FirstNMenu", ftInteger},
};

// The engine's view of the same table, for reading buffers back.
const std::vector<TFieldDefinition>& Definitions() {
  // Built once and kept for the whole run, so the pointers that LookupDefinition hands out stay
  // valid.
  static const std::vector<TFieldDefinition> defs = [] {
    struct D {
      const char* name;
      Byte type, size, decimals;
    };
    // Sizes are storage sizes. A string counts its closing zero, so Name with 20 characters takes
    // 21 bytes; Long stays at 255, the most a Byte holds, which leaves room for 254 characters.
    // Flags take 2 bytes.
    const D list[] = {{"Name", fldString, 21, 0},  {"Qty", fldInteger, 4, 0},    {"Small", fldSmallInt, 2, 0},
                      {"Paid", fldBoolean, 2, 0},  {"BYDATE", fldDate, 4, 0},    {"Amount", fldFloat, 8, 0},
                      {"Price", fldBCD, 8, 2},     {"W", fldWord, 2, 0},         {"At", fldTime, 4, 0},
                      {"Stamp", fldTimeStamp, 8, 0}, {"Notes", fldBlob, 10, 0},  {"Gift3", fldString, 41, 0},
                      {"Event_CkF3", fldBoolean, 2, 0}, {"RSVP_CkF3", fldBoolean, 2, 0},
                      {"Counter", fldInteger, 4, 0}, {"Money", fldFloat, 8, 0},  {"Long", fldString, 255, 0},
                      {"By", fldString, 4, 0},      {"INIT", fldString, 21, 0},  {"RSVP_CkF1", fldBoolean, 2, 0},
                      {"GuestRSVP_CkF1", fldBoolean, 2, 0}, {"newaddress", fldBoolean, 2, 0},
                      {"FirstNMenu", fldInteger, 4, 0}};
    std::vector<TFieldDefinition> out;
    Word n = 0;
    for (const D& d : list) {
      TFieldDefinition def;
      // The number is raised before use, so the first field is 1, not 0.
      def.FieldNumber = ++n;
      def.Name = d.name;
      def.FieldType = d.type;
      def.StorageSize = d.size;
      def.StorageDecimals = d.decimals;
      out.push_back(def);
    }
    return out;
  }();
  return defs;
}

// Finds a definition whatever the case of the name, and returns null for an unknown one. ReadBack
// passes it to the conversion as its view of the table.
const TFieldDefinition* LookupDefinition(const std::string& name) {
  for (const TFieldDefinition& d : Definitions())
    if (strcasecmp(d.Name.c_str(), name.c_str()) == 0) return &d;
  return nullptr;
}

struct FilterTextTest : ::testing::Test {
  // The US English settings fix how dates, times and numbers in the texts are read, so that the
  // expected bytes do not depend on the machine.
  FilterTextTest() : settings(UsEnglishFormatSettings()), ds(kFields) { ds.Open(); }

  std::vector<Byte> Buffer(const std::string& text, TFilterOptions options = {}) {
    TExprParser parser(&ds, text, options);
    // Checked for each buffer a test builds: the size the parser reports must be the length of the
    // data it returns.
    EXPECT_EQ(parser.DataSize(), Integer(parser.FilterData().size()));
    return parser.FilterData();
  }

  // The message of the exception the text raises, or "<no error>".
  std::string ErrorOf(const std::string& text, TFilterOptions options = {}) {
    try {
      // Constructing the parser is enough to raise parse and build errors; no buffer needs to be
      // asked for.
      TExprParser parser(&ds, text, options);
    } catch (const Exception& e) {
      return e.Message();
    }
    return "<no error>";
  }

  TFormatSettingsScope settings;
  TMemDataSet ds;
};

std::string Hex(const std::vector<Byte>& bytes) {
  std::string s;
  char b[4];
  for (Byte c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    s += b;
  }
  return s;
}

// A full reading of a buffer in which every byte is accounted for: the
// header must hold what the writer writes, nodes must follow each other in
// the order they are written (a node, then its operands, depth first) and
// the literals must follow each other in the order they are referred to.
// Nodes read as  CLASS OP operands...  with a field as Name#no and a
// constant as type:size:value.
class Disassembler {
 public:
  // Keeps a reference, not a copy, so the buffer must outlive the object. Disassemble does all the
  // reading within one call, which allows a temporary buffer.
  explicit Disassembler(const std::vector<Byte>& b) : b_(b) {}

  // Checks the 10 header bytes, five words: version, total size, node count, start of the nodes
  // and start of the literals. A mismatch returns a short phrase, which then differs from the
  // expected reading in the failing test.
  std::string Read() {
    if (b_.size() < 10) return "short buffer";
    if (GetU16(&b_[0]) != 0) return "version";
    if (GetU16(&b_[2]) != b_.size()) return "total size";
    if (GetU16(&b_[4]) != 0xFFFF) return "node count";
    if (GetU16(&b_[6]) != 10) return "node start";
    literals_ = GetU16(&b_[8]);
    std::string s = Node();
    // Once the tree is read, the nodes visited must fill the space up to the literals exactly. For
    // Event_CkF3 = 'true' that is 12 + 12 + 14 = 38 bytes, and the literals start at 48.
    if (nextNode_ != literals_ - 10) return "node area size";
    // The same for the literals: 11 bytes of name and 2 of value after offset 48 give the total of
    // 61. Unused bytes at the end would show here.
    if (literals_ + nextLiteral_ != b_.size()) return "literal area size";
    return s;
  }

 private:
  // Reads the i-th operand word of a node. Offsets count from the end of the header, and 8 bytes
  // of class and operator come first: operand 0 of the node at 12 lies at byte 10 + 12 + 8 = 30.
  Word Op(Word node, int i) const { return GetU16(&b_[10 + node + 8 + 2 * i]); }

  std::string Literal(Word offset, size_t size) {
    // Each literal must begin where the last one ended, so a name used twice has to be stored
    // twice; sharing one copy would be reported here.
    if (offset != nextLiteral_) return "<literal out of order>";
    nextLiteral_ += Word(size);
    std::string s;
    char buf[4];
    for (size_t i = 0; i < size; ++i) {
      Byte c = b_[literals_ + offset + i];
      // Printable characters appear as themselves and other bytes as a backslash with two hex
      // digits. The backslash is escaped as well, so that the reading stays unambiguous.
      if (c >= 32 && c < 127 && c != '\\') {
        s += char(c);
      } else {
        std::snprintf(buf, sizeof buf, "\\%02X", c);
        s += buf;
      }
    }
    return s;
  }

  std::string Child(Word node, int i) {
    // An operand has to point at the next unread node, which rules out gaps, shared nodes and
    // loops, and so keeps the recursion finite.
    if (Op(node, i) != nextNode_) return "<node out of order>";
    return Node();
  }

  std::string Node() {
    const Word at = nextNode_;
    const Cardinal cls = GetU32(&b_[10 + at]);
    const Cardinal op = GetU32(&b_[10 + at + 4]);
    const std::string opName = exprtest::OperatorName(TFilterOperator(op));
    switch (cls) {
      case fnUNARY:
        // The position moves past this node before its operands are read, because the first
        // operand follows directly. The steps are the node sizes: 8 bytes plus 2 for each operand
        // word.
        nextNode_ += 10;
        return "(" + opName + " " + Child(at, 0) + ")";
      case fnBINARY: {
        nextNode_ += 12;
        // The left operand is read in a statement of its own, because both calls to Child move the
        // position and C++ does not fix the order of calls within one + expression.
        std::string l = Child(at, 0);
        return "(" + opName + " " + l + " " + Child(at, 1) + ")";
      }
      case fnCOMPARE: {
        // Four operand words: the case flag, the partial length, the field and the value. Only the
        // last two are node offsets.
        nextNode_ += 16;
        std::string head = "(COMPARE-" + opName + " ci=" + std::to_string(Op(at, 0)) +
                           " partial=" + std::to_string(Op(at, 1)) + " ";
        std::string f = Child(at, 2);
        return head + f + " " + Child(at, 3) + ")";
      }
      case fnFIELD: {
        nextNode_ += 12;
        if (op != foFIELD) return "<field operator>";
        // The name has no stored length, so it is measured up to its closing zero, and the zero is
        // counted as part of the literal.
        std::string name = Literal(Op(at, 1), std::strlen(reinterpret_cast<const char*>(&b_[literals_ + Op(at, 1)])) + 1);
        // The closing zero was rendered as the three characters \00, which are cut off again here.
        return name.substr(0, name.size() - 3) + "#" + std::to_string(Op(at, 0));
      }
      case fnCONST: {
        nextNode_ += 14;
        if (op != foCONST) return "<const operator>";
        // Operands are the type, the size in bytes and the literal's offset, so 6:4:\05\00\00\00
        // is a four-byte integer 5, lowest byte first.
        return std::to_string(Op(at, 0)) + ":" + std::to_string(Op(at, 1)) + ":" + Literal(Op(at, 2), Op(at, 1));
      }
      default:
        return "<class " + std::to_string(cls) + ">";
    }
  }

  const std::vector<Byte>& b_;
  Word literals_ = 0;
  // Counted from the start of the node area, as the operands are, and not from the start of the
  // buffer.
  Word nextNode_ = 0;
  Word nextLiteral_ = 0;
};

std::string Disassemble(const std::vector<Byte>& b) { return Disassembler(b).Read(); }

// ---- exact bytes --------------------------------------------------------------

TEST_F(FilterTextTest, BooleanFieldComparedWithQuotedTrueWritesTheseBytes) {
  // Header; node 0: BINARY EQ, operands 12 and 24; node 12: FIELD #13 name at
  // literal 0; node 24: CONST boolean, size 2, value at literal 11;
  // literals: "Event_CkF3\0" and FF FF.
  EXPECT_EQ(Hex(Buffer("Event_CkF3 = 'true'")),
            "0000" "3D00" "FFFF" "0A00" "3000"
            "02000000" "03000000" "0C00" "1800"
            "04000000" "0D000000" "0D00" "0000"
            "05000000" "0E000000" "0400" "0200" "0B00"
            "4576656E745F436B463300"
            "FFFF");
}

// ---- the texts the planner uses, read byte for byte ----------------------------

struct BufferCase {
  const char* text;
  // The expected reading in the notation of Disassembler, not raw bytes.
  const char* buffer;
};

// Worked values: 1/31/2024 is day 738916 counted from 1/1/0001 as day 1, in hex 0B4664, so its
// bytes are 64 46 0B 00 and print as dF\0B\00. 1:30 PM is 48600000 milliseconds after midnight, C0
// 93 E5 02. A timestamp is a double of milliseconds in which 1/1/0001 already counts as one day,
// 86400000. Field names take the spelling of the table, whatever case the text uses.
const BufferCase kPlannerTexts[] = {
    {"Event_CkF3 = 'true'", "(EQ Event_CkF3#13 4:2:\\FF\\FF)"},
    {"RSVP_CkF3 <> 'false'", "(NE RSVP_CkF3#14 4:2:\\00\\00)"},
    {"event_ckf3 = 'TRUE'", "(EQ Event_CkF3#13 4:2:\\FF\\FF)"},
    {"(Event_CkF3 = 'true' and RSVP_CkF3 = 'false')",
     "(AND (EQ Event_CkF3#13 4:2:\\FF\\FF) (EQ RSVP_CkF3#14 4:2:\\00\\00))"},
    {"Gift3 <> '' and RSVP_CkF3 = 'true'", "(AND (NE Gift3#12 1:1:\\00) (EQ RSVP_CkF3#14 4:2:\\FF\\FF))"},
    {"Name = 'Smith' or Name = 'Jones'", "(OR (EQ Name#1 1:6:Smith\\00) (EQ Name#1 1:6:Jones\\00))"},
    {"(Event_CkF3 = 'true' and RSVP_CkF3 = 'true') and (Counter = '12')",
     "(AND (AND (EQ Event_CkF3#13 4:2:\\FF\\FF) (EQ RSVP_CkF3#14 4:2:\\FF\\FF)) (EQ Counter#15 6:4:\\0C\\00\\00\\00))"},
    {"BYDATE >= '1/31/2024' and BYDATE <= '2/2/2024'",
     "(AND (GE BYDATE#5 2:4:dF\\0B\\00) (LE BYDATE#5 2:4:fF\\0B\\00))"},
    {"Name = 'O''Hara'", "(EQ Name#1 1:7:O'Hara\\00)"},
    // The to-do list's show-only filter, the seating's RSVP filter, the
    // guest page's address and menu filters; field names in any case.
    {"By = 'No' and INIT = 'Ann' and (BYDATE >= '1/31/2024' and BYDATE <= '2/2/2024')",
     "(AND (AND (EQ By#18 1:3:No\\00) (EQ INIT#19 1:4:Ann\\00)) (AND (GE BYDATE#5 2:4:dF\\0B\\00) (LE BYDATE#5 "
     "2:4:fF\\0B\\00)))"},
    {"RSVP_CKF1 = 'true' or GuestRSVP_CkF1 = 'true'",
     "(OR (EQ RSVP_CkF1#20 4:2:\\FF\\FF) (EQ GuestRSVP_CkF1#21 4:2:\\FF\\FF))"},
    {"RSVP_CKF1 <> 'false'", "(NE RSVP_CkF1#20 4:2:\\00\\00)"},
    {"newaddress = 'true'", "(EQ newaddress#22 4:2:\\FF\\FF)"},
    {"FirstNMenu = '1'", "(EQ FirstNMenu#23 6:4:\\01\\00\\00\\00)"},
    {"not (By = 'Yes' or Paid)", "(NOT (OR (EQ By#18 1:4:Yes\\00) (EQ Paid#4 4:2:\\FF\\FF)))"},
    {"[Gift3] <> ''", "(NE Gift3#12 1:1:\\00)"},
    // Booleans named alone or with the True and False words.
    {"Paid", "(EQ Paid#4 4:2:\\FF\\FF)"},
    {"not Paid", "(NOT (EQ Paid#4 4:2:\\FF\\FF))"},
    {"Paid = True", "(EQ Paid#4 4:2:\\FF\\FF)"},
    {"Paid <> false", "(NE Paid#4 4:2:\\00\\00)"},
    // Both orders of a comparison write the same node.
    {"Qty > 5", "(GT Qty#2 6:4:\\05\\00\\00\\00)"},
    {"5 < Qty", "(GT Qty#2 6:4:\\05\\00\\00\\00)"},
    {"5 >= Qty", "(LE Qty#2 6:4:\\05\\00\\00\\00)"},
    {"Qty = -7", "(EQ Qty#2 6:4:\\F9\\FF\\FF\\FF)"},
    {"Name = Gift3", "(EQ Name#1 Gift3#12)"},
    // NULL.
    {"Name = NULL", "(ISBLANK Name#1)"},
    {"NULL <> Qty", "(NOTBLANK Qty#2)"},
    // Partial comparisons: only a trailing '*' after at least one character.
    {"Name = 'Sm*'", "(COMPARE-EQ ci=0 partial=2 Name#1 1:3:Sm\\00)"},
    {"Name <> 'Sm*'", "(COMPARE-NE ci=0 partial=2 Name#1 1:3:Sm\\00)"},
    {"Name = '*'", "(EQ Name#1 1:2:*\\00)"},
    {"Name > 'Sm*'", "(GT Name#1 1:4:Sm*\\00)"},
    // Grouping: OR below AND below NOT, all to the left.
    {"Qty = 1 or Small = 2 and W = 3",
     "(OR (EQ Qty#2 6:4:\\01\\00\\00\\00) (AND (EQ Small#3 5:2:\\02\\00) (EQ W#8 12:2:\\03\\00)))"},
    {"not Qty = 1 and Small = 2", "(AND (NOT (EQ Qty#2 6:4:\\01\\00\\00\\00)) (EQ Small#3 5:2:\\02\\00))"},
    {"Qty = 1 or Qty = 2 or Qty = 3",
     "(OR (OR (EQ Qty#2 6:4:\\01\\00\\00\\00) (EQ Qty#2 6:4:\\02\\00\\00\\00)) (EQ Qty#2 6:4:\\03\\00\\00\\00))"},
    // The other field types.
    {"Small = -5", "(EQ Small#3 5:2:\\FB\\FF)"},
    {"W = '65535'", "(EQ W#8 12:2:\\FF\\FF)"},
    {"Amount = 2.5", "(EQ Amount#6 7:8:\\00\\00\\00\\00\\00\\00\\04@)"},
    {"Money < '2.5'", "(LT Money#16 7:8:\\00\\00\\00\\00\\00\\00\\04@)"},
    {"Price = '12.34'", "(EQ Price#7 8:8:60\\00\\00\\00\\00\\00\\00)"},
    {"At = '1:30:00 PM'", "(EQ At#9 10:4:\\C0\\93\\E5\\02)"},
    {"Stamp = '1/1/0001 12:00:00 AM'", "(EQ Stamp#10 11:8:\\00\\00\\00\\00p\\99\\94A)"},
    {"Stamp > '1/2/0001'", "(GT Stamp#10 11:8:\\00\\00\\00\\00p\\99\\A4A)"},
};

TEST_F(FilterTextTest, PlannerTextsWriteTheirExactBuffers) {
  for (const BufferCase& c : kPlannerTexts) EXPECT_EQ(Disassemble(Buffer(c.text)), c.buffer) << c.text;
}

TEST_F(FilterTextTest, FilterOptionsShapeOnlyEqualityOnStrings) {
  const TFilterOptions ci{TFilterOption::foCaseInsensitive};
  const TFilterOptions exact{TFilterOption::foNoPartialCompare};
  // Without partial comparison the star is an ordinary character, so the constant has 3 characters
  // and a zero, 4 bytes.
  EXPECT_EQ(Disassemble(Buffer("Name = 'Sm*'", exact)), "(EQ Name#1 1:4:Sm*\\00)");
  EXPECT_EQ(Disassemble(Buffer("Name = 'smith'", ci)), "(COMPARE-EQ ci=1 partial=0 Name#1 1:6:smith\\00)");
  // Both features share one COMPARE node. The partial length 2 counts "sm" without the star, while
  // the constant's size of 3 includes the closing zero.
  EXPECT_EQ(Disassemble(Buffer("Name = 'sm*'", ci)), "(COMPARE-EQ ci=1 partial=2 Name#1 1:3:sm\\00)");
  // Ordering comparisons stay exact and case-sensitive under the options.
  EXPECT_EQ(Disassemble(Buffer("Name > 'm'", ci)), "(GT Name#1 1:2:m\\00)");
  // The empty string is an exact comparison whatever the options say.
  EXPECT_EQ(Disassemble(Buffer("Name = ''", ci)), "(EQ Name#1 1:1:\\00)");
}

TEST_F(FilterTextTest, DatesFollowTheShortDateFormatInForce) {
  TFormatSettings german = UsEnglishFormatSettings();
  german.DateSeparator = '.';
  german.ShortDateFormat = "dd.MM.yyyy";
  // Placed over the fixture's US settings for this test only.
  TFormatSettingsScope scope(german);
  // The same day as 1/31/2024 in the table above, so it must give the same bytes: the format
  // affects the reading, not what is stored.
  EXPECT_EQ(Disassemble(Buffer("BYDATE = '31.01.2024'")), "(EQ BYDATE#5 2:4:dF\\0B\\00)");
  // Only the start of the message is compared, the quoted text and "is", so the rest of the
  // wording is left open.
  EXPECT_EQ(ErrorOf("BYDATE = '1/31/2024'").substr(0, 14), "'1/31/2024' is");
}

TEST_F(FilterTextTest, LocateConditionsBuiltInCodeWriteTheSameNodes) {
  TFilterExpr expr(&ds, {});
  TExprNode* left = expr.NewCompareNode(ds.FieldByName("Qty"), foEQ, Variant(Integer(12)));
  TExprNode* right = expr.NewCompareNode(ds.FieldByName("Name"), foEQ, Variant("Sm"));
  // Built in code, a partial comparison comes from this flag and not from a star in the value; the
  // length 2 is that of "Sm".
  right->Partial = true;
  TExprNode* root = expr.NewNode(enOperator, foAND, Variant(), left, right);
  EXPECT_EQ(Disassemble(expr.GetFilterData(root)),
            "(AND (EQ Qty#2 6:4:\\0C\\00\\00\\00) (COMPARE-EQ ci=0 partial=2 Name#1 1:3:Sm\\00))");
  TExprNode* when = expr.NewCompareNode(ds.FieldByName("BYDATE"), foEQ, Variant::FromDate(EncodeDate(2024, 1, 31)));
  EXPECT_EQ(Disassemble(expr.GetFilterData(when)), "(EQ BYDATE#5 2:4:dF\\0B\\00)");
}

TEST_F(FilterTextTest, LongStringConstantsAreCutTo254Characters) {
  const std::string text(255, 'x');
  std::vector<Byte> b = Buffer("Long = '" + text + "'");
  // The size 255 is 254 characters and the closing zero.
  EXPECT_EQ(Disassemble(b), "(EQ Long#17 1:255:" + std::string(254, 'x') + "\\00)");
  // The star lies beyond the cut, so it is neither stored nor taken as a partial comparison, and
  // the node is a plain EQ.
  b = Buffer("Long = '" + std::string(300, 'y') + "*'");
  EXPECT_EQ(Disassemble(b), "(EQ Long#17 1:255:" + std::string(254, 'y') + "\\00)");
  // The cut applies to the case-insensitive node as well.
  b = Buffer("Long = '" + std::string(260, 'z') + "'", {TFilterOption::foCaseInsensitive});
  EXPECT_EQ(Disassemble(b), "(COMPARE-EQ ci=1 partial=0 Long#17 1:255:" + std::string(254, 'z') + "\\00)");
}

// ---- errors ---------------------------------------------------------------------

struct ErrorCase {
  const char* text;
  const char* message;
};

// The message names the token at which parsing stopped, or says "nothing found" at the end of the
// text. The range cases sit just outside the types: a smallint ends at -32768 and a word at 65535.
// A lone field or an operand of "not" has to be Boolean, and a lone constant is no condition at
// all.
const ErrorCase kErrors[] = {
    {"Name = 'Smith", "Unterminated string constant"},
    {"Name = 'it''s", "Unterminated string constant"},
    {"[Name = 'Smith'", "Unterminated field name"},
    {"Name = 'Smith' ; Qty = 1", "Invalid filter expression character: ';'"},
    {"Name == 'x'", "Expression expected but '='"},
    {"(Name = 'Smith'", "')' expected but nothing found"},
    {"(Name = 'Smith' 'Jones')", "')' expected but 'Jones'"},
    {"Name = ", "Expression expected but nothing found"},
    {"Name = )", "Expression expected but ')'"},
    {"", "Expression expected but nothing found"},
    {"Name = 'Smith' Qty", "Filter expression incorrectly terminated"},
    {"Name = 'Smith')", "Filter expression incorrectly terminated"},
    {"Notes = 'x'", "Field 'Notes' cannot be used in a filter expression"},
    {"Qty > NULL", "NULL only allowed with '=' and '<>'"},
    {"NULL <= Qty", "NULL only allowed with '=' and '<>'"},
    {"Small = 40000", "Constant out of range"},
    {"Small = -32769", "Constant out of range"},
    {"W = -1", "Constant out of range"},
    {"W = '65536'", "Constant out of range"},
    {"Name", "Field 'Name' is not of type Boolean"},
    {"not Qty", "Field 'Qty' is not of type Boolean"},
    {"'Smith'", "Incorrectly formed filter expression"},
    {"True", "Incorrectly formed filter expression"},
    {"Paid and 12", "Incorrectly formed filter expression"},
    {"Qty = (Small = 1)", "Incorrectly formed filter expression"},
    {"Nobody = 'x'", "Field 'Nobody' not found"},
};

TEST_F(FilterTextTest, EveryBadTextRaisesItsMessage) {
  for (const ErrorCase& c : kErrors) EXPECT_EQ(ErrorOf(c.text), c.message) << c.text;
}

TEST(FilterText, CalculatedAndLookupFieldsCannotBeFiltered) {
  TMemDataSet ds;
  auto* qty = new TIntegerField(&ds);
  qty->SetFieldName("Qty");
  qty->SetDataSet(&ds);
  auto* doubled = new TIntegerField(&ds);
  doubled->SetFieldName("Doubled");
  // Marks the field as calculated, the kind that must be refused on either side of a comparison;
  // the three texts below cover both sides.
  doubled->SetFieldKind(fkCalculated);
  doubled->SetDataSet(&ds);
  auto* internal = new TIntegerField(&ds);
  internal->SetFieldName("Internal");
  // The internally calculated kind differs from fkCalculated here: a filter may use it.
  internal->SetFieldKind(fkInternalCalc);
  internal->SetDataSet(&ds);
  for (const char* text : {"Doubled = 2", "Qty = Doubled", "Doubled > Qty"}) {
    try {
      TExprParser parser(&ds, text, {});
      // Reached only if the parser accepted the text.
      ADD_FAILURE() << text;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), "Field 'Doubled' cannot be used in a filter expression") << text;
    }
  }
  TExprParser parser(&ds, "Internal = 2", {});
  // The comparison stops after the 12 characters "(EQ Internal", leaving the field number and
  // constant unchecked.
  EXPECT_EQ(Disassemble(parser.FilterData()).substr(0, 12), "(EQ Internal");
}

// ---- reading the buffer back --------------------------------------------------

// The engine error code `action` raises, or 0.
int EngineCodeOf(const std::function<void()>& action) {
  // Remembers whether this call has to start the engine, so that it shuts down only what it
  // started and leaves one that was already running alone.
  const bool started = !IsVDBInitialized();
  if (started) InitializeVDB();
  int code = 0;
  try {
    action();
  } catch (const EVDBEngineError& e) {
    // Takes the first entry of the exception's error list; 0 therefore means that no engine error
    // was raised.
    code = e.Errors(0).ErrorCode();
  }
  if (started) ExitVDB();
  return code;
}

// Callers pass temporary buffers and use the tree afterwards, so the tree must not point into the
// bytes it was read from.
TokenPtr ReadBack(const std::vector<Byte>& b) { return ConvertFilterToTokens(b.data(), b.size(), LookupDefinition); }

TEST_F(FilterTextTest, ReadingBackGivesTheTreeWithTheTablesFieldDefinitions) {
  TokenPtr t = ReadBack(Buffer("qty > 5 and (Name = 'Sm*' or not Paid)", {TFilterOption::foCaseInsensitive}));
  EXPECT_EQ(exprtest::Render(t.get()), "(AND (GT Qty 5) (OR (EQ Name 'Sm') (NOT (EQ Paid TRUE))))");
  // The root is the AND: its left side is the GT node, whose own left side is the field. The text
  // says qty, and the name comes back as the table spells it.
  const TFilterToken* qty = t->Left->Left;
  EXPECT_EQ(qty->FieldName, "Qty");
  EXPECT_EQ(qty->FieldNumber, 2);
  EXPECT_EQ(qty->DataType, fldInteger);
  EXPECT_EQ(qty->Size, 4);
  const TFilterToken* compare = t->Right->Left;
  EXPECT_EQ(compare->NodeClass, fnCOMPARE);
  EXPECT_TRUE(compare->CaseInsensitive);
  EXPECT_EQ(compare->PartialLength, 2);
  // The field's size is its storage size in the definitions, 21, while the constant's is the 3
  // bytes written for "Sm" and its zero.
  EXPECT_EQ(compare->Left->Size, 21);
  EXPECT_EQ(compare->Right->Size, 3);
  // The price's definition supplies its storage decimals.
  TokenPtr price = ReadBack(Buffer("Price = '1.5'"));
  EXPECT_EQ(price->Left->Decimals, 2);
  EXPECT_EQ(price->Right->DataType, fldBCD);
}

TEST_F(FilterTextTest, EmptyStringReadsBackAsNullAndLongOnesKeep254Characters) {
  TokenPtr empty = ReadBack(Buffer("Gift3 <> ''"));
  EXPECT_EQ(empty->Right->DataType, fldString);
  // The buffer holds an empty string as a single zero byte, and reading turns that into NULL. The
  // evaluation cases with Gift3 below depend on it.
  EXPECT_TRUE(empty->Right->IsNull);
  TokenPtr full = ReadBack(Buffer("Long = '" + std::string(255, 'q') + "'"));
  EXPECT_FALSE(full->Right->IsNull);
  EXPECT_EQ(full->Right->AsString(), std::string(254, 'q'));
}

TEST_F(FilterTextTest, ReadingTakesTheNumberFromTheTableNotFromTheBuffer) {
  std::vector<Byte> b = Buffer("Counter = 1");
  // Field operand [0] of the field node (node offset 12) set to nonsense.
  PutU16(&b[10 + 12 + 8], 999);
  // Counter is looked up by its name, which gives 15 in spite of the 999 in the buffer.
  EXPECT_EQ(ReadBack(b)->Left->FieldNumber, 15);
}

TEST_F(FilterTextTest, DamagedBuffersAndUnknownFieldsAreRefused) {
  const std::vector<Byte> good = Buffer("Name = 'Smith' and Qty = 1");
  // Loses its last three bytes while the header still gives the old total size.
  std::vector<Byte> truncated(good.begin(), good.end() - 3);
  EXPECT_EQ(EngineCodeOf([&] { ReadBack(truncated); }), erInvalidFilter);
  std::vector<Byte> cyclic = good;
  // Node 0 is the AND and node 12 the EQ on its left, so operand 0 of node 12 now names node 12
  // itself. Following it would never end.
  PutU16(&cyclic[10 + 12 + 8], 12);  // the left comparison's field points back at itself
  EXPECT_EQ(EngineCodeOf([&] { ReadBack(cyclic); }), erInvalidFilter);
  // Six bytes are less than the 10 of a header.
  std::vector<Byte> header(good.begin(), good.begin() + 6);
  EXPECT_EQ(EngineCodeOf([&] { ReadBack(header); }), erInvalidFilter);
  // An operand offset of 0 (none) where a node needs its operand: the NOT's
  // operand, either side of the AND, the compare node's field or value.
  struct Missing {
    const char* text;
    TFilterOptions options;
    // The node's offset in the node area and the index of the operand word to clear. All the cases
    // damage the root, at offset 0.
    int node;
    int operand;
  } missing[] = {{"not Paid", {}, 0, 0},
                 {"Name = 'Smith' and Qty = 1", {}, 0, 0},
                 {"Name = 'Smith' and Qty = 1", {}, 0, 1},
                 {"Name = 'Sm*'", {}, 0, 2},
                 {"Name = 'smith'", {TFilterOption::foCaseInsensitive}, 0, 3}};
  for (const Missing& m : missing) {
    std::vector<Byte> b = Buffer(m.text, m.options);
    // Offset 0 can stand for "none" because the root lies there and is nobody's operand. For the
    // value of the compare node this writes at byte 10 + 0 + 8 + 2 * 3 = 24.
    PutU16(&b[size_t(10 + m.node + 8 + 2 * m.operand)], 0);
    EXPECT_EQ(EngineCodeOf([&] { ReadBack(b); }), erInvalidFilter) << m.text << " operand " << m.operand;
  }
  // The buffer is intact here, but the lookup knows no field, which has to give a different code
  // from a damaged buffer.
  EXPECT_EQ(EngineCodeOf([&] {
              ConvertFilterToTokens(good.data(), good.size(), [](const std::string&) { return nullptr; });
            }),
            erInvalidField);
}

// Evaluates a read-back filter against one record given as field values.
bool Passes(const TFilterToken* tree, const std::map<Word, TFilterToken>& row) {
  TFilterToken result;
  // The evaluator asks the callback for each field value it needs, and the callback answers from
  // the map by the field number that reading back put into the token.
  EvaluateExpressionToken(
      tree, nullptr, nullptr,
      [&](void*, const Byte*, TFilterToken* v) {
        auto it = row.find(v->FieldNumber);
        // A field missing from the row counts as NULL, with its value cleared so that no old bytes
        // remain in the token.
        if (it == row.end()) {
          v->IsNull = true;
          std::memset(v->Value, 0, sizeof v->Value);
        } else {
          v->IsNull = it->second.IsNull;
          std::memcpy(v->Value, it->second.Value, sizeof v->Value);
        }
        return true;
      },
      &result, 0, 0);
  // The result is a flag stored as a word, and any value other than 0 means that the record
  // passes.
  return result.AsWord() != 0;
}

TEST_F(FilterTextTest, ReadBackFiltersSelectWhatTheTextSays) {
  TFilterToken name, paid, qty;
  name.PutString("Smithers");
  // The stored true is 1, while the constant in the buffer is FF FF. "Paid" passes only if the two
  // compare as truth values and not as numbers.
  paid.Put<Word>(1);  // a stored true
  qty.Put<Integer>(7);
  // The keys are the places in kFields. Gift3, number 12, is left out and so is NULL, which is why
  // both "Gift3 = NULL" and "Gift3 = ''" pass.
  const std::map<Word, TFilterToken> row{{1, name}, {4, paid}, {2, qty}};
  struct {
    const char* text;
    TFilterOptions options;
    bool passes;
  } cases[] = {
      {"Name = 'Smith*'", {}, true},
      {"Name = 'smith*'", {}, false},
      {"Name = 'smith*'", {TFilterOption::foCaseInsensitive}, true},
      {"Name = 'Smith*'", {TFilterOption::foNoPartialCompare}, false},
      {"Paid", {}, true},
      {"Paid = 'false'", {}, false},
      {"not Paid", {}, false},
      {"Qty > 5 and Qty <= '7'", {}, true},
      {"Gift3 = NULL", {}, true},
      {"Gift3 = ''", {}, true},
      {"Gift3 <> '' or Qty = 6", {}, false},
  };
  for (const auto& c : cases) {
    // The tree is built through the buffer each time, so a case covers parsing, writing, reading
    // back and evaluation together.
    TokenPtr t = ReadBack(Buffer(c.text, c.options));
    EXPECT_EQ(Passes(t.get(), row), c.passes) << c.text;
  }
}


}  // namespace
