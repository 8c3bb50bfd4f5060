/*
 * Keeps lists of strings with attached object pointers and converts them to and from line text,
 * delimited text, name and value pairs and files. The base class builds its operations on a few
 * storage methods that a descendant supplies, and the vector-backed list overrides several of them
 * to keep sorted order and fire events. Parsing replaces the contents by clearing the list and
 * adding item by item, so a sorted list reorders what it reads and applies its duplicates rule.
 * Compound changes are bracketed by BeginUpdate and EndUpdate, which nest through a counter, so
 * that listeners hear of one change.
 */
#include "platform/rtl/stringlist.h"

#include <algorithm>
#include <cerrno>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"

namespace {

// The cast matters where char is signed: bytes from 0x80 up, such as accented letters, would be
// negative and pass for blanks.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Splits text at CR LF, LF or CR; a final line break adds no empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(text.substr(start, i - start));
      // Takes CR LF as one break, while LF CR counts as two with an empty line between them.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  // Only a non-empty remainder is added: "a\n\n" gives "a" and "", with nothing for the end of the
  // text.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

// ---- TStrings -------------------------------------------------------------------

TStrings::~TStrings() = default;

void TStrings::Error(const char* message, int index) const { throw EStringListError(message, {index}); }

void TStrings::Put(int index, const std::string& s) {
  // Fetched first, because Delete drops the object along with the string.
  TObject* object = GetObject(index);
  TUpdating updating(this);
  Delete(index);
  InsertObject(index, s, object);
  updating.Close();
}

TObject* TStrings::GetObject(int) const { return nullptr; }

// Objects are ignored here and GetObject gives null, so a descendant that stores them has to
// override both.
void TStrings::PutObject(int, TObject*) {}

int TStrings::Add(const std::string& s) {
  int index = Count();
  Insert(index, s);
  return index;
}

int TStrings::AddObject(const std::string& s, TObject* object) {
  int index = Add(s);
  // Uses the index Add returned rather than the last one, since a descendant may place the string
  // elsewhere.
  PutObject(index, object);
  return index;
}

void TStrings::InsertObject(int index, const std::string& s, TObject* object) {
  Insert(index, s);
  PutObject(index, object);
}

void TStrings::AddStrings(const TStrings& strings) {
  TUpdating updating(this);
  for (int i = 0; i < strings.Count(); ++i) AddObject(strings.Get(i), strings.GetObject(i));
  updating.Close();
}

void TStrings::Assign(const TStrings& source) {
  // Clearing the list would empty the source too if they were the same.
  if (&source == this) return;
  TUpdating updating(this);
  Clear();
  AddStrings(source);
  updating.Close();
}

void TStrings::Exchange(int index1, int index2) {
  TUpdating updating(this);
  // Both strings and objects are copied before the first Put overwrites one. PutObject follows
  // each Put because Put keeps the object that was at that index.
  std::string s1 = Get(index1), s2 = Get(index2);
  TObject *o1 = GetObject(index1), *o2 = GetObject(index2);
  Put(index1, s2);
  PutObject(index1, o2);
  Put(index2, s1);
  PutObject(index2, o1);
  updating.Close();
}

void TStrings::Move(int cur_index, int new_index) {
  if (cur_index == new_index) return;
  TUpdating updating(this);
  std::string s = Get(cur_index);
  TObject* o = GetObject(cur_index);
  // Checked before the deletion, so a bad target loses nothing. The target counts positions after
  // the removal: moving 0 to 2 in a, b, c gives b, c, a.
  if (new_index < 0 || new_index >= Count()) Error("List index out of bounds (%d)", new_index);
  Delete(cur_index);
  InsertObject(new_index, s, o);
  updating.Close();
}

int TStrings::IndexOf(const std::string& s) const {
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}

int TStrings::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    std::string line = Get(i);
    size_t sep = line.find(name_value_separator_);
    // Only the first separator splits a line, so "a=b=c" has the name "a". A line without a
    // separator never matches, not even an empty name.
    if (sep != std::string::npos && CompareStrings(line.substr(0, sep), name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const TObject* object) const {
  for (int i = 0; i < Count(); ++i)
    if (GetObject(i) == object) return i;
  return -1;
}

bool TStrings::Equals(const TStrings& other) const {
  if (Count() != other.Count()) return false;
  // Compares the exact bytes, unlike IndexOf, which goes through CompareStrings; attached objects
  // are not compared.
  for (int i = 0; i < Count(); ++i)
    if (Get(i) != other.Get(i)) return false;
  return true;
}

std::string TStrings::Text() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    out += Get(i);
    out += "\r\n";
  }
  return out;
}

void TStrings::SetText(const std::string& text) {
  TUpdating updating(this);
  Clear();
  for (std::string& line : SplitLines(text)) Add(line);
  updating.Close();
}

std::string TStrings::DelimitedText() const { return JoinDelimited(delimiter_, quote_char_); }

void TStrings::SetDelimitedText(const std::string& text) { SplitDelimited(text, delimiter_, quote_char_); }

std::string TStrings::CommaText() const { return JoinDelimited(',', '"'); }

void TStrings::SetCommaText(const std::string& text) { SplitDelimited(text, ',', '"'); }

std::string TStrings::JoinDelimited(char delimiter, char quote_char) const {
  // A lone empty string is written quoted, so that reading gives it back.
  if (Count() == 1 && Get(0).empty()) return std::string(2, quote_char);
  // Readers skip blanks around items; when the delimiter is such a blank,
  // an empty item between two of them is written quoted to be seen at all.
  const bool blank_delimiter = IsBlankOrControl(delimiter);
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    std::string s = Get(i);
    // With a space as delimiter, the strings a, "" and b are written as a "" b; without the quotes
    // the empty one would vanish on reading.
    bool quote = (s.empty() && blank_delimiter) || std::any_of(s.begin(), s.end(), [&](char c) {
      return IsBlankOrControl(c) || c == quote_char || c == delimiter;
    });
    if (i > 0) out += delimiter;
    out += quote ? AnsiQuotedStr(s, quote_char) : s;
  }
  return out;
}

void TStrings::SplitDelimited(const std::string& text, char delimiter, char quote_char) {
  TUpdating updating(this);
  Clear();
  size_t p = 0;
  const size_t n = text.size();
  while (p < n && IsBlankOrControl(text[p])) ++p;
  while (p < n) {
    std::string item;
    if (text[p] == quote_char) {
      // The position has to come back past the closing quote, because nothing else in the loop
      // steps over a quoted item.
      item = AnsiExtractQuotedStr(text, p, quote_char);
    } else {
      // An item that starts at a delimiter is empty, which is how "a,,b" keeps its middle string.
      // Blanks end an item as well, so "a b" gives two items even when the delimiter is a comma.
      size_t start = p;
      while (p < n && !IsBlankOrControl(text[p]) && text[p] != delimiter) ++p;
      item = text.substr(start, p - start);
    }
    Add(item);
    while (p < n && IsBlankOrControl(text[p])) ++p;
    // When the delimiter is itself a blank, the skip above has already consumed it and this test
    // fails, so "a  b" split at spaces gives just a and b.
    if (p < n && text[p] == delimiter) {
      ++p;
      // A delimiter that ends the text closes an empty last item ("a," is
      // "a" and ""), as writing such a list produces it.
      if (p == n) Add("");
      while (p < n && IsBlankOrControl(text[p])) ++p;
    }
  }
  updating.Close();
}

std::string TStrings::Names(int index) const {
  std::string line = Get(index);
  size_t sep = line.find(name_value_separator_);
  return sep == std::string::npos ? std::string() : line.substr(0, sep);
}

std::string TStrings::ValueFromIndex(int index) const {
  std::string line = Get(index);
  size_t sep = line.find(name_value_separator_);
  // Everything after the first separator is the value, later separators included: "a=b=c" gives
  // "b=c".
  return sep == std::string::npos ? std::string() : line.substr(sep + 1);
}

std::string TStrings::Values(const std::string& name) const {
  int index = IndexOfName(name);
  // A missing name and a line with an empty value both return "", so a caller who must tell them
  // apart needs IndexOfName.
  return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStrings::SetValues(const std::string& name, const std::string& value) {
  int index = IndexOfName(name);
  if (!value.empty()) {
    std::string line = name + name_value_separator_ + value;
    if (index < 0)
      Add(line);
    else
      Put(index, line);
  } else if (index >= 0) {
    Delete(index);
  }
}

// The state change is announced while the count reads 0, so that the list's
// own notifications go out at the outermost ends.
void TStrings::BeginUpdate() {
  // The counter rises only after this call, because Changing stays silent once UpdateCount is
  // above 0.
  if (update_count_ == 0) SetUpdateState(true);
  ++update_count_;
}

void TStrings::EndUpdate() {
  // A surplus EndUpdate is ignored, so the counter never drops below zero.
  if (update_count_ == 0) return;
  if (--update_count_ == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

int TStrings::CompareStrings(const std::string& a, const std::string& b) const { return AnsiCompareText(a, b); }

void TStrings::LoadFromFile(const std::string& file_name) {
  TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TStrings::SaveToFile(const std::string& file_name) const {
  TFileStream file(file_name, fmCreate);
  SaveToStream(file);
}

void TStrings::LoadFromStream(TStream& stream) {
  // Reads from the current position to the end, so bytes the caller has already consumed are left
  // out.
  std::string bytes = stream.ReadString(stream.Size() - stream.Position());
  SetText(TextFileBytesToAnsi(bytes));
}

void TStrings::SaveToStream(TStream& stream) const { stream.WriteString(Text()); }

std::vector<std::string> TStrings::ToVector() const {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(Count()));
  for (int i = 0; i < Count(); ++i) out.push_back(Get(i));
  return out;
}

// ---- TStringList -------------------------------------------------------------------

TStringList::~TStringList() = default;

// The sort flags travel with the items, since their order holds only under the same comparison.
// The event handlers and the update count are not copied.
TStringList::TStringList(const TStringList& other)
    : TStrings(), items_(other.items_), sorted_(other.sorted_), case_sensitive_(other.case_sensitive_),
      duplicates_(other.duplicates_) {
  SetDelimiter(other.Delimiter());
  SetQuoteChar(other.QuoteChar());
  SetNameValueSeparator(other.NameValueSeparator());
}

TStringList& TStringList::operator=(const TStringList& other) {
  // Unlike copy construction, this takes over strings and objects only: the target keeps its
  // sorting, duplicates rule, separators and handlers, and its events fire.
  if (this != &other) Assign(other);
  return *this;
}

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) Error("List index out of bounds (%d)", index);
}

std::string TStringList::Get(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].text;
}

void TStringList::Put(int index, const std::string& s) {
  // Changing a text in place could break the order that Find relies on.
  if (sorted_) throw EStringListError("Operation not allowed on sorted string list");
  CheckIndex(index);
  Changing();
  items_[static_cast<size_t>(index)].text = s;
  Changed();
}

TObject* TStringList::GetObject(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].object;
}

void TStringList::PutObject(int index, TObject* object) {
  CheckIndex(index);
  Changing();
  items_[static_cast<size_t>(index)].object = object;
  Changed();
}

// Checks neither the index nor the sort order; Insert and AddObject settle both before calling it.
void TStringList::InsertItem(int index, const std::string& s, TObject* object) {
  Changing();
  items_.insert(items_.begin() + index, Item{s, object});
  Changed();
}

void TStringList::Insert(int index, const std::string& s) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted string list");
  // An index equal to Count is allowed and appends.
  if (index < 0 || index > Count()) Error("List index out of bounds (%d)", index);
  InsertItem(index, s, nullptr);
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list changes nothing, so it fires no events of its own.
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

int TStringList::Add(const std::string& s) { return AddObject(s, nullptr); }

int TStringList::AddObject(const std::string& s, TObject* object) {
  int index;
  if (!sorted_) {
    index = Count();
  } else if (Find(s, index)) {
    switch (duplicates_) {
      case dupIgnore:
        return index;
      case dupError:
        throw EStringListError("String list does not allow duplicates");
      case dupAccept:
        break;
    }
  }
  InsertItem(index, s, object);
  return index;
}

void TStringList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
  Changed();
}

int TStringList::IndexOf(const std::string& s) const {
  if (!sorted_) return TStrings::IndexOf(s);
  int index;
  return Find(s, index) ? index : -1;
}

// Needs items ordered by CompareStrings. Looking for b in a, b, b, c probes index 1 (equal, so
// high becomes 0), then index 0 (less, so low becomes 1), and returns true with index 1. A string
// that is absent leaves low at its insertion point, which is Count when it belongs after the last
// item.
bool TStringList::Find(const std::string& s, int& index) const {
  int low = 0, high = Count() - 1;
  bool found = false;
  while (low <= high) {
    int mid = (low + high) / 2;
    int c = CompareStrings(items_[static_cast<size_t>(mid)].text, s);
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
      if (c == 0) found = true;  // keep going left: the first equal string
    }
  }
  index = low;
  return found;
}

void TStringList::CustomSort(const std::function<int(TStringList&, int, int)>& compare) {
  if (Count() < 2) return;
  Changing();
  // Sort a permutation, asking the comparison about the current positions.
  std::vector<int> order(static_cast<size_t>(Count()));
  for (int i = 0; i < Count(); ++i) order[static_cast<size_t>(i)] = i;
  // The items stay in place while the comparison runs, since it is given indexes into the list; it
  // must not change the list. For c, a, b the order becomes 1, 2, 0. The stable sort keeps equal
  // strings in their earlier order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  for (int i : order) sorted.push_back(items_[static_cast<size_t>(i)]);
  items_ = std::move(sorted);
  Changed();
}

void TStringList::Sort() {
  CustomSort([](TStringList& list, int a, int b) {
    return list.CompareStrings(list.items_[static_cast<size_t>(a)].text, list.items_[static_cast<size_t>(b)].text);
  });
}

void TStringList::SetSorted(bool sorted) {
  if (sorted_ == sorted) return;
  // Sorts before the flag goes up, because IndexOf and AddObject use binary search once sorted_ is
  // true. Turning the flag off leaves the order as it is.
  if (sorted) Sort();
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool case_sensitive) {
  if (case_sensitive_ == case_sensitive) return;
  case_sensitive_ = case_sensitive;
  // The old order may not hold under the new comparison, and Find would then miss strings.
  if (sorted_) Sort();
}

int TStringList::CompareStrings(const std::string& a, const std::string& b) const {
  return case_sensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

void TStringList::SetUpdateState(bool updating) {
  if (updating)
    Changing();
  else
    Changed();
}

void TStringList::Changed() {
  // Inside an update the counter is above 0 and single changes stay silent; EndUpdate brings it to
  // 0 first and then arrives here through SetUpdateState.
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}
