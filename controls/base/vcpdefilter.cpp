/*
 * Turns a filter written as text into the engine's expression buffer and puts it, or a record
 * callback, on a dataset's cursor. A recursive-descent parser runs from Logical down to Primary,
 * eating the input from the front and leaving finished subtrees on a node stack; Writer then lays
 * the one remaining tree out as node slots and a literal pool. The table to check against and the
 * finished buffer are file-wide state, so one parse must be installed before the next begins. The
 * installers keep to that order: set the table, parse, add the filter, free the buffer, activate,
 * refresh.
 */
#include "controls/base/vcpdefilter.h"

#include <cmath>
#include <cstring>

#include "gui/dialogs.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"

std::string TStackStr::pop() {
  if (items_.empty()) return {};
  std::string s = items_.back();
  items_.pop_back();
  return s;
}

void* TStackPtr::pop() {
  if (items_.empty()) return nullptr;
  void* p = items_.back();
  items_.pop_back();
  return p;
}

namespace {

// Bytes per node slot. The constant node is the one that fills it: two 32-bit and three 16-bit
// numbers.
constexpr int kNodeSize = 14;
constexpr int kPoolSize = 1000;

// The parser's state: one parse at a time.
struct Parser {
  // The text not yet consumed. NextToken strips its leading blanks and Accept cuts tokens off its
  // front, so an empty input means all was read.
  std::string input;
  TStackStr symbols;
  TStackPtr nodes;
  bool logical_mode = false;
  // Holds nodes already popped from the stack as well, which is what lets a parse that fails
  // halfway release them.
  std::vector<TNode*> owned;  // every node made, freed on failure
};

TTable* g_table = nullptr;
// Filled by Writer. It stays allocated after ParseFilterText returns, because the caller gets a
// bare pointer into it.
std::vector<unsigned char> g_buffer;

bool InSetA(unsigned char c) {
  return std::strchr("!#$*+-/@_`", c) != nullptr || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 146 && c != 0);
}
bool InSetB(unsigned char c) { return InSetA(c) || c == ' ' || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number rule: an optional "-", digits, and decimals after the
// separator; "" when the input does not start with one.
std::string NumberAt(const std::string& s) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (i >= s.size() || !IsDigit(s[i])) return {};
  while (i < s.size() && IsDigit(s[i])) ++i;
  char sep = FormatSettings().DecimalSeparator;
  if (i < s.size() && s[i] == sep) {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  return s.substr(0, i);
}

// Returns the next token without consuming it; only blanks before it are removed. The order of the
// tests matters: AND and OR are also words by InSetA, so they are tried before words and only in
// logical mode. A word may contain blanks and digits, so New York is one token; its trailing
// blanks are cut off at the end. An empty result means the end of the input, an unclosed quote or
// a character that starts no token.
std::string NextToken(Parser& p) {
  size_t start = 0;
  while (start < p.input.size() && (p.input[start] == ' ' || p.input[start] == '\t')) ++start;
  p.input.erase(0, start);
  const std::string& s = p.input;
  std::string token;
  if (s.empty()) return token;
  auto c = static_cast<unsigned char>(s[0]);
  auto is_cmp = [](char ch) { return ch == '<' || ch == '=' || ch == '>'; };
  if (c == '(' || c == ')') {
    token = s.substr(0, 1);
  } else if (is_cmp(s[0])) {
    // Two comparison characters in a row are taken as one token whatever they are; Relation
    // accepts just the six real operators, so a pair such as => ends up refused as leftover text.
    token = s.size() > 1 && is_cmp(s[1]) ? s.substr(0, 2) : s.substr(0, 1);
  } else if (p.logical_mode && UpperCase(s.substr(0, 3)) == "AND") {
    token = s.substr(0, 3);
  } else if (p.logical_mode && UpperCase(s.substr(0, 2)) == "OR") {
    token = s.substr(0, 2);
  } else if (c == '-' && s.size() > 1 && IsDigit(s[1])) {
    // A negative number is a number, decimals and all, not a word that
    // stops at the separator.
    token = NumberAt(s);
  } else if (InSetA(c)) {
    size_t i = 1;
    while (i < s.size() && InSetB(static_cast<unsigned char>(s[i]))) ++i;
    token = s.substr(0, i);
  } else if (!(token = NumberAt(s)).empty()) {
  } else if (c == '"') {
    size_t end = s.find('"', 1);
    if (end != std::string::npos) token = s.substr(0, end + 1);
  }
  while (!token.empty() && token.back() == ' ') token.pop_back();
  return token;
}

// Logical mode is on for this one token only. Elsewhere a value such as Oregon must be read as a
// word and not as OR followed by egon.
std::string Peek(Parser& p, bool logical) {
  p.logical_mode = logical;
  std::string t = NextToken(p);
  p.logical_mode = false;
  return t;
}

// Consumes a token that Peek has just returned; the comparison at position 0 relies on Peek having
// removed the blanks. An empty token fails, which is how a missing operand or a premature end
// stops the parse.
bool Accept(Parser& p, const std::string& token) {
  if (token.empty() || p.input.compare(0, token.size(), token) != 0) return false;
  p.input.erase(0, token.size());
  p.symbols.push(token);
  return true;
}

// Replaces the top n grammar symbols by one. For Qty = 5 the stack goes from Qty through P, T and
// E to R, then R = E shrinks back to R and finally to L.
bool Reduce(Parser& p, int n, const char* symbol) {
  for (int i = 0; i < n; ++i) {
    if (p.symbols.count() == 0) return false;
    p.symbols.pop();
  }
  p.symbols.push(symbol);
  return true;
}

// These are the parser's own codes, kept in DataType; Writer::Constant maps them to the engine's
// types, so an ftInteger field gives 7 here and engine type 6 in the buffer. A code added here
// needs a case there.
unsigned char TypeCode(TFieldType t) {
  switch (t) {
    case ftString:
      return 1;
    case ftFloat:
    case ftCurrency:
      return 2;
    case ftDateTime:
      return 3;
    case ftDate:
      return 4;
    case ftTime:
      return 5;
    case ftBoolean:
      return 6;
    case ftInteger:
    case ftAutoInc:
      return 7;
    case ftBCD:
      return 8;
    case ftSmallint:
    case ftWord:
      return 9;
    default:
      return 0;
  }
}

// Pushes an operand, or joins the top two nodes under an operator. An operand on the left of an
// operator must name a field of the table, and that field's type is what turns the right operand
// into a constant: with an integer field Qty, Qty = 5 gives the 5 type 7 and leaves Qty at 0, the
// mark of a field.
bool MakeNode(Parser& p, unsigned char kind, const std::string& text) {
  if (kind == TNode::nkOperand) {
    auto* node = new TNode(kind, text, nullptr, nullptr);
    p.owned.push_back(node);
    p.nodes.push(node);
    return true;
  }
  if (p.nodes.count() < 2) return false;
  // The right operand was pushed last, so it comes off first. Swapping the two pops would swap the
  // sides of the comparison.
  auto* right = static_cast<TNode*>(p.nodes.pop());
  auto* left = static_cast<TNode*>(p.nodes.pop());
  if (left->Kind == TNode::nkOperand) {
    TField* field = nullptr;
    for (int i = 0; g_table != nullptr && i < g_table->FieldCount(); ++i)
      if (SameText(g_table->Fields()[i]->FieldName(), left->Text)) field = g_table->Fields()[i];
    if (field == nullptr) {
      MessageDlg(left->Text + "\r" + "Field not found in Table. ", mtWarning, {mbOK});
      // Both nodes are off the stack by now, but they are still in owned, so ParseFilterText frees
      // them.
      return false;
    }
    right->DataType = TypeCode(field->DataType());
    if (field->DataType() == ftBCD) right->Scale = field->Size();
  }
  auto* node = new TNode(kind, text, left, right);
  p.owned.push_back(node);
  p.nodes.push(node);
  return true;
}

bool Logical(Parser& p);

// An operand, or a whole logical expression in parentheses. The parentheses make no node: the
// inner expression has already left its own on the stack.
bool Primary(Parser& p) {
  std::string t = Peek(p, false);
  if (t == "(") {
    Accept(p, "(");
    if (!Logical(p)) return false;
    Peek(p, false);
    if (!Accept(p, ")")) return false;
    return Reduce(p, 3, "P");
  }
  if (!Accept(p, t)) return false;
  return Reduce(p, 1, "P") && MakeNode(p, TNode::nkOperand, t);
}

bool Term(Parser& p) {
  if (!Primary(p) || !Reduce(p, 1, "T")) return false;
  for (;;) {
    std::string t = Peek(p, false);
    if (t != "*" && t != "/") return true;
    Accept(p, t);
    if (!Term(p) || !Reduce(p, 3, "T") || !MakeNode(p, TNode::nkArithmetic, t)) return false;
  }
}

bool Expression(Parser& p) {
  if (!Term(p) || !Reduce(p, 1, "E")) return false;
  for (;;) {
    std::string t = Peek(p, false);
    if (t != "+" && t != "-") return true;
    Accept(p, t);
    if (!Term(p) || !Reduce(p, 3, "E") || !MakeNode(p, TNode::nkArithmetic, t)) return false;
  }
}

bool Relation(Parser& p) {
  if (!Expression(p) || !Reduce(p, 1, "R")) return false;
  std::string t = Peek(p, false);
  if (t != "<" && t != "<>" && t != "<=" && t != ">=" && t != "=" && t != ">") return true;
  Accept(p, t);
  return Expression(p) && Reduce(p, 3, "R") && MakeNode(p, TNode::nkCompare, t);
}

// AND and OR have equal rank and are grouped from the left, so a=1 OR b=2 AND c=3 is read as (a=1
// OR b=2) AND c=3. Parentheses are needed for any other grouping.
bool Logical(Parser& p) {
  if (!Relation(p) || !Reduce(p, 1, "L")) return false;
  for (;;) {
    std::string t = Peek(p, true);
    std::string u = UpperCase(t);
    if (u != "AND" && u != "OR") return true;
    Accept(p, t);
    if (!Relation(p) || !Reduce(p, 3, "L") || !MakeNode(p, TNode::nkLogical, t)) return false;
  }
}

// The count fixes where the literal pool starts, so it must be known before the first node is
// written.
int CountNodes(const TNode* n) { return n == nullptr ? 0 : 1 + CountNodes(n->Left) + CountNodes(n->Right); }

unsigned OperatorCode(const TNode* n) {
  // Logical operators keep the case they were typed in, and the table below has capitals.
  std::string t = n->Kind == TNode::nkLogical ? UpperCase(n->Text) : n->Text;
  static const struct {
    const char* text;
    unsigned code;
  } kCodes[] = {{"AND", 10}, {"OR", 11}, {"=", 3},  {"<>", 4}, {">", 5},  {"<", 6},
                {">=", 7},   {"<=", 8},  {"+", 16}, {"-", 17}, {"*", 18}, {"/", 19}};
  for (const auto& c : kCodes)
    if (t == c.text) return c.code;
  return 0;
}

class Writer {
 public:
  // Sizes the buffer for the 10-byte header, n slots and a full pool of 1000 bytes. With 3 nodes
  // the pool starts at 52 and the buffer has 1052 bytes.
  explicit Writer(int n) : slot_(n), pool_start_(10 + kNodeSize * n) {
    g_buffer.assign(static_cast<size_t>(kNodeSize * n + 1010), 0);
  }
  bool overflow = false;
  int literal = 0;

  // Writes the operands before their operator, since the operator stores their offsets. Slots are
  // handed out from the end: for Qty = 5, Qty gets offset 28, the 5 gets 14 and the comparison
  // gets 0. Offsets count from the start of the node area, hence the 10 added for the position in
  // the buffer.
  void Node(TNode* n) {
    if (n->Left != nullptr) Node(n->Left);
    if (n->Right != nullptr) Node(n->Right);
    --slot_;
    n->Offset = slot_ * kNodeSize;
    size_t at = static_cast<size_t>(10 + n->Offset);
    if (n->Kind != TNode::nkOperand) {
      U32(at, 2);
      U32(at + 4, OperatorCode(n));
      U16(at + 8, static_cast<unsigned>(n->Left->Offset));
      U16(at + 10, static_cast<unsigned>(n->Right->Offset));
    } else if (n->DataType == 0) {
      U32(at, 4);
      U32(at + 4, 13);
      // The number counts field nodes, not distinct fields: a field used twice gets two numbers
      // and its name is stored twice.
      U16(at + 8, static_cast<unsigned>(++fields_));
      U16(at + 10, static_cast<unsigned>(literal));
      Text(n->Text);
    } else {
      Constant(n, at);
    }
  }

  void U16(size_t at, unsigned v) {
    g_buffer[at] = static_cast<unsigned char>(v & 0xFF);
    g_buffer[at + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
  }
  void U32(size_t at, std::uint32_t v) {
    U16(at, v & 0xFFFF);
    U16(at + 2, v >> 16);
  }

 private:
  // Appends to the pool; a pool that would overflow fails the parse.
  void Bytes(const void* data, size_t size) {
    // After an overflow nothing more needs to be undone here: ParseFilterText sees the flag and
    // throws the buffer away.
    if (literal + static_cast<int>(size) > kPoolSize) {
      overflow = true;
      return;
    }
    std::memcpy(g_buffer.data() + pool_start_ + literal, data, size);
    literal += static_cast<int>(size);
  }
  void Text(const std::string& s) {
    std::string t = s.substr(0, 255);
    t.push_back('\0');
    Bytes(t.data(), t.size());
  }

  // Blanks inside quotes are part of the value and are kept; around an unquoted value they are
  // not.
  static std::string Unquoted(const std::string& s) {
    if (!s.empty() && s[0] == '"') return s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
    std::string t = s;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  }

  void Constant(TNode* n, size_t at) {
    U32(at, 5);
    U32(at + 4, 14);
    unsigned type = 0, size = 0;
    // Taken before the value is appended, because Bytes moves literal on.
    unsigned offset = static_cast<unsigned>(literal);
    switch (n->DataType) {
      case 1: {
        std::string t = Unquoted(n->Text).substr(0, 255);
        // The size includes the closing zero byte, so Bob is stored with size 4.
        type = 1, size = static_cast<unsigned>(t.size() + 1);
        Text(t);
        break;
      }
      case 2: {
        double d = StrToFloat(n->Text);
        type = 7, size = 8;
        Bytes(&d, 8);
        break;
      }
      case 8: {
        double d = StrToFloat(n->Text);
        unsigned char bcd[34] = {};
        EncodeBcd(d, n->Scale, bcd);
        type = 8, size = 34;
        Bytes(bcd, 34);
        break;
      }
      case 7: {
        std::int32_t i = StrToInt(n->Text);
        type = 6, size = 4;
        Bytes(&i, 4);
        break;
      }
      case 9: {
        auto i = static_cast<std::int16_t>(StrToInt(n->Text) & 0xFFFF);
        type = 5, size = 2;
        Bytes(&i, 2);
        break;
      }
      case 3: {
        std::string t = Unquoted(n->Text);
        // A blank inside the value is what tells a date with a time from a date alone, which then
        // stands for midnight.
        TDateTime dt = t.find(' ') != std::string::npos ? StrToDateTime(t) : StrToDate(t);
        TTimeStamp ts = DateTimeToTimeStamp(dt);
        // Milliseconds as a double: whole days times 86400000 plus the time of day, so noon adds
        // 43200000 to its day.
        double d = static_cast<double>(ts.Date) * 86400000.0 + ts.Time;
        type = 11, size = 8;
        Bytes(&d, 8);
        break;
      }
      case 4: {
        TTimeStamp ts = DateTimeToTimeStamp(std::trunc(StrToDate(Unquoted(n->Text))));
        std::int32_t day = ts.Date;
        type = 2, size = 4;
        Bytes(&day, 4);
        break;
      }
      case 5: {
        TTimeStamp ts = DateTimeToTimeStamp(StrToTime(Unquoted(n->Text)));
        std::int32_t ms = ts.Time;
        type = 10, size = 4;
        Bytes(&ms, 4);
        break;
      }
      case 6: {
        std::string t = Unquoted(n->Text);
        // A value starting with T or t is true and is stored as -1; any other, the empty one
        // included, is false.
        std::int16_t b = !t.empty() && (t[0] == 'T' || t[0] == 't') ? -1 : 0;
        type = 4, size = 2;
        Bytes(&b, 2);
        break;
      }
    }
    U16(at + 8, type);
    U16(at + 10, size);
    U16(at + 12, offset);
  }

  // The engine's BCD: precision, sign bit and places, then the digits packed
  // two to a byte, most significant first; precision 32.
  static void EncodeBcd(double value, int places, unsigned char* out) {
    if (places < 0) places = 0;
    if (places > 31) places = 31;
    // The decimals are shifted into the whole number first. 12.5 with 2 places becomes 1250,
    // padded with zeros to 32 digits, so the last two of the 16 digit bytes are 0x12 and 0x50;
    // -12.5 differs only in the sign bit of out[1], 0x82 instead of 0x02.
    double scaled = std::round(std::fabs(value) * std::pow(10.0, places));
    char digits[64];
    std::snprintf(digits, sizeof digits, "%032.0f", scaled);
    size_t len = std::strlen(digits);
    const char* d = digits + (len > 32 ? len - 32 : 0);
    out[0] = 32;
    out[1] = static_cast<unsigned char>(places | (value < 0 ? 0x80 : 0));
    for (int i = 0; i < 32; ++i) {
      int digit = d[i] - '0';
      if (i % 2 == 0)
        out[2 + i / 2] = static_cast<unsigned char>(digit << 4);
      else
        out[2 + i / 2] |= static_cast<unsigned char>(digit);
    }
  }

  int slot_;
  int pool_start_;
  int fields_ = 0;
};

}  // namespace

void vcSetFilterTable(TTable* Table) { g_table = Table; }

void* ParseFilterText(const std::string& Text) {
  g_buffer.clear();
  Parser p;
  p.input = Text;
  bool ok = false;
  try {
    ok = Logical(p);
    // Text left over would be a filter other than the one written (an
    // unquoted date cut at its first separator, a value running into the
    // next comparison): refuse it instead of filtering on something else.
    if (ok) ok = Peek(p, true).empty() && Trim(p.input).empty();
  } catch (...) {
    for (void* n = p.nodes.pop(); n != nullptr; n = p.nodes.pop()) {
    }
    for (TNode* n : p.owned) {
      // A node deletes its operands, and those are in owned too. Cutting the links first makes
      // sure that none is deleted twice.
      n->Left = n->Right = nullptr;
      delete n;
    }
    throw;
  }
  auto* root = ok && p.nodes.count() == 1 ? static_cast<TNode*>(p.nodes.pop()) : nullptr;
  if (root == nullptr) {
    for (TNode* n : p.owned) {
      n->Left = n->Right = nullptr;
      delete n;
    }
    return nullptr;
  }
  int n = CountNodes(root);
  // From here the tree owns its nodes and the owned list must not be used to free them.
  std::unique_ptr<TNode> tree(root);
  Writer w(n);
  w.Node(root);  // conversion errors raise from here; the tree goes with `tree`
  if (w.overflow) {
    g_buffer.clear();
    return nullptr;
  }
  // The header comes last because the total size depends on the pool. Qty = 5 on an integer field
  // has 3 nodes and 8 pool bytes (the name with its zero, then 4 for the number), which gives 10 +
  // 42 + 8 = 60.
  w.U16(0, 1);
  w.U16(2, static_cast<unsigned>(10 + kNodeSize * n + w.literal));
  w.U16(4, static_cast<unsigned>(n));
  w.U16(6, 10);
  w.U16(8, static_cast<unsigned>(10 + kNodeSize * n));
  return g_buffer.data();
}

void FreeFilterBuffer() {
  g_buffer.clear();
  g_buffer.shrink_to_fit();
}

// Reads the size back from the header, since the vector itself always has room for a full pool.
// After FreeFilterBuffer it gives 0.
int FilterBufferSize() { return g_buffer.size() < 4 ? 0 : g_buffer[2] | (g_buffer[3] << 8); }

// ---- installing -----------------------------------------------------------------------------------

void vcRemoveFilter(TDBDataSet* DataSet, hPdeFilter& Filter) {
  if (Filter == nullptr) return;
  // Without a cursor there is nothing to take the filter off, and the handle is just forgotten.
  if (DataSet != nullptr && DataSet->Handle() != nullptr) {
    PdeDeactivateFilter(DataSet->Handle(), Filter);
    PdeDropFilter(DataSet->Handle(), Filter);
  }
  Filter = nullptr;
}

bool vcSetFilter(const std::string& Text, TTable* Table, hPdeFilter& Filter, bool Force) {
  if (!Table->Active() && !Force) {
    Filter = nullptr;
    return true;
  }
  if (Text.empty()) {
    vcRemoveFilter(Table, Filter);
    if (Table->Active()) Table->Refresh();
    return true;
  }
  vcSetFilterTable(Table);
  void* buffer = ParseFilterText(Text);
  if (buffer == nullptr) {
    // The old filter goes too: the caller forgets its handle, and a filter
    // nobody holds could never be taken off again.
    bool had = Filter != nullptr;
    vcRemoveFilter(Table, Filter);
    if (had && Table->Active()) Table->Refresh();
    return false;
  }
  vcRemoveFilter(Table, Filter);
  hPdeFilter added = nullptr;
  int rc = PdeAddFilter(Table->Handle(), 0, 1, false, buffer, {}, added);
  // The buffer has to last until PdeAddFilter has returned, and is released whether or not the
  // engine accepted it.
  FreeFilterBuffer();
  if (rc != PDEERR_NONE) {
    Filter = nullptr;
    return false;
  }
  Filter = added;
  PdeActivateFilter(Table->Handle(), Filter);
  if (Table->Active()) Table->Refresh();
  return true;
}

// Filter is overwritten without dropping what it held, so a caller that wants to remove an earlier
// filter later must keep that handle in another variable.
bool vcAddFilter(const std::string& Text, TTable* Table, hPdeFilter& Filter) {
  vcSetFilterTable(Table);
  void* buffer = ParseFilterText(Text);
  if (buffer == nullptr) return false;
  hPdeFilter added = nullptr;
  int rc = PdeAddFilter(Table->Handle(), 0, 1, false, buffer, {}, added);
  FreeFilterBuffer();
  if (rc != PDEERR_NONE) return false;
  Filter = added;
  PdeActivateFilter(Table->Handle(), Filter);
  TControlsDisabled held(Table);
  Table->First();
  held.Close();
  if (Table->Active()) Table->Refresh();
  return true;
}

namespace {
// Tables with an index are refreshed; any other dataset is told that its cursor may have moved and
// reads its rows again from there.
void BringUpToDate(TDBDataSet* DataSet) {
  auto* table = dynamic_cast<TTable*>(DataSet);
  if (table != nullptr && table->IndexFieldCount() > 0) {
    table->Refresh();
  } else {
    DataSet->CursorPosChanged();
    DataSet->Resync({});
  }
}
}  // namespace

bool vcSetFilterFunction(TPdeFilterFunc Callback, TDBDataSet* DataSet, hPdeFilter& Filter) {
  // The old callback goes first in every case, so after a false result the dataset has none and
  // Filter is null.
  vcRemoveFilter(DataSet, Filter);
  if (!Callback) {
    if (DataSet->Active()) BringUpToDate(DataSet);
    return true;
  }
  if (DataSet->Handle() == nullptr) return false;
  hPdeFilter added = nullptr;
  if (PdeAddFilter(DataSet->Handle(), reinterpret_cast<std::intptr_t>(DataSet), 1, false, nullptr,
                   std::move(Callback), added) != PDEERR_NONE) {
    Filter = nullptr;
    return false;
  }
  Filter = added;
  PdeActivateFilter(DataSet->Handle(), Filter);
  if (DataSet->Active()) BringUpToDate(DataSet);
  return true;
}
