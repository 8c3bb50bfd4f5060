// The keyset cursor under every dataset of the engine: record buffers, the
// keyset, editing through rowids, and the filters of a cursor.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/db/dbconsts.h"
#include "platform/pde/pde.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace {

// Record buffer: per field a null flag byte and the field's native bytes;
// the calculated-field area; the rowid (int64) and the bookmark flag.
int NativeSize(TFieldType type, int size) {
  // A string takes one byte more than its declared size, so a text of full length still has a zero
  // behind it. With the null flag that Layout adds, a string of size 10 fills 12 bytes of the
  // record.
  switch (type) {
    case ftString:
      return size + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
      return 4;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDateTime:
      return 8;
    default:
      return 4;  // BLOBs: where the content is (-1 the stored row, >0 an edit)
  }
}

// A range test, so it rests on the order in which the field types are declared. WriteRow uses it
// to tell slots that hold a content tag from slots that hold a value.
bool IsBlobType(TFieldType t) { return t >= ftBlob && t <= ftTypedBinary; }

// Reads the leading number and ignores what follows it, so "12abc" gives 12. Text without a
// leading number, or with one too large for 64 bits, makes stoll throw and gives 0.
std::int64_t TextToInt(const std::string& s) {
  try {
    return std::stoll(s);
  } catch (...) {
    return 0;
  }
}

// Like TextToInt, a leading number is enough ("1.5x" gives 1.5), and text that stod rejects gives
// 0.
double TextToFloat(const std::string& s) {
  try {
    return std::stod(s);
  } catch (...) {
    return 0;
  }
}

// "YYYY-MM-DD" -> day number (0001-01-01 = 1); 0 when not a date.
int TextToDay(const std::string& s) {
  int y = 0, m = 0, d = 0;
  // The scan ends after the third number, so a whole date-time such as "2024-03-01 10:00:00" may
  // be passed in; the date-time branches below count on this.
  if (std::sscanf(s.c_str(), "%d-%d-%d", &y, &m, &d) != 3) return 0;
  TDateTime date;
  if (!TryEncodeDate(static_cast<Word>(y), static_cast<Word>(m), static_cast<Word>(d), date)) return 0;
  return DateTimeToTimeStamp(date).Date;
}

// "HH:MM:SS[.mmm]" -> milliseconds since midnight.
int TextToMs(const std::string& s) {
  int h = 0, mi = 0, sec = 0, ms = 0;
  int n = std::sscanf(s.c_str(), "%d:%d:%d.%d", &h, &mi, &sec, &ms);
  // Hours and minutes are enough; missing seconds and milliseconds count as 0. "01:02:03.004"
  // gives ((1 * 60 + 2) * 60 + 3) * 1000 + 4 = 3723004.
  if (n < 2) return 0;
  return ((h * 60 + mi) * 60 + sec) * 1000 + ms;
}

std::string DayToText(int day) {
  Word y, m, d;
  // The day number is the second member of the time stamp, after the time. This is the inverse of
  // TextToDay: day 1 gives "0001-01-01".
  DecodeDate(TimeStampToDateTime(TTimeStamp{0, day}), y, m, d);
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", y, m, d);
  return out;
}

std::string MsToText(int ms) {
  char out[64];
  // The fraction is written when there is one and left out otherwise: 3723004 gives "01:02:03.004"
  // and 3723000 gives "01:02:03". TextToMs reads both forms back to the same number.
  if (ms % 1000 != 0)
    std::snprintf(out, sizeof out, "%02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  else
    std::snprintf(out, sizeof out, "%02d:%02d:%02d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
  return out;
}

std::string ValueText(const TPdeValue& v) {
  switch (v.kind) {
    case TPdeValue::vkInteger:
      return std::to_string(v.i);
    case TPdeValue::vkFloat: {
      char out[40];
      // Fifteen significant digits keep the binary tail of a double out of the text: 0.1 comes out
      // as "0.1", not as a string of seventeen digits.
      std::snprintf(out, sizeof out, "%.15g", v.d);
      return out;
    }
    default:
      return v.s;
  }
}

// A float loses its fraction towards zero (2.9 gives 2, -2.9 gives -2); kinds that are not numbers
// go through their text.
std::int64_t ValueInt(const TPdeValue& v) {
  if (v.kind == TPdeValue::vkInteger) return v.i;
  if (v.kind == TPdeValue::vkFloat) return static_cast<std::int64_t>(v.d);
  return TextToInt(v.s);
}

double ValueFloat(const TPdeValue& v) {
  if (v.kind == TPdeValue::vkInteger) return static_cast<double>(v.i);
  if (v.kind == TPdeValue::vkFloat) return v.d;
  return TextToFloat(v.s);
}

}  // namespace

// ---- the filters of a cursor ---------------------------------------------------------------------

// A filter: an expression tree kept as the buffer it came in, or a callback.
struct TPdeFilter {
  std::intptr_t client = 0;
  int priority = 0;
  bool can_abort = false;
  // Empty for a callback filter. PassesFilters looks at this, not at the callback, to decide how
  // the filter is evaluated.
  std::vector<unsigned char> expr;
  TPdeFilterFunc callback;
  bool active = false;

  // A value while evaluating: null, a number (dates as day numbers, times and
  // date-times as milliseconds) or text (UTF-8, compared as SQLite does).
  struct Val {
    enum { Null, Num, Text } kind = Null;
    double num = 0;
    std::string text;
  };

  // Words are stored low byte first: bytes 34 12 (hex) give 0x1234. An offset beyond the buffer
  // gives 0 instead of a read past its end, and U32 inherits both rules by joining two words, the
  // low one first.
  unsigned U16(size_t at) const { return at + 1 < expr.size() ? expr[at] | (expr[at + 1] << 8) : 0; }
  std::uint32_t U32(size_t at) const { return U16(at) | (static_cast<std::uint32_t>(U16(at + 2)) << 16); }
  // Offsets held in the header, counted from the start of the buffer: nodes are addressed relative
  // to NodeArea, names and constants relative to Pool.
  size_t NodeArea() const { return U16(6); }
  size_t Pool() const { return U16(8); }
  // The text runs to the next zero byte or to the end of the buffer, whichever comes first, so an
  // offset past the end gives an empty text.
  std::string PoolText(unsigned offset) const {
    std::string s;
    for (size_t at = Pool() + offset; at < expr.size() && expr[at] != 0; ++at) s += static_cast<char>(expr[at]);
    return s;
  }

  // The test PdeAddFilter makes before it keeps a buffer: a full ten-byte header, 1 in the first
  // word, a declared size that the buffer really has, and a non-zero word at 4.
  bool Valid() const { return expr.size() >= 10 && U16(0) == 1 && U16(2) <= expr.size() && U16(4) > 0; }

  Val Eval(TPDEDataSet::TEvalRow& row, unsigned node, int depth) const;
  // Evaluates the tree from its root at node offset 0. A null result rejects the row, as an
  // unknown condition does in an SQL WHERE; otherwise a non-zero number or a non-empty text
  // accepts it.
  bool Accepts(TPDEDataSet::TEvalRow& row) const {
    Val v = Eval(row, 0, 0);
    if (v.kind == Val::Null) return false;
    if (v.kind == Val::Text) return !v.text.empty();
    return v.num != 0;
  }
};

// What a filter needs of the row under test.
struct TPDEDataSet::TEvalRow {
  // Both pointers are borrowed for the length of one evaluation. The two vectors run in parallel:
  // the value at an index belongs to the column at that index.
  const std::vector<Column>* columns;
  const std::vector<TPdeValue>* values;
};

// Evaluates one node and, for an operator, its operands by recursion; node is an offset into the
// node area. A node that cannot be evaluated, by its class, its operator or its place in the
// buffer, yields null rather than an error, and a null at the root rejects the row.
TPdeFilter::Val TPdeFilter::Eval(TPDEDataSet::TEvalRow& row, unsigned node, int depth) const {
  Val out;
  // Operands are named by offsets that may point anywhere in the node area, even back at a parent.
  // The limit ends such a loop.
  if (depth > 200) return out;
  size_t at = NodeArea() + node;
  // The farthest word read from a node is a constant's pool offset at 12, so 14 bytes must be
  // there before the node is looked at.
  if (at + 14 > expr.size()) return out;
  std::uint32_t cls = U32(at), op = U32(at + 4);
  if (cls == 4) {  // field: the name in the pool
    std::string name = PoolText(U16(at + 10));
    const auto& cols = *row.columns;
    for (size_t i = 0; i < cols.size(); ++i) {
      // Names are matched without regard to case, and the first column that matches decides. A
      // name that matches no column leaves the result null.
      if (!SameText(cols[i].name, name)) continue;
      const TPdeValue& v = (*row.values)[i];
      if (v.kind == TPdeValue::vkNull) return out;
      switch (cols[i].type) {
        case ftString:
        case ftMemo:
          out.kind = Val::Text, out.text = ValueText(v);
          break;
        case ftDate:
          out.kind = Val::Num, out.num = TextToDay(ValueText(v));
          break;
        case ftTime:
          out.kind = Val::Num, out.num = TextToMs(ValueText(v));
          break;
        case ftDateTime: {
          std::string t = ValueText(v);
          size_t blank = t.find(' ');
          double ms = blank == std::string::npos ? 0 : TextToMs(t.substr(blank + 1));
          // Day and time are joined as milliseconds in a double, since the product is far beyond
          // 32 bits. "0001-01-02 00:00:01" gives 2 * 86400000 + 1000 = 172801000. ValuesToBuffer
          // stores date-times on the same scale.
          out.kind = Val::Num, out.num = TextToDay(t) * 86400000.0 + ms;
          break;
        }
        case ftBoolean:
          out.kind = Val::Num, out.num = ValueInt(v) != 0 ? 1 : 0;
          break;
        default:
          // For the remaining types the kind of the stored value decides, not the declared type: a
          // numeric column that holds text in some row is compared as text there.
          if (v.kind == TPdeValue::vkText || v.kind == TPdeValue::vkBlob)
            out.kind = Val::Text, out.text = v.s;
          else
            out.kind = Val::Num, out.num = ValueFloat(v);
      }
      return out;
    }
    return out;
  }
  if (cls == 5) {  // constant: type, size, offset in the pool
    unsigned type = U16(at + 8), size = U16(at + 10);
    size_t lit = Pool() + U16(at + 12);
    if (lit + size > expr.size()) return out;
    const unsigned char* p = expr.data() + lit;
    out.kind = Val::Num;
    switch (type) {
      case 1:
        // Text constants end at their zero byte, so the size word is not used to cut them. They
        // arrive in code page 1252 and are turned into UTF-8, because the row's texts are UTF-8
        // and comparison goes byte by byte.
        out.kind = Val::Text, out.text = Cp1252ToUtf8(PoolText(U16(at + 12)));
        break;
      case 7:
      case 11: {
        double d;
        // Constants lie at arbitrary offsets in the pool, so numbers are copied out rather than
        // read through a cast pointer that might be misaligned.
        std::memcpy(&d, p, 8);
        out.num = d;
        break;
      }
      case 8: {  // precision, sign and places, packed digits
        // The first byte is the number of digits; the second has the decimal places in its low six
        // bits and the sign in its top bit. Digits follow two to a byte, high half first.
        // Precision 4, places 2 and bytes 12 34 (hex) give 1234 / 100 = 12.34. The loop reads at
        // most 32 digit bytes.
        int precision = p[0], places = p[1] & 0x3F;
        double v = 0;
        for (int i = 0; i < precision && i / 2 < 32; ++i) {
          int digit = (i % 2 == 0) ? p[2 + i / 2] >> 4 : p[2 + i / 2] & 0x0F;
          v = v * 10 + digit;
        }
        v /= std::pow(10.0, places);
        out.num = (p[1] & 0x80) ? -v : v;
        break;
      }
      case 6:
      case 2:
      case 10: {
        std::int32_t i;
        std::memcpy(&i, p, 4);
        out.num = i;
        break;
      }
      case 5: {
        std::int16_t i;
        std::memcpy(&i, p, 2);
        out.num = i;
        break;
      }
      case 4: {
        std::int16_t i;
        std::memcpy(&i, p, 2);
        out.num = i != 0 ? 1 : 0;
        break;
      }
      default:
        out.kind = Val::Null;
    }
    return out;
  }
  // Past this point the node is an operator with two operands, whose node offsets stand at 8 and
  // 10. Both are evaluated first, so there is no short circuit.
  if (cls != 2) return out;
  Val a = Eval(row, U16(at + 8), depth + 1);
  Val b = Eval(row, U16(at + 10), depth + 1);
  auto truth = [](const Val& v) { return v.kind == Val::Text ? !v.text.empty() : v.kind == Val::Num && v.num != 0; };
  // AND and OR come before the null test below because they treat a null operand as false: null OR
  // 1 gives 1, and null AND 1 gives 0. Their result is therefore a number even when an operand is
  // null.
  if (op == 10 || op == 11) {
    bool r = op == 10 ? truth(a) && truth(b) : truth(a) || truth(b);
    out.kind = Val::Num, out.num = r ? 1 : 0;
    return out;
  }
  // Comparison and arithmetic with a null give null. A row whose field is null thus fails both
  // "equal" and "not equal" when that comparison is the whole filter.
  if (a.kind == Val::Null || b.kind == Val::Null) return out;
  if (op >= 3 && op <= 8) {
    int c;
    if (a.kind == Val::Text && b.kind == Val::Text) {
      // A plain byte comparison: it tells upper from lower case and knows no language rules.
      int r = a.text.compare(b.text);
      c = r < 0 ? -1 : r > 0 ? 1 : 0;
    } else if (a.kind == Val::Num && b.kind == Val::Num) {
      c = a.num < b.num ? -1 : a.num > b.num ? 1 : 0;
    } else {
      c = a.kind == Val::Num ? -1 : 1;  // numbers sort before text, as in SQLite
    }
    // Operators 3 to 8 are =, <>, >, <, >= and <=, read off the sign of c. For 2 against 5, c is
    // -1, so 4, 6 and 8 hold.
    bool r = op == 3 ? c == 0 : op == 4 ? c != 0 : op == 5 ? c > 0 : op == 6 ? c < 0 : op == 7 ? c >= 0 : c <= 0;
    out.kind = Val::Num, out.num = r ? 1 : 0;
    return out;
  }
  if (op >= 16 && op <= 19) {
    // Text operands are read as numbers, with 0 for text that is none, so "12" + 1 gives 13.
    // Division by zero gives null, as in SQLite, and so rejects the row rather than raising an
    // error.
    double x = a.kind == Val::Num ? a.num : TextToFloat(a.text), y = b.kind == Val::Num ? b.num : TextToFloat(b.text);
    if (op == 19 && y == 0) return out;
    out.kind = Val::Num;
    out.num = op == 16 ? x + y : op == 17 ? x - y : op == 18 ? x * y : x / y;
  }
  return out;
}

int PdeAddFilter(hPdeCursor Cursor, std::intptr_t ClientData, int Priority, bool CanAbort, const void* Expr,
                 TPdeFilterFunc Callback, hPdeFilter& Filter) {
  // The filter joins the cursor switched off; the keyset changes when it is activated. The handle
  // is the address of an object the cursor owns, good until PdeDropFilter removes it or the
  // dataset closes. On failure the handle stays null.
  Filter = nullptr;
  if (Cursor == nullptr) return PDEERR_INVALIDHANDLE;
  // Exactly one of the two must be given. With neither, both sides are true; with both, both sides
  // are false; either way the filter is refused.
  if ((Expr == nullptr) == !Callback) return PDEERR_INVALIDFILTER;
  int refused = Cursor->CanAddFilter(static_cast<bool>(Callback));
  if (refused != PDEERR_NONE) return refused;
  auto filter = std::make_unique<TPdeFilter>();
  filter->client = ClientData;
  filter->priority = Priority;
  filter->can_abort = CanAbort;
  filter->callback = std::move(Callback);
  if (Expr != nullptr) {
    const auto* bytes = static_cast<const unsigned char*>(Expr);
    // The buffer states its own length in the word at byte 2, so the caller must pass at least
    // that many readable bytes. They are copied, and the caller may release its own buffer after
    // the call.
    unsigned size = bytes[2] | (bytes[3] << 8);
    filter->expr.assign(bytes, bytes + size);
    if (!filter->Valid()) return PDEERR_INVALIDFILTER;
  }
  Filter = filter.get();
  Cursor->filters_.push_back(std::move(filter));
  return PDEERR_NONE;
}

// Switches one of the cursor's filters on or off and builds its keyset again.
int TPDEDataSet::SetFilterActive(hPdeFilter Filter, bool Active) {
  // The handle is compared with the addresses of this cursor's filters before it is used, so one
  // that was dropped or belongs to another cursor ends in PDEERR_INVALIDHANDLE. On a closed
  // dataset just the flag changes, because RebuildKeyset then returns at once.
  for (auto& f : filters_) {
    if (f.get() != Filter) continue;
    f->active = Active;
    RebuildKeyset();
    return PDEERR_NONE;
  }
  return PDEERR_INVALIDHANDLE;
}

int PdeActivateFilter(hPdeCursor Cursor, hPdeFilter Filter) {
  return Cursor == nullptr ? PDEERR_INVALIDHANDLE : Cursor->SetFilterActive(Filter, true);
}

int PdeDeactivateFilter(hPdeCursor Cursor, hPdeFilter Filter) {
  return Cursor == nullptr ? PDEERR_INVALIDHANDLE : Cursor->SetFilterActive(Filter, false);
}

int PdeDropFilter(hPdeCursor Cursor, hPdeFilter Filter) {
  if (Cursor == nullptr) return PDEERR_INVALIDHANDLE;
  auto& list = Cursor->filters_;
  // A null handle drops the whole list. The rebuild at the end brings back the rows that the
  // dropped filters had hidden.
  if (Filter == nullptr) {
    list.clear();
  } else {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& f) { return f.get() == Filter; });
    if (it == list.end()) return PDEERR_INVALIDHANDLE;
    list.erase(it);
  }
  Cursor->RebuildKeyset();
  return PDEERR_NONE;
}

// ---- the dataset -------------------------------------------------------------------------------

TPDEDataSet::TPDEDataSet(TComponent* AOwner) : TDataSet(AOwner) {}

TPDEDataSet::~TPDEDataSet() = default;

void TPDEDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  // Field definitions may be asked for before the dataset is open, so the columns are described
  // here when there are none yet. InternalOpen fills them afresh beforehand, and this call then
  // reuses them.
  if (columns_.empty()) DescribeColumns(columns_);
  for (const Column& c : columns_) FieldDefs().Add(c.name, c.type, c.type == ftString || c.type == ftBCD ? c.size : 0, c.required);
}

// The steps depend on each other: the field definitions come from the columns, the fields from the
// definitions, and Layout needs the columns and the size of the calculated fields. The keyset
// comes last, because testing rows against callback filters needs the finished buffer layout.
void TPDEDataSet::InternalOpen() {
  columns_.clear();
  DescribeColumns(columns_);
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  Layout();
  SetBookmarkSize(8);
  // Set before the keyset is built, since RebuildKeyset does nothing while this is false. If the
  // build throws, the flag is taken back, so the dataset does not pass for open.
  open_ = true;
  cursor_ = -1;
  try {
    RebuildKeyset();
  } catch (...) {
    open_ = false;
    throw;
  }
  cursor_ = -1;
}

void TPDEDataSet::InternalClose() {
  // Ends the filters, so handles given out by PdeAddFilter are void after a close and must be
  // added again.
  filters_.clear();
  keyset_.clear();
  positions_.clear();
  held_rows_.clear();
  // Entry 0 stays as a placeholder so that the first edited content gets tag 1. A tag of 0, which
  // a zeroed slot holds, can then not be taken for an edit.
  blob_store_.assign(1, std::string());
  blob_failure_ = nullptr;
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  columns_.clear();
  open_ = false;
}

// Places the fields one after another, each with its null flag in front. An integer followed by a
// string of size 10 gets offsets 0 and 5 and a record size of 5 + 12 = 17. Without calculated
// fields the rowid starts at 17, and its eight bytes plus the bookmark flag make a buffer of 26.
void TPDEDataSet::Layout() {
  offsets_.clear();
  sizes_.clear();
  int offset = 0;
  for (const Column& c : columns_) {
    offsets_.push_back(offset);
    int size = NativeSize(c.type, c.size);
    sizes_.push_back(size);
    offset += 1 + size;
  }
  record_size_ = offset;
  info_offset_ = record_size_ + CalcFieldsSize();
  buffer_size_ = info_offset_ + 9;
}

// The empty parentheses zero the buffer, which makes each field null from the start, since a null
// flag of 0 means null.
TRecordBuffer TPDEDataSet::AllocRecordBuffer() { return new char[static_cast<size_t>(buffer_size_)](); }

void TPDEDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  delete[] Buffer;
  Buffer = nullptr;
}

// Answers from the rows held in memory; a rowid that is not among them gives false and leaves
// Values as it was.
bool TPDEDataSet::FetchRow(std::int64_t RowId, std::vector<TPdeValue>& Values) {
  auto it = held_rows_.find(RowId);
  if (it == held_rows_.end()) return false;
  Values = it->second;
  return true;
}

bool TPDEDataSet::LoadRow(int Position, std::vector<TPdeValue>& Values) {
  // The cursor may stand at -1 (before the first row) or at KeysetSize() (after the last); neither
  // has a row to load.
  if (Position < 0 || Position >= KeysetSize()) return false;
  std::int64_t id = keyset_[static_cast<size_t>(Position)];
  auto it = held_rows_.find(id);
  if (it != held_rows_.end()) {
    Values = it->second;
    return true;
  }
  return FetchRow(id, Values);
}

// Fetches the rowids anew, passes them through the active filters and puts the cursor back on the
// row it stood on, found by rowid because positions may have shifted. Positions and keyset are
// filled together and must stay in step: PositionOf relies on it.
void TPDEDataSet::RebuildKeyset() {
  if (!open_) return;
  std::int64_t current = 0;
  bool had = cursor_ >= 0 && cursor_ < KeysetSize();
  if (had) current = keyset_[static_cast<size_t>(cursor_)];
  std::vector<std::int64_t> ids;
  std::vector<std::vector<TPdeValue>> rows;
  // Rows are kept in memory along with their ids when they already were, when there is no live
  // table to read them from later, or when the answer is read-only. Otherwise the keyset holds ids
  // and rows are read on demand.
  bool holds = !held_rows_.empty() || LiveTable().empty() || readonly_answer_;
  FetchKeyset(ids, holds ? &rows : nullptr);
  // The rows belong to the ids by index, so they are taken over when there is one for each id;
  // with other counts the rows held so far stay.
  if (holds && rows.size() == ids.size()) {
    held_rows_.clear();
    for (size_t i = 0; i < ids.size(); ++i) held_rows_[ids[i]] = std::move(rows[i]);
  }
  std::vector<TPdeFilter*> active;
  for (auto& f : filters_)
    if (f->active) active.push_back(f.get());
  std::stable_sort(active.begin(), active.end(), [](auto* a, auto* b) { return a->priority < b->priority; });
  keyset_.clear();
  positions_.clear();
  std::vector<TPdeValue> values;
  for (std::int64_t id : ids) {
    // Without an active filter no row is read here, so the keyset is built from the ids alone.
    // With one, each row must be loaded for the test, and a row that cannot be loaded is left out.
    if (!active.empty()) {
      auto it = held_rows_.find(id);
      if (it != held_rows_.end())
        values = it->second;
      else if (!FetchRow(id, values))
        continue;
      if (!PassesFilters(id, values)) continue;
    }
    // Taken before the push, when the size is still the index this id is about to get.
    positions_[id] = KeysetSize();
    keyset_.push_back(id);
  }
  if (had) {
    auto it = positions_.find(current);
    // If the current row is gone, the cursor keeps its index, which now holds a later row, but
    // goes no farther than the place after the last one: at 7 with five rows left it becomes 5.
    cursor_ = it != positions_.end() ? it->second : std::min(cursor_, KeysetSize());
  } else if (cursor_ > KeysetSize()) {
    cursor_ = KeysetSize();
  }
}

// The row must pass each active filter, and the first refusal ends the test. Expression filters
// work on the values directly; a callback gets a complete record buffer, because it may read the
// row through the dataset's fields.
bool TPDEDataSet::PassesFilters(std::int64_t RowId, const std::vector<TPdeValue>& Values) {
  for (auto& f : filters_) {
    if (!f->active) continue;
    if (!f->expr.empty()) {
      TEvalRow row{&columns_, &Values};
      if (!f->Accepts(row)) return false;
      continue;
    }
    std::vector<char> buffer(static_cast<size_t>(buffer_size_), '\0');
    ValuesToBuffer(Values, buffer.data(), RowId);
    bool accept = true;
    {
      // In dsFilter state RecordFor hands out filter_buffer_, so field reads inside the callback
      // see the row under test and not the current record. Buffer and state go back when the block
      // is left, also when the callback throws.
      TRestore<TRecordBuffer> filter_buffer(filter_buffer_, buffer.data());
      TDataSetState saved = SetTempState(dsFilter);
      TScopeExit restore_state([&] { RestoreState(saved); });
      accept = f->callback(f->client, buffer.data(), RowId);
    }
    if (!accept) return false;
  }
  return true;
}

// Runs Fn with the dataset's fields reading from Buffer, in the way PassesFilters does for a
// callback. Locate and Lookup use it to look at rows without moving the cursor. Buffer must
// outlive the call.
void TPDEDataSet::WithRecordBuffer(TRecordBuffer Buffer, const std::function<void()>& Fn) {
  TRestore<TRecordBuffer> filter_buffer(filter_buffer_, Buffer);
  TDataSetState saved = SetTempState(dsFilter);
  TScopeExit restore_state([&] { RestoreState(saved); });
  Fn();
}

void TPDEDataSet::ValuesToBuffer(const std::vector<TPdeValue>& Values, TRecordBuffer Buffer, std::int64_t RowId) {
  // Clears the fields but not the calculated area behind them, which callers clear themselves.
  // Nulls, and columns for which Values has no entry, are then null without further work.
  std::memset(Buffer, 0, static_cast<size_t>(record_size_));
  for (size_t i = 0; i < columns_.size() && i < Values.size(); ++i) {
    const TPdeValue& v = Values[i];
    if (v.kind == TPdeValue::vkNull) continue;
    char* slot = Buffer + offsets_[i];
    char* out = slot + 1;
    slot[0] = 1;
    switch (columns_[i].type) {
      case ftString: {
        std::string text = Utf8ToCp1252(ValueText(v));
        // The text is cut to the declared size, counted in bytes after the conversion to code page
        // 1252. The cleared extra byte of the slot keeps it zero-terminated.
        std::memcpy(out, text.data(), std::min<size_t>(text.size(), static_cast<size_t>(columns_[i].size)));
        break;
      }
      case ftSmallint:
      case ftWord:
      case ftBoolean: {
        // A ftWord above 32767 keeps its bit pattern: 40000 is stored as -25536, and NativeToValue
        // reads the same two bytes as unsigned and gets 40000 again.
        auto x = static_cast<std::int16_t>(ValueInt(v));
        if (columns_[i].type == ftBoolean) x = x != 0 ? 1 : 0;
        std::memcpy(out, &x, 2);
        break;
      }
      case ftInteger:
      case ftAutoInc: {
        auto x = static_cast<std::int32_t>(ValueInt(v));
        std::memcpy(out, &x, 4);
        break;
      }
      case ftFloat:
      case ftCurrency: {
        double x = ValueFloat(v);
        std::memcpy(out, &x, 8);
        break;
      }
      case ftBCD: {
        // ftBCD is kept as a 64-bit integer in ten-thousandths, so 12.34 becomes 123400. Rounding
        // absorbs the error of the double product, and a fifth decimal is rounded as well: 1.23456
        // becomes 12346.
        std::int64_t raw = std::llround(ValueFloat(v) * 10000.0);
        std::memcpy(out, &raw, 8);
        break;
      }
      case ftDate: {
        std::int32_t day = TextToDay(ValueText(v));
        // A text that is not a date makes the field null instead of showing day 0; date-times
        // below follow the same rule.
        if (day == 0) slot[0] = 0;
        std::memcpy(out, &day, 4);
        break;
      }
      case ftTime: {
        std::int32_t ms = TextToMs(ValueText(v));
        std::memcpy(out, &ms, 4);
        break;
      }
      case ftDateTime: {
        std::string t = ValueText(v);
        size_t blank = t.find(' ');
        int day = TextToDay(t);
        if (day == 0) slot[0] = 0;
        double x = day * 86400000.0 + (blank == std::string::npos ? 0 : TextToMs(t.substr(blank + 1)));
        std::memcpy(out, &x, 8);
        break;
      }
      default: {
        // Marks the content as still in the stored row. CreateBlobStream fetches it when it is
        // asked for, and WriteRow leaves a column with this tag out of the statement.
        std::int32_t tag = -1;
        std::memcpy(out, &tag, 4);
      }
    }
  }
  std::memcpy(Buffer + info_offset_, &RowId, 8);
  Buffer[info_offset_ + 8] = static_cast<char>(bfCurrent);
}

// The inverse of ValuesToBuffer for one slot, used by WriteRow. Dates and times become text again
// in the form TextToDay and TextToMs read, which is also how they go into the database.
TPdeValue TPDEDataSet::NativeToValue(int Index, const char* Slot) const {
  TPdeValue v;
  if (Slot[0] == 0) return v;
  const char* in = Slot + 1;
  const Column& c = columns_[static_cast<size_t>(Index)];
  switch (c.type) {
    case ftString:
      v.kind = TPdeValue::vkText;
      // The text ends at its first zero byte, or at the declared size when it fills the slot.
      v.s = Cp1252ToUtf8(std::string(in, strnlen(in, static_cast<size_t>(c.size))));
      break;
    case ftSmallint:
    case ftBoolean: {
      std::int16_t x;
      std::memcpy(&x, in, 2);
      v.kind = TPdeValue::vkInteger, v.i = c.type == ftBoolean ? (x != 0) : x;
      break;
    }
    case ftWord: {
      std::uint16_t x;
      std::memcpy(&x, in, 2);
      v.kind = TPdeValue::vkInteger, v.i = x;
      break;
    }
    case ftInteger:
    case ftAutoInc: {
      std::int32_t x;
      std::memcpy(&x, in, 4);
      v.kind = TPdeValue::vkInteger, v.i = x;
      break;
    }
    case ftFloat:
    case ftCurrency:
      v.kind = TPdeValue::vkFloat;
      std::memcpy(&v.d, in, 8);
      break;
    case ftBCD: {
      std::int64_t raw;
      std::memcpy(&raw, in, 8);
      v.kind = TPdeValue::vkFloat, v.d = static_cast<double>(raw) / 10000.0;
      break;
    }
    case ftDate: {
      std::int32_t day;
      std::memcpy(&day, in, 4);
      v.kind = TPdeValue::vkText, v.s = DayToText(day);
      break;
    }
    case ftTime: {
      std::int32_t ms;
      std::memcpy(&ms, in, 4);
      v.kind = TPdeValue::vkText, v.s = MsToText(ms);
      break;
    }
    case ftDateTime: {
      double x;
      std::memcpy(&x, in, 8);
      // Rounding the day down keeps the rest of the day from being negative, even for times before
      // day 0. 172801000 splits into day 2 and 1000 ms, the reverse of the sum in ValuesToBuffer.
      auto day = static_cast<int>(std::floor(x / 86400000.0));
      auto ms = static_cast<int>(std::llround(x - day * 86400000.0));
      v.kind = TPdeValue::vkText, v.s = DayToText(day) + " " + MsToText(ms);
      break;
    }
    default:
      break;  // BLOBs are written on their own
  }
  return v;
}

std::int64_t TPDEDataSet::BufferRowId(const char* Buffer) const {
  // The rowid follows fields of varying size and may lie at an unaligned address, hence the copy.
  std::int64_t id;
  std::memcpy(&id, Buffer + info_offset_, 8);
  return id;
}

int TPDEDataSet::PositionOf(std::int64_t RowId) const {
  auto it = positions_.find(RowId);
  return it == positions_.end() ? -1 : it->second;
}

TGetResult TPDEDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool /*DoCheck*/) {
  // Leaves before the buffer is touched when there is no row in the asked direction. After grOK
  // the cursor stands on the row to load.
  if (TGetResult step = StepCursor(cursor_, KeysetSize(), GetMode); step != grOK) return step;
  std::vector<TPdeValue> values;
  LoadRow(cursor_, values);
  // The whole buffer is cleared here because ValuesToBuffer leaves the calculated area alone. The
  // calculated fields come last, as they are worked out from the fields just filled in.
  std::memset(Buffer, 0, static_cast<size_t>(buffer_size_));
  ValuesToBuffer(values, Buffer, keyset_[static_cast<size_t>(cursor_)]);
  GetCalcFields(Buffer);
  return grOK;
}

bool TPDEDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
  if (IsEmpty() || ActiveBuffer() == nullptr) return false;
  std::memcpy(Buffer, ActiveBuffer(), static_cast<size_t>(buffer_size_));
  return true;
}

void TPDEDataSet::InternalInitRecord(TRecordBuffer Buffer) { std::memset(Buffer, 0, static_cast<size_t>(record_size_)); }

void TPDEDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  std::memset(Buffer + record_size_, 0, static_cast<size_t>(CalcFieldsSize()));
}

// A bookmark is the eight-byte rowid itself, matching SetBookmarkSize(8) in InternalOpen. It names
// a row and not a position, so it stays usable when the keyset is built again.
void TPDEDataSet::GetBookmarkData(TRecordBuffer Buffer, void* Data) { std::memcpy(Data, Buffer + info_offset_, 8); }
void TPDEDataSet::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
  std::memcpy(Buffer + info_offset_, Data, 8);
}
TBookmarkFlag TPDEDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
  return static_cast<TBookmarkFlag>(Buffer[info_offset_ + 8]);
}
void TPDEDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  Buffer[info_offset_ + 8] = static_cast<char>(Value);
}

void TPDEDataSet::InternalGotoBookmark(TBookmark Bookmark) {
  std::int64_t id;
  std::memcpy(&id, Bookmark, 8);
  int pos = PositionOf(id);
  // A row that was deleted or filtered out raises an error and leaves the cursor where it was.
  // InternalSetToRecord, in the same case, keeps the cursor silently.
  if (pos < 0) DatabaseError(dbconsts::SRecordNotFound, this);
  cursor_ = pos;
}

void TPDEDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  int pos = PositionOf(BufferRowId(Buffer));
  if (pos >= 0) cursor_ = pos;
}

// First and last are the places outside the rows, -1 and KeysetSize(); stepping on from there
// reaches the first or the last row.
void TPDEDataSet::InternalFirst() { cursor_ = -1; }
void TPDEDataSet::InternalLast() { cursor_ = KeysetSize(); }
void TPDEDataSet::InternalRefresh() {
  // Dropping the held rows makes the refresh read the table's present content. A set with neither
  // a live table nor a read-only answer keeps them until RebuildKeyset has replacements, because
  // there is nowhere else to read them from.
  if (!LiveTable().empty() || readonly_answer_) held_rows_.clear();
  RebuildKeyset();
}
// The edit that lost a BLOB is given up, so its failure must not surface at the next post.
void TPDEDataSet::InternalCancel() { blob_failure_ = nullptr; }

bool TPDEDataSet::BookmarkValid(TBookmark Bookmark) {
  if (Bookmark == nullptr || !open_) return false;
  std::int64_t id;
  std::memcpy(&id, Bookmark, 8);
  return PositionOf(id) >= 0;
}

// Bookmarks compare by position in the keyset, not by rowid: in a keyset of 30, 10 the bookmark of
// 30 comes first. If one of the rows is not in the keyset, the rowids decide. A null bookmark
// sorts after one that is set.
int TPDEDataSet::CompareBookmarks(TBookmark Bookmark1, TBookmark Bookmark2) {
  if (Bookmark1 == nullptr && Bookmark2 == nullptr) return 0;
  if (Bookmark2 == nullptr) return -1;
  if (Bookmark1 == nullptr) return 1;
  std::int64_t a, b;
  std::memcpy(&a, Bookmark1, 8);
  std::memcpy(&b, Bookmark2, 8);
  if (a == b) return 0;
  int pa = PositionOf(a), pb = PositionOf(b);
  if (pa >= 0 && pb >= 0) return pa < pb ? -1 : 1;
  return a < b ? -1 : 1;
}

// Chooses the buffer that field access works on from the dataset's state. This is what lets
// calculated fields, filters and searches reuse GetFieldData and SetFieldData on a record other
// than the active one. A null result means there is no record to read or write.
char* TPDEDataSet::RecordFor() const {
  switch (State()) {
    case dsCalcFields:
      return CalcBuffer();
    case dsFilter:
      return filter_buffer_;
    case dsBrowse:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue:
    case dsOldValue:
    case dsCurValue:
      return ActiveBuffer();
    default:
      return nullptr;
  }
}

bool TPDEDataSet::GetFieldData(TField* Field, void* Buffer) {
  const char* record = RecordFor();
  if (record == nullptr) return false;
  // Field numbers start at 1 for stored columns. Calculated fields have none, and live behind the
  // record at their own offset, again with a null flag first.
  if (Field->FieldNo() < 1) {
    const char* slot = record + record_size_ + Field->Offset();
    if (slot[0] == 0) return false;
    if (Buffer != nullptr) std::memcpy(Buffer, slot + 1, static_cast<size_t>(Field->DataSize()));
    return true;
  }
  auto index = static_cast<size_t>(Field->FieldNo() - 1);
  const char* slot = record + offsets_[index];
  if (slot[0] == 0) return false;
  // Copies the full native size, so Buffer needs room for it: for a string that is the declared
  // size plus one. A null Buffer asks merely whether the field has a value.
  if (Buffer != nullptr) std::memcpy(Buffer, slot + 1, static_cast<size_t>(sizes_[index]));
  return true;
}

void TPDEDataSet::SetFieldData(TField* Field, const void* Buffer) {
  if (State() < dsEdit || State() > dsNewValue) DatabaseError(dbconsts::SNotEditing, this);
  char* record = RecordFor();
  if (record == nullptr) DatabaseError(dbconsts::SNotEditing, this);
  if (Field->FieldNo() < 1) {
    char* slot = record + record_size_ + Field->Offset();
    slot[0] = Buffer != nullptr ? 1 : 0;
    if (Buffer != nullptr) std::memcpy(slot + 1, Buffer, static_cast<size_t>(Field->DataSize()));
  } else {
    // While fields are being calculated, the record handed out is CalcBuffer, and just the
    // calculated fields may be set in it.
    if (State() == dsCalcFields) DatabaseError(dbconsts::SNotEditing, this);
    if (Field->ReadOnly() && State() != dsSetKey && State() != dsFilter)
      DatabaseErrorFmt(dbconsts::SFieldReadOnly, {Field->DisplayName()}, nullptr);
    // Comes before the slot is changed, so a value that validation rejects by throwing leaves the
    // record as it was.
    Field->Validate(Buffer);
    auto index = static_cast<size_t>(Field->FieldNo() - 1);
    char* slot = record + offsets_[index];
    slot[0] = Buffer != nullptr ? 1 : 0;
    // The slot is cleared first, so a field set to null keeps no bytes of its old value. The copy
    // below reads the full native size from Buffer, which must be that long even for a short
    // string.
    std::memset(slot + 1, 0, static_cast<size_t>(sizes_[index]));
    if (Buffer != nullptr) std::memcpy(slot + 1, Buffer, static_cast<size_t>(sizes_[index]));
  }
  if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(Field));
}

bool TPDEDataSet::BCDToCurr(const void* BCD, Currency& Curr) {
  std::int64_t raw;
  // The slot already holds an amount in ten-thousandths, the raw form of a Currency, so both
  // conversions are plain copies; the precision and decimals passed to CurrToBCD are not needed.
  std::memcpy(&raw, BCD, 8);
  Curr = Currency::FromRaw(raw);
  return true;
}

bool TPDEDataSet::CurrToBCD(Currency Curr, void* BCD, int, int) {
  std::int64_t raw = Curr.Raw();
  std::memcpy(BCD, &raw, 8);
  return true;
}

namespace {
// A BLOB's content: read from the row, written back into the record buffer
// as an index into the dataset's store when the stream closes.
class TPdeBlobStream : public TMemoryStream {
 public:
  TPdeBlobStream(std::function<void(const std::string&)> on_close) : on_close_(std::move(on_close)) {}
  ~TPdeBlobStream() override {
    // A stream opened for reading has no function to call and leaves the record untouched.
    if (!on_close_) return;
    try {
      on_close_(std::string(static_cast<const char*>(Memory()), static_cast<size_t>(Size())));
    } catch (...) {
      // Only the copy of the content can fail here (out of memory); the
      // dataset keeps any failure of its own for the post (see below).
    }
  }

 private:
  std::function<void(const std::string&)> on_close_;
};
}  // namespace

// The record holds just a tag; this turns it into a stream and, for writing, sets up the way back.
// The caller owns the stream and must close it while the dataset exists and the record is still
// being edited, because closing is what stores the content.
TStream* TPDEDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  std::function<void(const std::string&)> on_close;
  if (Mode != bmRead) {
    // A stream is closed from its destructor, where a failure cannot pass
    // on: the record refuses to post with it instead, so a memo that did not
    // reach the record is never taken as saved.
    on_close = [this, Field](const std::string& content) {
      try {
        // The new content is appended and its index becomes the tag. With the placeholder alone in
        // the store, the first edit gets tag 1. Earlier versions of a content stay in the store
        // until the dataset closes.
        blob_store_.push_back(content);
        auto tag = static_cast<std::int32_t>(blob_store_.size() - 1);
        SetFieldData(Field, &tag);
      } catch (...) {
        // The first failure is kept; later ones would hide its cause.
        if (!blob_failure_) blob_failure_ = std::current_exception();
      }
    };
  }
  auto* stream = new TPdeBlobStream(on_close);
  // Write mode starts from an empty stream, so what is written replaces the old content. The other
  // modes go on to load the present content.
  if (Mode == bmWrite) return stream;
  const char* record = RecordFor();
  std::int32_t tag = 0;
  if (record != nullptr && Field->FieldNo() >= 1 && GetFieldData(Field, &tag)) {
    std::string content;
    // A positive tag points to content edited since the dataset was opened. Otherwise the content
    // comes from the stored row, found through the rowid in the buffer.
    if (tag > 0 && static_cast<size_t>(tag) < blob_store_.size()) {
      content = blob_store_[static_cast<size_t>(tag)];
    } else {
      std::vector<TPdeValue> values;
      std::int64_t id = BufferRowId(record);
      auto it = held_rows_.find(id);
      if (it != held_rows_.end())
        values = it->second;
      else
        FetchRow(id, values);
      auto index = static_cast<size_t>(Field->FieldNo() - 1);
      if (index < values.size()) content = ValueText(values[index]);
      // Stored memos are UTF-8 while streams carry code page 1252. Content from the store above
      // came from a stream, so it needs no conversion; WriteRow turns it into UTF-8 when it is
      // saved.
      if (Field->DataType() == ftMemo || Field->DataType() == ftFmtMemo) content = Utf8ToCp1252(content);
    }
    stream->WriteString(content);
    stream->SetPosition(0);
  }
  return stream;
}

std::int64_t TPDEDataSet::PhysicalRecNo() {
  const char* record = RecordFor();
  return record == nullptr ? 0 : BufferRowId(record);
}

Integer TPDEDataSet::GetRecordCount() const { return KeysetSize(); }

Integer TPDEDataSet::GetRecNo() const {
  const char* record = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  // Record numbers start at 1. A record being inserted has no place in the keyset yet and gives
  // -1, as does a row that has left the keyset.
  if (record == nullptr || IsEmpty() || State() == dsInsert) return -1;
  int pos = PositionOf(BufferRowId(record));
  return pos < 0 ? -1 : pos + 1;
}

void TPDEDataSet::SetRecNo(Integer Value) {
  CheckBrowseMode();
  // A number out of range is ignored, without scroll events.
  if (Value < 1 || Value > KeysetSize()) return;
  DoBeforeScroll();
  cursor_ = Value - 1;
  Resync({rmCenter});
  DoAfterScroll();
}

// Edits are written by rowid into the live table, so without one there is nothing to change.
bool TPDEDataSet::GetCanModify() const { return !read_only_ && !LiveTable().empty(); }

void TPDEDataSet::BindVariant(sqlite3_stmt* Stmt, int Index, TFieldType Type, const Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty()) {
    sqlite3_bind_null(Stmt, Index);
    return;
  }
  switch (Type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftBoolean:
      if (Value.VarType() == varString) {
        std::string t = Trim(Value.AsString());
        // A word for a boolean: "True" in whatever case gives 1 and another word gives 0. Text
        // that starts with a digit or a minus sign is treated as a number below.
        if (Type == ftBoolean && !t.empty() && !std::isdigit(static_cast<unsigned char>(t[0])) && t[0] != '-') {
          sqlite3_bind_int64(Stmt, Index, SameText(t, "True") ? 1 : 0);
          return;
        }
        char* end = nullptr;
        long long x = std::strtoll(t.c_str(), &end, 10);
        // The number counts when the whole text was used up. "12a" is bound as text rather than as
        // 12, so it does not match rows that hold 12.
        if (end != nullptr && *end == 0 && !t.empty())
          sqlite3_bind_int64(Stmt, Index, x);
        else
          sqlite3_bind_text(Stmt, Index, Cp1252ToUtf8(t).c_str(), -1, SQLITE_TRANSIENT);
        return;
      }
      sqlite3_bind_int64(Stmt, Index, Type == ftBoolean ? (Value.AsBoolean() ? 1 : 0) : Value.AsInt64());
      return;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      if (Value.VarType() == varString) {
        std::string t = Trim(Value.AsString());
        char* end = nullptr;
        double x = std::strtod(t.c_str(), &end);
        if (end != nullptr && *end == 0 && !t.empty())
          sqlite3_bind_double(Stmt, Index, x);
        else
          sqlite3_bind_text(Stmt, Index, Cp1252ToUtf8(t).c_str(), -1, SQLITE_TRANSIENT);
        return;
      }
      sqlite3_bind_double(Stmt, Index, Value.AsDouble());
      return;
    case ftDate:
    case ftTime:
    case ftDateTime: {
      TDateTime dt = Value.VarType() == varString ? StrToDateTime(Value.AsString()) : Value.AsDateTime();
      TTimeStamp ts = DateTimeToTimeStamp(dt);
      // Dates and times are bound as text in the form WriteRow stores them, so SQL compares them
      // with the stored text character by character. SQLITE_TRANSIENT makes SQLite copy the text,
      // which is gone when this block ends.
      std::string text = Type == ftDate ? DayToText(ts.Date) : Type == ftTime ? MsToText(ts.Time)
                                                                              : DayToText(ts.Date) + " " + MsToText(ts.Time);
      sqlite3_bind_text(Stmt, Index, text.c_str(), -1, SQLITE_TRANSIENT);
      return;
    }
    default:
      sqlite3_bind_text(Stmt, Index, Cp1252ToUtf8(Value.AsString()).c_str(), -1, SQLITE_TRANSIENT);
  }
}

// Follows the storage class of the value in this row, not the column's declared type, since SQLite
// lets the two differ. A null leaves the value in its initial state.
TPdeValue TPDEDataSet::ReadColumn(sqlite3_stmt* Stmt, int Index) {
  TPdeValue v;
  switch (sqlite3_column_type(Stmt, Index)) {
    case SQLITE_INTEGER:
      v.kind = TPdeValue::vkInteger, v.i = sqlite3_column_int64(Stmt, Index);
      break;
    case SQLITE_FLOAT:
      v.kind = TPdeValue::vkFloat, v.d = sqlite3_column_double(Stmt, Index);
      break;
    case SQLITE_TEXT:
      v.kind = TPdeValue::vkText;
      v.s.assign(reinterpret_cast<const char*>(sqlite3_column_text(Stmt, Index)),
                 static_cast<size_t>(sqlite3_column_bytes(Stmt, Index)));
      break;
    case SQLITE_BLOB: {
      v.kind = TPdeValue::vkBlob;
      const void* p = sqlite3_column_blob(Stmt, Index);
      // SQLite gives a null pointer for a BLOB of length zero. The kind is already set, so such a
      // value stays an empty BLOB and does not turn into a null.
      if (p != nullptr) v.s.assign(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(Stmt, Index)));
      break;
    }
    default:
      break;
  }
  return v;
}

// Looks for words inside the declaration, so the order of the tests matters: "DATETIME" also
// contains "DATE" and "TIME", and "SMALLINT" contains "INT"; the longer words must be tried first.
TFieldType TPDEDataSet::TypeFromDecl(const std::string& Decl, int& Size) {
  std::string d = UpperCase(Decl);
  Size = 0;
  auto has = [&](const char* w) { return d.find(w) != std::string::npos; };
  int n = 0;
  size_t paren = d.find('(');
  // The first number in parentheses is the length: VARCHAR(40) gives a string of 40. Without one,
  // a text column gets 255.
  if (paren != std::string::npos) n = std::atoi(d.c_str() + paren + 1);
  if (has("TIMESTAMP") || has("DATETIME")) return ftDateTime;
  if (has("DATE")) return ftDate;
  if (has("TIME")) return ftTime;
  if (has("MEMO") || has("CLOB")) return ftMemo;
  if (has("GRAPHIC")) return ftGraphic;
  if (has("BLOB")) return ftBlob;
  if (has("CHAR") || has("TEXT") || has("STRING") || d.empty()) {
    Size = n > 0 ? n : 255;
    return ftString;
  }
  if (has("BOOL")) return ftBoolean;
  if (has("SMALLINT")) return ftSmallint;
  if (has("WORD")) return ftWord;
  if (has("INT")) return ftInteger;
  if (has("MONEY") || has("CURRENCY")) return ftCurrency;
  if (has("NUMERIC") || has("DECIMAL") || has("BCD")) {
    // Four decimal places, which agrees with the ten-thousandths in which the record buffer keeps
    // the type.
    Size = 4;
    return ftBCD;
  }
  if (has("REAL") || has("FLOA") || has("DOUB")) return ftFloat;
  Size = 255;
  return ftString;
}

// ---- editing -------------------------------------------------------------------------------------

namespace {
// Doubling inner quotes keeps a name in one piece inside the statement: a"b becomes "a""b".
std::string Quote(const std::string& name) { return "\"" + StringReplace(name, "\"", "\"\"", rfReplaceAll) + "\""; }

void Step(sqlite3* db, sqlite3_stmt* stmt) {
  int rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    // Message and code are read before the statement is finalized, while they still belong to this
    // error. Step finalizes when it fails and throws, so its callers finalize after success alone.
    std::string message = Utf8ToCp1252(sqlite3_errmsg(db));
    int ext = sqlite3_extended_errcode(db);
    sqlite3_finalize(stmt);
    // Duplicate keys get a code of their own, so a caller can tell them from other SQL errors.
    bool keyviol = ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY;
    int code = keyviol ? PDEERR_KEYVIOL : PDEERR_SQL;
    throw EDBEngineError(code, PdeErrorText(code) + "\n" + message);
  }
}

sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    std::string message = Utf8ToCp1252(sqlite3_errmsg(db));
    throw EDBEngineError(PDEERR_SQL, PdeErrorText(PDEERR_SQL) + "\n" + message);
  }
  return stmt;
}
}  // namespace

// Turns a record buffer into an INSERT or UPDATE, runs it and brings keyset, held rows and cursor
// in line with the stored row. The first loop picks the columns to write, and the order of cols
// then fixes both the column list and the numbers of the parameters.
void TPDEDataSet::WriteRow(TRecordBuffer Buffer, bool Insert) {
  std::string table = LiveTable();
  if (table.empty()) DatabaseError(dbconsts::SDataSetReadOnly, this);
  sqlite3* db = DB();
  std::vector<int> cols;
  std::vector<TPdeValue> values(columns_.size());
  std::vector<bool> blob_changed(columns_.size(), false);
  for (size_t i = 0; i < columns_.size(); ++i) {
    const Column& c = columns_[i];
    // A column without a name in the table has nothing to be written to.
    if (c.sql.empty()) continue;
    const char* slot = Buffer + offsets_[i];
    if (IsBlobType(c.type)) {
      std::int32_t tag = 0;
      std::memcpy(&tag, slot + 1, 4);
      if (slot[0] != 0 && tag == -1) continue;  // unchanged
      // A null slot, or tag 0, gets here as well and writes a null, which is how a content is
      // cleared.
      blob_changed[i] = true;
      if (slot[0] != 0 && tag > 0) {
        values[i].kind = c.type == ftMemo || c.type == ftFmtMemo ? TPdeValue::vkText : TPdeValue::vkBlob;
        values[i].s = blob_store_[static_cast<size_t>(tag)];
        if (values[i].kind == TPdeValue::vkText) values[i].s = Cp1252ToUtf8(values[i].s);
      }
    } else {
      values[i] = NativeToValue(static_cast<int>(i), slot);
      // Leaving the column out lets the database assign the number; an explicit value in the
      // record is written as it is.
      if (Insert && c.autoinc && values[i].kind == TPdeValue::vkNull) continue;
    }
    cols.push_back(static_cast<int>(i));
  }
  std::string sql;
  if (Insert) {
    sql = "INSERT INTO " + Quote(Cp1252ToUtf8(table));
    if (cols.empty()) {
      // SQL has no INSERT with an empty column list, so a record with nothing to write needs this
      // form.
      sql += " DEFAULT VALUES";
    } else {
      std::string names, marks;
      for (int i : cols) {
        names += (names.empty() ? "" : ", ") + Quote(Cp1252ToUtf8(columns_[static_cast<size_t>(i)].sql));
        marks += marks.empty() ? "?" : ", ?";
      }
      sql += " (" + names + ") VALUES (" + marks + ")";
    }
  } else {
    if (cols.empty()) return;
    sql = "UPDATE " + Quote(Cp1252ToUtf8(table)) + " SET ";
    bool first = true;
    for (int i : cols) {
      sql += (first ? "" : ", ") + Quote(Cp1252ToUtf8(columns_[static_cast<size_t>(i)].sql)) + " = ?";
      first = false;
    }
    sql += " WHERE rowid = ?";
  }
  sqlite3_stmt* stmt = Prepare(db, sql);
  int n = 1;
  for (int i : cols) {
    const TPdeValue& v = values[static_cast<size_t>(i)];
    switch (v.kind) {
      case TPdeValue::vkNull:
        sqlite3_bind_null(stmt, n);
        break;
      case TPdeValue::vkInteger:
        sqlite3_bind_int64(stmt, n, v.i);
        break;
      case TPdeValue::vkFloat:
        sqlite3_bind_double(stmt, n, v.d);
        break;
      case TPdeValue::vkText:
        sqlite3_bind_text(stmt, n, v.s.c_str(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
        break;
      case TPdeValue::vkBlob:
        sqlite3_bind_blob(stmt, n, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
        break;
    }
    ++n;
  }
  std::int64_t id = BufferRowId(Buffer);
  // After the loop n is one past the last column, the number of the parameter in the WHERE clause.
  if (!Insert) sqlite3_bind_int64(stmt, n, id);
  Step(db, stmt);
  sqlite3_finalize(stmt);
  // Asked right after the insert, before another statement on this connection can insert a row and
  // change the answer.
  if (Insert) id = sqlite3_last_insert_rowid(db);
  // The stored row as the cursor will read it.
  std::vector<TPdeValue> stored;
  bool held = !held_rows_.empty() || readonly_answer_;
  // With held rows, the written row is patched in memory and a new one goes to the end of the
  // keyset; nothing is fetched again. Otherwise the keyset is built anew below.
  if (held) {
    auto it = held_rows_.find(id);
    if (it != held_rows_.end()) stored = it->second;
    stored.resize(columns_.size());
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (IsBlobType(columns_[i].type)) {
        // A BLOB that was not edited has no content in values, so the held content is left in
        // place.
        if (blob_changed[i]) stored[i] = values[i];
      } else {
        stored[i] = values[i];
        if (columns_[i].autoinc && Insert && stored[i].kind == TPdeValue::vkNull)
          stored[i].kind = TPdeValue::vkInteger, stored[i].i = id;
      }
    }
    held_rows_[id] = stored;
    if (Insert) {
      positions_[id] = KeysetSize();
      keyset_.push_back(id);
    }
    cursor_ = PositionOf(id);
  } else {
    // Rebuild around the written row: it may have moved in the index order.
    cursor_ = -1;
    RebuildKeyset();
    int pos = PositionOf(id);
    cursor_ = pos >= 0 ? pos : std::min(cursor_, KeysetSize() - 1);
  }
  // An inserted record learns its rowid here, so its bookmark and record number can find the row.
  std::memcpy(Buffer + info_offset_, &id, 8);
}

void TPDEDataSet::InternalPost() {
  // The failure is cleared as it is thrown, so it stops one post; nothing has been written at that
  // point.
  if (blob_failure_) std::rethrow_exception(std::exchange(blob_failure_, nullptr));
  WriteRow(ActiveBuffer(), State() == dsInsert);
}

void TPDEDataSet::InternalAddRecord(TRecordBuffer Buffer, bool /*Append*/) { WriteRow(Buffer, true); }

void TPDEDataSet::InternalDelete() {
  std::string table = LiveTable();
  if (table.empty()) DatabaseError(dbconsts::SDataSetReadOnly, this);
  std::int64_t id = BufferRowId(ActiveBuffer());
  sqlite3_stmt* stmt = Prepare(DB(), "DELETE FROM " + Quote(Cp1252ToUtf8(table)) + " WHERE rowid = ?");
  sqlite3_bind_int64(stmt, 1, id);
  // The database goes first: if the delete fails, Step throws and the keyset and held rows are
  // still as they were.
  Step(DB(), stmt);
  sqlite3_finalize(stmt);
  held_rows_.erase(id);
  int pos = PositionOf(id);
  if (pos >= 0) {
    keyset_.erase(keyset_.begin() + pos);
    positions_.clear();
    // Rows after the deleted one move up, so the positions are numbered afresh. With ids 5, 8, 9
    // and 8 deleted, 9 moves to position 1, and the cursor at 1 now stands on it. After the last
    // row is deleted, the cursor stands past the end.
    for (int i = 0; i < KeysetSize(); ++i) positions_[keyset_[static_cast<size_t>(i)]] = i;
    cursor_ = pos;
  }
}

// ---- searching -----------------------------------------------------------------------------------

bool TPDEDataSet::Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  // Walks the keyset from its first row and compares the fields as text, so filtered-out rows are
  // not found. The cursor moves, with its scroll events, once a match is known; without one it
  // stays put.
  CheckBrowseMode();
  std::vector<TField*> fields;
  GetFieldList(fields, KeyFields);
  std::vector<std::string> wanted;
  for (size_t i = 0; i < fields.size(); ++i)
    wanted.push_back(KeyValues.IsArray() ? VarToStr(KeyValues[static_cast<int>(i)]) : VarToStr(KeyValues));
  // One buffer serves all rows. Its calculated area stays zero, so calculated fields read as null
  // during the search.
  std::vector<char> buffer(static_cast<size_t>(buffer_size_), '\0');
  std::vector<TPdeValue> values;
  for (int pos = 0; pos < KeysetSize(); ++pos) {
    if (!LoadRow(pos, values)) continue;
    ValuesToBuffer(values, buffer.data(), keyset_[static_cast<size_t>(pos)]);
    bool match = true;
    WithRecordBuffer(buffer.data(), [&] {
      for (size_t i = 0; i < fields.size() && match; ++i) {
        std::string value = fields[i]->AsString();
        // Cuts the field's text to the length of the wanted one: "Smith" becomes "Sm" when "Sm" is
        // looked for.
        if (Options.Contains(TLocateOption::loPartialKey)) value = value.substr(0, wanted[i].size());
        match = Options.Contains(TLocateOption::loCaseInsensitive) ? AnsiSameText(value, wanted[i])
                                                                   : value == wanted[i];
      }
    });
    if (!match) continue;
    DoBeforeScroll();
    cursor_ = pos;
    Resync({rmExact, rmCenter});
    DoAfterScroll();
    return true;
  }
  return false;
}

Variant TPDEDataSet::Lookup(const std::string& KeyFields, const Variant& KeyValues, const std::string& ResultFields) {
  // Searches like Locate, by exact text, but leaves the cursor alone and fires no scroll events.
  // ResultFields is taken as the name of a single field.
  std::vector<TField*> fields;
  GetFieldList(fields, KeyFields);
  TField* result_field = FieldByName(ResultFields);
  std::vector<char> buffer(static_cast<size_t>(buffer_size_), '\0');
  std::vector<TPdeValue> values;
  for (int pos = 0; pos < KeysetSize(); ++pos) {
    if (!LoadRow(pos, values)) continue;
    ValuesToBuffer(values, buffer.data(), keyset_[static_cast<size_t>(pos)]);
    bool match = true;
    Variant result = Variant::Null();
    WithRecordBuffer(buffer.data(), [&] {
      for (size_t i = 0; i < fields.size() && match; ++i) {
        Variant want = KeyValues.IsArray() ? KeyValues[static_cast<int>(i)] : KeyValues;
        match = fields[i]->AsString() == VarToStr(want);
      }
      // Read inside the callback, because the field shows the row under test just as long as the
      // record buffer is switched over.
      if (match) result = result_field->Value();
    });
    if (match) return result;
  }
  return Variant::Null();
}
