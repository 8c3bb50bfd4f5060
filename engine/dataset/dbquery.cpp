// The query component and its parameters.
//
// Engine form of a parameter value, the bytes a statement receives:
//   ftString            the characters and one zero byte
//   ftSmallint, ftWord  16-bit integer;  ftBoolean 16-bit, 1 true, 0 false
//   ftInteger           32-bit integer
//   ftDate              32-bit day number, 1 January of year 1 being day 1
//   ftTime              32-bit milliseconds since midnight
//   ftFloat, ftCurrency 8-byte double
//   ftBCD               the BCD stored form with 4 decimals
//   ftDateTime          8-byte double: day number * 86,400,000 + milliseconds
#include "engine/dataset/dbquery.h"

#include <cstring>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/vdbconsts.h"
#include "engine/storage/valueconv.h"
#include "engine/storage/vdberrors.h"
#include "platform/db/dbconsts.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

namespace {

// At most this many parameters, and their values with a presence byte each
// within 16-bit offsets.
constexpr int kMaxParams = 1024;
constexpr int kMaxParamBytes = 65535;

// Gives the engine's field type for a parameter type. 0 means there is no engine form, and
// SetParams refuses such a parameter, ftUnknown among them. Currency travels as a plain double,
// which SetParams marks as money through the subtype.
Byte EngineType(TFieldType type) {
  switch (type) {
    case ftString: return etString;
    case ftSmallint: return etInt16;
    case ftInteger:
    case ftAutoInc: return etInt32;
    case ftWord: return etUInt16;
    case ftBoolean: return etBoolean;
    case ftFloat:
    case ftCurrency: return etFloat;
    case ftBCD: return etBCD;
    case ftDate: return etDate;
    case ftTime: return etTime;
    case ftDateTime: return etTimeStamp;
    default: return 0;
  }
}

}  // namespace

// --- TVDBParam -------------------------------------------------------------------------

TVDBParam::TVDBParam(TVDBParams* Params, TVDBParamType ParamType) : owner_(nullptr), value_(Integer{0}), paramType_(ParamType) {
  if (Params) Params->AddParam(this);
}

TVDBParam::~TVDBParam() {
  if (owner_) owner_->RemoveParam(this);
}

// Puts the value back to integer 0 and leaves the null and bound flags as they are. It has to come
// before the value: called afterwards it discards what was set.
void TVDBParam::SetDataType(TFieldType Value) {
  value_ = Variant(Integer{0});
  dataType_ = Value;
}

void TVDBParam::InitValue() {
  bound_ = true;
  null_ = false;
}

void TVDBParam::Clear() {
  null_ = true;
  value_ = Variant(Integer{0});
}

void TVDBParam::SetAsString(const std::string& Value) {
  InitValue();
  dataType_ = ftString;
  value_ = Variant(Value);
}
void TVDBParam::SetAsInteger(Integer Value) {
  InitValue();
  dataType_ = ftInteger;
  value_ = Variant(Value);
}
// SetAsInteger marks the parameter ftInteger, so the narrower type must be set after the call. The
// value stays a full Integer here; GetData narrows it to 16 bits when the bytes are made.
void TVDBParam::SetAsSmallInt(Integer Value) {
  SetAsInteger(Value);
  dataType_ = ftSmallint;
}
void TVDBParam::SetAsWord(Integer Value) {
  SetAsInteger(Value);
  dataType_ = ftWord;
}
void TVDBParam::SetAsFloat(double Value) {
  InitValue();
  dataType_ = ftFloat;
  value_ = Variant(Value);
}
void TVDBParam::SetAsCurrency(double Value) {
  SetAsFloat(Value);
  dataType_ = ftCurrency;
}
void TVDBParam::SetAsBCD(Currency Value) {
  InitValue();
  dataType_ = ftBCD;
  value_ = Variant(Value);
}
void TVDBParam::SetAsBoolean(bool Value) {
  InitValue();
  dataType_ = ftBoolean;
  value_ = Variant(Value);
}
void TVDBParam::SetAsDate(TDateTime Value) {
  InitValue();
  dataType_ = ftDate;
  value_ = Variant::FromDate(Value);
}
void TVDBParam::SetAsTime(TDateTime Value) {
  SetAsDate(Value);
  dataType_ = ftTime;
}
void TVDBParam::SetAsDateTime(TDateTime Value) {
  SetAsDate(Value);
  dataType_ = ftDateTime;
}

// Takes the type from the Variant, replacing the one set before: a currency value becomes ftBCD, a
// date ftDateTime. Null has no type of its own and ends as ftUnknown with the null flag set;
// SetDataType afterwards gives it a type without clearing that flag.
void TVDBParam::SetAsVariant(const Variant& Value) {
  InitValue();
  switch (Value.VarType()) {
    case varSmallint: dataType_ = ftSmallint; break;
    case varInteger: dataType_ = ftInteger; break;
    case varSingle:
    case varDouble: dataType_ = ftFloat; break;
    case varCurrency: dataType_ = ftBCD; break;
    case varDate: dataType_ = ftDateTime; break;
    case varOleStr:
    case varString: dataType_ = ftString; break;
    case varBoolean: dataType_ = ftBoolean; break;
    default: dataType_ = ftUnknown; break;
  }
  value_ = Value;
  if (Value.IsNull()) null_ = true;
}

Variant TVDBParam::AsVariant() const { return null_ ? Variant::Null() : value_; }

// Unlike the SetAs methods this keeps the type the parameter already has and converts the text to
// it: "12" in an ftInteger parameter is stored as the number 12. Without a type the parameter
// becomes a string.
void TVDBParam::SetText(const std::string& Value) {
  InitValue();
  if (dataType_ == ftUnknown) dataType_ = ftString;
  value_ = Variant(Value);
  switch (dataType_) {
    case ftSmallint:
    case ftInteger:
    case ftWord: value_ = Variant(value_.AsInteger()); break;
    case ftBoolean: value_ = Variant(value_.AsBoolean()); break;
    case ftFloat:
    case ftCurrency: value_ = Variant(value_.AsDouble()); break;
    case ftBCD: value_ = Variant(value_.AsCurrency()); break;
    case ftDate:
    case ftTime:
    case ftDateTime: value_ = Variant::FromDate(value_.AsDateTime()); break;
    default: break;
  }
}

// A null parameter reads as an empty string, 0 or false through these accessors, whatever value_
// holds. GetDataSize builds on that, so a null string measures one byte, its zero end.
std::string TVDBParam::AsString() const { return null_ ? std::string() : value_.AsString(); }
Currency TVDBParam::AsBCD() const { return null_ ? Currency() : value_.AsCurrency(); }
Integer TVDBParam::AsInteger() const { return null_ ? 0 : value_.AsInteger(); }
double TVDBParam::AsFloat() const { return null_ ? 0 : value_.AsDouble(); }
bool TVDBParam::AsBoolean() const { return !null_ && value_.AsBoolean(); }
TDateTime TVDBParam::AsDateTime() const { return null_ ? 0 : value_.AsDateTime(); }

// Must agree byte for byte with what GetData writes, since SetParams and WriteBinaryData size
// their buffers by it. The string "abc" takes 4 bytes, its three characters and the zero byte.
int TVDBParam::GetDataSize() const {
  switch (dataType_) {
    case ftString:
    case ftMemo: return static_cast<int>(AsString().size()) + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean: return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime: return 4;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDateTime: return 8;
    case ftUnknown: DatabaseErrorFmt(SFieldUndefinedType, {name_}, nullptr);
    default: DatabaseErrorFmt(SFieldUnsupportedType, {name_}, nullptr);
  }
}

void TVDBParam::GetData(Byte* Buffer) const {
  // Copied with memcpy because SetParams places a value right after a one-byte presence mark, so
  // the address need not be aligned. The type of v decides how many bytes are written, hence the
  // casts below.
  auto put = [Buffer](auto v) { std::memcpy(Buffer, &v, sizeof v); };
  switch (dataType_) {
    case ftString: {
      const std::string s = AsString();
      std::memcpy(Buffer, s.c_str(), s.size() + 1);
      break;
    }
    case ftSmallint: put(static_cast<SmallInt>(AsInteger())); break;
    case ftWord: put(static_cast<Word>(AsInteger())); break;
    case ftBoolean: put(static_cast<Word>(AsBoolean() ? 1 : 0)); break;
    case ftInteger:
    case ftAutoInc: put(AsInteger()); break;
    case ftDate: put(DateTimeToTimeStamp(AsDateTime()).Date); break;
    case ftTime: put(DateTimeToTimeStamp(AsDateTime()).Time); break;
    case ftFloat:
    case ftCurrency: put(AsFloat()); break;
    case ftBCD: put(CurrToComp(null_ ? Currency() : value_.AsCurrency(), 4)); break;
    // For example, one second past midnight on 2 January of year 1 gives 2 * 86,400,000 + 1,000 =
    // 172,801,000.
    case ftDateTime: put(static_cast<double>(TimeStampToMSecs(DateTimeToTimeStamp(AsDateTime())))); break;
    case ftUnknown: DatabaseErrorFmt(SFieldUndefinedType, {name_}, nullptr);
    default: DatabaseErrorFmt(SFieldUnsupportedType, {name_}, nullptr);
  }
}

void TVDBParam::SetData(const Byte* Buffer) {
  auto get = [Buffer]<typename T>(T) {
    T v;
    std::memcpy(&v, Buffer, sizeof v);
    return v;
  };
  switch (dataType_) {
    case ftString: SetAsString(reinterpret_cast<const char*>(Buffer)); break;
    case ftSmallint: SetAsSmallInt(get(SmallInt{})); break;
    case ftWord: SetAsWord(get(Word{})); break;
    case ftBoolean: SetAsBoolean(get(Word{}) != 0); break;
    case ftInteger: SetAsInteger(get(Integer{})); break;
    case ftFloat: SetAsFloat(get(double{})); break;
    case ftCurrency: SetAsCurrency(get(double{})); break;
    case ftBCD: SetAsBCD(CompToCurr(get(Comp{}))); break;
    case ftDate: SetAsDate(TimeStampToDateTime({0, get(Integer{})})); break;
    // A time has no day, so DateDelta, the day from which TDateTime counts, is put in and the
    // result is a bare fraction: 21,600,000 milliseconds become 0.25, six in the morning.
    case ftTime: SetAsTime(TimeStampToDateTime({get(Integer{}), DateDelta})); break;
    case ftDateTime: SetAsDateTime(TimeStampToDateTime(MSecsToTimeStamp(static_cast<Comp>(get(double{}))))); break;
    case ftUnknown: DatabaseErrorFmt(SFieldUndefinedType, {name_}, nullptr);
    default: DatabaseErrorFmt(SFieldUnsupportedType, {name_}, nullptr);
  }
}

void TVDBParam::AssignParam(const TVDBParam& Param) {
  dataType_ = Param.dataType_;
  if (Param.null_) {
    Clear();
  } else {
    InitValue();
    value_ = Param.value_;
  }
  // Copied after the branches above because InitValue sets the flag. An unbound source thus stays
  // unbound in the copy, and SetParamsFromCursor goes on filling it.
  bound_ = Param.bound_;
  name_ = Param.name_;
  if (paramType_ == ptUnknown) paramType_ = Param.paramType_;
}

void TVDBParam::SetFromField(TField* Field, const Variant& Value) {
  dataType_ = Field->DataType();
  if (dataType_ == ftMemo && Field->Size() >= 256) dataType_ = ftString;
  if (VarIsNull(Value)) {
    Clear();
  } else {
    InitValue();
    value_ = Value;
  }
  // Clear leaves the flag alone, so it is set here for a Null too: a Null taken from a field
  // counts as a given value.
  bound_ = true;
}

void TVDBParam::AssignField(TField* Field) {
  SetFromField(Field, Field->IsNull() ? Variant::Null() : Field->Value());
  name_ = Field->FieldName();
}

void TVDBParam::AssignFieldValue(TField* Field, const Variant& Value) { SetFromField(Field, Value); }

void TVDBParam::Assign(TPersistent* Source) {
  if (auto* param = dynamic_cast<TVDBParam*>(Source)) {
    AssignParam(*param);
  } else if (auto* field = dynamic_cast<TField*>(Source)) {
    AssignField(field);
  } else {
    TPersistent::Assign(Source);
  }
}

void TVDBParam::AssignTo(TPersistent* Dest) {
  if (auto* field = dynamic_cast<TField*>(Dest)) {
    field->SetValue(AsVariant());
  } else {
    TPersistent::AssignTo(Dest);
  }
}

void TVDBParam::LoadFromStream(TStream& Stream, TFieldType BlobType) {
  InitValue();
  dataType_ = BlobType;
  const Int64 size = Stream.Size() - Stream.Position();
  value_ = Variant(Stream.ReadString(std::max<Int64>(size, 0)));
}

void TVDBParam::LoadFromFile(const std::string& FileName, TFieldType BlobType) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream, BlobType);
}

bool TVDBParam::IsEqual(const TVDBParam& Value) const {
  // The Variant types are compared first so that values of different types, such as 1 and "1",
  // count as different even where a conversion would make them equal.
  return VarType(value_) == VarType(Value.value_) && value_ == Value.value_ && name_ == Value.name_ &&
         dataType_ == Value.dataType_ && null_ == Value.null_ && bound_ == Value.bound_ &&
         paramType_ == Value.paramType_;
}

// --- TVDBParams ------------------------------------------------------------------------

TVDBParams::~TVDBParams() { Clear(); }

// A named parameter resolves to the first one of that name. For "A = :x or B = :x" the list has
// two entries, but both indexes return the first, so one assignment serves both places. An index
// out of range raises through at().
TVDBParam* TVDBParams::Items(int Index) const {
  TVDBParam* p = items_.at(static_cast<size_t>(Index));
  return p->Name().empty() ? p : ParamByName(p->Name());
}

TVDBParam* TVDBParams::FindParam(const std::string& Name) const {
  for (TVDBParam* p : items_)
    if (AnsiCompareText(p->Name(), Name) == 0) return p;
  return nullptr;
}

TVDBParam* TVDBParams::ParamByName(const std::string& Name) const {
  TVDBParam* p = FindParam(Name);
  if (!p) DatabaseErrorFmt(SParameterNotFound, {Name}, nullptr);
  return p;
}

TVDBParam* TVDBParams::CreateParam(TFieldType FldType, const std::string& ParamName, TVDBParamType ParamType) {
  auto* p = new TVDBParam(this, ParamType);
  p->SetName(ParamName);
  p->SetDataType(FldType);
  return p;
}

void TVDBParams::AddParam(TVDBParam* Param) {
  items_.push_back(Param);
  Param->owner_ = this;
}

void TVDBParams::RemoveParam(TVDBParam* Param) {
  std::erase(items_, Param);
  Param->owner_ = nullptr;
}

// Each delete runs the parameter's destructor, whose RemoveParam takes it out of items_; that is
// what ends the loop. Pointers handed out by CreateParam or ParamByName are dead afterwards.
void TVDBParams::Clear() {
  while (!items_.empty()) delete items_.back();
}

void TVDBParams::AssignValues(const TVDBParams& Value) {
  for (TVDBParam* p : items_)
    for (TVDBParam* other : Value.items_)
      if (other->Name() == p->Name()) {
        p->AssignParam(*other);
        break;
      }
}

void TVDBParams::Assign(TPersistent* Source) {
  auto* other = dynamic_cast<TVDBParams*>(Source);
  if (!other) {
    TPersistent::Assign(Source);
    return;
  }
  // Clear would delete the very parameters about to be copied.
  if (other == this) return;
  Clear();
  // Starting from ptUnknown lets AssignParam take over the source's parameter type, which it
  // leaves alone otherwise.
  for (TVDBParam* p : other->items_) (new TVDBParam(this, ptUnknown))->Assign(p);
}

void TVDBParams::AssignTo(TPersistent* Dest) {
  if (auto* other = dynamic_cast<TVDBParams*>(Dest)) {
    other->Assign(this);
  } else {
    TPersistent::AssignTo(Dest);
  }
}

bool TVDBParams::IsEqual(const TVDBParams& Value) const {
  if (Count() != Value.Count()) return false;
  for (size_t i = 0; i < items_.size(); ++i)
    if (!items_[i]->IsEqual(*Value.items_[i])) return false;
  return true;
}

namespace {

std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> list;
  // ExtractFieldName works on 1-based positions and moves pos behind the semicolon: "a;b" yields
  // "a" with pos 3, then "b" with pos 4, which ends the loop.
  int pos = 1;
  while (pos <= static_cast<int>(names.size())) list.push_back(ExtractFieldName(names, pos));
  return list;
}

}  // namespace

void TVDBParams::GetParamList(std::vector<TVDBParam*>& List, const std::string& ParamNames) const {
  for (const std::string& name : SplitNames(ParamNames)) List.push_back(ParamByName(name));
}

Variant TVDBParams::GetParamValue(const std::string& ParamName) const {
  if (ParamName.find(';') == std::string::npos) return ParamByName(ParamName)->AsVariant();
  std::vector<TVDBParam*> params;
  GetParamList(params, ParamName);
  Variant values = VarArrayCreate(0, static_cast<int>(params.size()) - 1, varVariant);
  for (size_t i = 0; i < params.size(); ++i) values[static_cast<int>(i)] = params[i]->AsVariant();
  return values;
}

void TVDBParams::SetParamValue(const std::string& ParamName, const Variant& Value) {
  if (ParamName.find(';') == std::string::npos) {
    ParamByName(ParamName)->SetAsVariant(Value);
    return;
  }
  std::vector<TVDBParam*> params;
  // The names are resolved before the first value is set, so an unknown name raises with the
  // parameters unchanged. Value must be an array counted from 0 in the same order.
  GetParamList(params, ParamName);
  for (size_t i = 0; i < params.size(); ++i) params[i]->SetAsVariant(Value[static_cast<int>(i)]);
}

// The binary form of a list, little-endian:
//   u16 version (1 written; 0 and 1 alike, 2 with the three sizes below as u32)
//   u16 count, then per parameter in list order:
//     u8 name length, the name, u8 parameter type, u8 data type,
//     only with a data type: u16 size and the value's engine form,
//     u8 null flag, u8 bound flag
// No value is larger than the reader's 2048-byte work area.
namespace {

constexpr Cardinal kMaxStoredValue = 2048;

Cardinal ReadCount(TStream& stream, bool wide) {
  if (wide) {
    Byte b[4];
    stream.ReadBuffer(b, 4);
    return static_cast<Cardinal>(b[0]) | static_cast<Cardinal>(b[1]) << 8 | static_cast<Cardinal>(b[2]) << 16 |
           static_cast<Cardinal>(b[3]) << 24;
  }
  Byte b[2];
  stream.ReadBuffer(b, 2);
  return static_cast<Cardinal>(b[0]) | static_cast<Cardinal>(b[1]) << 8;
}

Byte ReadByte(TStream& stream) {
  Byte b;
  stream.ReadBuffer(&b, 1);
  return b;
}

void WriteU16(TStream& stream, Word value) {
  const Byte b[2] = {static_cast<Byte>(value), static_cast<Byte>(value >> 8)};
  stream.WriteBuffer(b, 2);
}

void WriteByte(TStream& stream, Byte value) { stream.WriteBuffer(&value, 1); }

}  // namespace

void TVDBParams::ReadBinaryData(TStream& Stream) {
  Clear();
  // The version is 16 bits wide in each form, since it is what tells how wide the later sizes are.
  const Cardinal version = ReadCount(Stream, false);
  if (version > 2) DatabaseError(SInvalidVersion, nullptr);
  const bool wide = version == 2;
  // Every entry takes at least four bytes: a count beyond what the stream
  // holds, or beyond what a statement may have, is damage, refused before
  // anything is made of it.
  const Cardinal count = ReadCount(Stream, wide);
  if (count > static_cast<Cardinal>(kMaxParams) || static_cast<Int64>(count) * 4 > Stream.Size() - Stream.Position())
    DatabaseError(SInvalidVersion, nullptr);
  for (Cardinal i = 0; i < count; ++i) {
    // The list owns the parameter from its constructor on, so a raise further down leaks nothing;
    // the parameters read up to then stay in the list.
    auto* p = new TVDBParam(this, ptUnknown);
    const Cardinal nameLength = wide ? ReadCount(Stream, true) : ReadByte(Stream);
    if (nameLength > 255) DatabaseError(SInvalidVersion, nullptr);
    p->name_ = Stream.ReadString(nameLength);
    if (p->name_.size() != nameLength) DatabaseError(SInvalidVersion, nullptr);
    const Byte paramType = ReadByte(Stream);
    const Byte dataType = ReadByte(Stream);
    if (paramType > ptResult || dataType > ftCursor) DatabaseError(SInvalidVersion, nullptr);
    p->paramType_ = static_cast<TVDBParamType>(paramType);
    p->SetDataType(static_cast<TFieldType>(dataType));
    if (dataType != ftUnknown) {
      const Cardinal size = ReadCount(Stream, wide);
      if (size > kMaxStoredValue) DatabaseError(SInvalidVersion, nullptr);
      // One zero byte more than the form, so a string without its end stops.
      std::vector<Byte> data(size + 1, 0);
      Stream.ReadBuffer(data.data(), size);
      p->SetData(data.data());
    }
    // A parameter without a value holds 0, as Clear leaves it.
    if (ReadByte(Stream) != 0) p->Clear();
    // Set last, because SetData marks the parameter as bound and would override a stored flag of
    // 0.
    p->bound_ = ReadByte(Stream) != 0;
  }
}

void TVDBParams::WriteBinaryData(TStream& Stream) const {
  WriteU16(Stream, static_cast<Word>(GetVersion()));
  WriteU16(Stream, static_cast<Word>(Count()));
  std::vector<Byte> data;
  for (int i = 0; i < Count(); ++i) {
    const TVDBParam* p = Items(i);
    const std::string name = p->Name().substr(0, 255);
    WriteByte(Stream, static_cast<Byte>(name.size()));
    Stream.WriteString(name);
    WriteByte(Stream, static_cast<Byte>(p->ParamType()));
    WriteByte(Stream, static_cast<Byte>(p->DataType()));
    if (p->DataType() != ftUnknown) {
      const int size = p->GetDataSize();
      if (size > static_cast<int>(kMaxStoredValue))
        DatabaseErrorFmt(SParamTooBig, {p->Name(), static_cast<Integer>(kMaxStoredValue)}, nullptr);
      data.assign(static_cast<size_t>(size), 0);
      p->GetData(data.data());
      WriteU16(Stream, static_cast<Word>(size));
      Stream.WriteBuffer(data.data(), size);
    }
    WriteByte(Stream, p->IsNull() ? 1 : 0);
    WriteByte(Stream, p->Bound() ? 1 : 0);
  }
}

// Scans the statement once, makes a parameter for each marker outside quotes and rewrites Text so
// that named markers become question marks. "ID = :id and N = ?" turns into "ID = ? and N = ?"
// with the parameter "id" and an unnamed one, in that order; SetParams numbers them by it. With a
// null List the text is still rewritten.
void CreateParams(TVDBParams* List, std::string& Text) {
  bool literal = false;
  size_t i = 0;
  while (i < Text.size()) {
    const char c = Text[i];
    // A doubled quote inside a literal flips the state twice and leaves it as it was, so 'it''s
    // :x' holds no marker.
    if (c == '\'' || c == '"') {
      literal = !literal;
      ++i;
      continue;
    }
    if (literal) {
      ++i;
      continue;
    }
    if (c == '?') {
      if (List) List->CreateParam(ftUnknown, "", ptUnknown);
      ++i;
      continue;
    }
    if (c != ':') {
      ++i;
      continue;
    }
    // Two colons stand for one real colon: the first is erased, and the step after it passes the
    // one that is left, so it is not taken for a marker.
    if (i + 1 < Text.size() && Text[i + 1] == ':') {
      Text.erase(i, 1);
      ++i;
      continue;
    }
    // The name runs to the first space, line break, closing parenthesis, comma or semicolon
    // outside quotes, or to the end of the text. Quotes let a name contain those characters:
    // :"unit price" gives the parameter unit price.
    size_t end = i + 1;
    bool quoted = false;
    while (end < Text.size()) {
      const char n = Text[end];
      if (n == '\'' || n == '"') quoted = !quoted;
      if (!quoted && (n == '\n' || n == '\r' || n == ' ' || n == ')' || n == ',' || n == ';')) break;
      ++end;
    }
    std::string name = Text.substr(i + 1, end - i - 1);
    if (!name.empty() && (name.front() == '\'' || name.front() == '"')) {
      for (char q : {'\'', '"'}) {
        if (!name.empty() && name.front() == q) name.erase(0, 1);
        if (!name.empty() && name.back() == q) name.pop_back();
      }
    }
    if (List) List->CreateParam(ftUnknown, name, ptUnknown);
    // The question mark replaces the colon and the name, and the step below passes it; scanned
    // again it would add a second, unnamed parameter.
    Text = Text.substr(0, i) + "?" + Text.substr(end);
    ++i;
  }
}

// --- TVDBQuery -------------------------------------------------------------------------

// Follows the parameter source: a new current record opens the query again.
class TVDBQuery::TQueryDataLink : public TDataLink {
 public:
  explicit TQueryDataLink(TVDBQuery* query) : query_(query) {}

 protected:
  void ActiveChanged() override {
    if (query_->Active()) query_->RefreshParams();
  }
  // A notice that names a field concerns that field alone and is ignored; one without a field
  // stands for the whole record and runs the query again.
  void RecordChanged(TField* Field) override {
    if (Field == nullptr && query_->Active()) query_->RefreshParams();
  }
  void CheckBrowseMode() override {
    if (query_->Active()) query_->CheckBrowseMode();
  }

 private:
  TVDBQuery* query_;
};

TVDBQuery::TVDBQuery(TComponent* AOwner)
    : TVDBDBDataSet(AOwner), params_(std::make_unique<TVDBParams>()), dataLink_(std::make_unique<TQueryDataLink>(this)) {
  sql_.OnChange = [this](TObject*) { QueryChanged(); };
}

TVDBQuery::~TVDBQuery() {
  try {
    Disconnect();
  } catch (...) {
    // A destructor cannot raise; an owner that needs the writes closes first and hears.
  }
  sql_.OnChange = nullptr;
}

void TVDBQuery::SetSQL(const std::string& Text) {
  // The new text passes through a string list as well, so that both sides of the comparison have
  // the same form of line breaks. Equal text returns before Disconnect and leaves an open result
  // open.
  TStringList same;
  same.SetText(Text);
  if (same.Text() == sql_.Text()) return;
  Disconnect();
  sql_.BeginUpdate();
  sql_.SetText(Text);
  sql_.EndUpdate();
}

void TVDBQuery::QueryChanged() {
  text_ = sql_.Text();
  // The lines' text without the break after the last line.
  while (!text_.empty() && (text_.back() == '\n' || text_.back() == '\r')) text_.pop_back();
  Disconnect();
  if (paramCheck_) {
    // The parameters are found anew from the text, and old ones of the same name hand over type,
    // value and bound flag, so editing the statement keeps the values already given. CreateParams
    // also rewrites text_, which is what PrepareSQL later receives; the lines in sql_ keep their
    // named markers.
    auto list = std::make_unique<TVDBParams>();
    CreateParams(list.get(), text_);
    list->AssignValues(*params_);
    params_ = std::move(list);
  }
  DataEvent(dePropertyChange, 0);
}

// Kept for the next PrepareSQL and passed on at once to a statement that exists already; the two
// setters below work the same way.
void TVDBQuery::SetLockRetryCount(Byte Value) {
  lockRetryCount_ = Value;
  if (statement_) statement_->LockRetryCount = Value;
}

void TVDBQuery::SetLockWaitTime(Word Value) {
  lockWaitTime_ = Value;
  if (statement_) statement_->LockWaitTime = Value;
}

void TVDBQuery::SetStrictChangeDetection(bool Value) {
  strictChangeDetection_ = Value;
  if (statement_) statement_->SetStrictChangeDetection(Value);
}

TDataSource* TVDBQuery::DataSource() const { return dataLink_->DataSource(); }

void TVDBQuery::SetDataSource(TDataSource* Value) {
  if (Value && IsLinkedTo(Value)) DatabaseError(dbconsts::SCircularDataLink, this);
  dataLink_->SetDataSource(Value);
}

// Flag 1 marks a preparation asked for by the caller. While it is set, the end of ExecSQL leaves
// the statement in place for the next run.
void TVDBQuery::Prepare() {
  SetDBFlag(1, true);
  SetPrepared(true);
}

void TVDBQuery::UnPrepare() {
  SetPrepared(false);
  SetDBFlag(1, false);
}

void TVDBQuery::SetPrepared(bool Value) {
  // The open result belongs to the statement, so the reset below would destroy it under the
  // cursor.
  if (IsCursorOpen()) DatabaseError(dbconsts::SDataSetOpen, this);
  if (Value == prepared_) return;
  if (!Value) {
    statement_.reset();
  } else {
    if (text_.size() < 2) DatabaseError(SEmptySQLStatement, this);
    PrepareSQL(text_);
  }
  prepared_ = Value;
}

void TVDBQuery::PrepareSQL(const std::string& Text) {
  // Built aside and moved into statement_ once CheckOpen has accepted the result, so a failed
  // preparation leaves no half-made statement behind.
  auto statement = std::make_unique<TDataQuery>(this);
  statement->SetStrictChangeDetection(strictChangeDetection_);
  statement->LockRetryCount = lockRetryCount_;
  statement->LockWaitTime = lockWaitTime_;
  statement->SetRequestLive(requestLive_);
  if (Database()) statement->SetDataPath(Database()->Directory());
  TVDBSession* session = DBSession();
  statement->SetPasswordCallback(this, [session](TObject*) { return session && session->GetPassword(); });
  const Word result = statement->PrepareQuery(Text);
  // The callback holds a plain pointer to the session, so it is removed as soon as the
  // preparation, which may ask for a password, is over.
  statement->SetPasswordCallback(nullptr, {});
  CheckOpen(result);
  statement_ = std::move(statement);
}

TDataFile* TVDBQuery::CreateHandle() { return CreateCursor(true); }

void TVDBQuery::DestroyHandle() {
  // The result belongs to the statement.
}

void TVDBQuery::ExecSQL() {
  CheckInactive();
  SetDBFlag(2, true);
  TCleanup release([this] { SetDBFlag(2, false); });
  CreateCursor(false);
  release.Close();
}

TDataFile* TVDBQuery::CreateCursor(bool GenHandle) {
  if (sql_.Count() == 0) DatabaseError(SEmptySQLStatement, this);
  // Returns at once when the query is prepared already, so repeated runs reuse the statement and
  // send just their parameter values.
  SetPrepared(true);
  if (DataSource()) SetParamsFromCursor();
  return GetQueryCursor(GenHandle);
}

TDataFile* TVDBQuery::GetQueryCursor(bool GenHandle) {
  if (params_->Count() > 0) SetParams();
  // Only a handler asks for the reports: a statement that reports reads in
  // shorter runs.
  if (OnQueryProgress)
    statement_->SetQueryProgressCallback([this](Integer count, Word percent, bool& abort) {
      if (OnQueryProgress) OnQueryProgress(this, count, percent, abort);
    });
  else
    statement_->SetQueryProgressCallback({});
  TDataFile* result = nullptr;
  {
    TScopeExit forget([&] { statement_->SetQueryProgressCallback({}); });
    CheckOpen(statement_->ExecuteQuery(result));
  }
  // Copied out because ExecSQL may drop the statement right after this, and the count must outlive
  // it.
  rowsAffected_ = statement_->RowsAffected;
  return GenHandle ? result : nullptr;
}

void TVDBQuery::SetParams() {
  const int count = params_->Count();
  if (count > kMaxParams) DatabaseError("Too many parameters in the SQL statement", this);
  std::vector<TFieldDefinition> definitions(static_cast<size_t>(count));
  size_t total = 0;
  // The first pass refuses parameters without an engine form and adds up the space, so the 16-bit
  // offsets of the second pass are known to fit before the buffer is made.
  for (int i = 0; i < count; ++i) {
    TVDBParam* p = params_->Items(i);
    const Byte type = EngineType(p->DataType());
    if (type == 0) DatabaseErrorFmt(SNoParameterValue, {p->Name()}, this);
    total += static_cast<size_t>(p->GetDataSize()) + 1;
  }
  if (total > static_cast<size_t>(kMaxParamBytes)) DatabaseError("Too much parameter data in the SQL statement", this);
  // One presence byte goes before each value. An integer followed by the string "abc" needs (4 +
  // 1) + (4 + 1) = 10 bytes: marks at 0 and 5, values at 1 and 6. For a null the mark is 0 and its
  // value bytes stay zero.
  std::vector<Byte> buffer(total, 0);
  size_t offset = 0;
  for (int i = 0; i < count; ++i) {
    TVDBParam* p = params_->Items(i);
    TFieldDefinition& d = definitions[static_cast<size_t>(i)];
    d.FieldNumber = static_cast<Word>(i + 1);
    d.Name = p->Name().substr(0, 30);
    d.FieldType = EngineType(p->DataType());
    if (p->DataType() == ftCurrency) d.SubType = fldstMoney;
    const int size = p->GetDataSize();
    d.StorageSize = static_cast<Byte>(std::min(size, 255));
    if (d.FieldType == etString) d.DeclaredSize = 255;
    if (d.FieldType == etBCD) d.StorageDecimals = 4;
    d.Offset = static_cast<Word>(offset);
    buffer[offset] = p->IsNull() ? 0 : 1;
    if (!p->IsNull()) p->GetData(&buffer[offset + 1]);
    offset += static_cast<size_t>(size) + 1;
  }
  CheckOpen(statement_->SetQueryParameters(static_cast<Word>(count), definitions.data(), buffer.data()));
}

void TVDBQuery::SetParamsFromCursor() {
  TDataSet* source = dataLink_->DataSet();
  if (!source) return;
  source->FieldDefs().Update();
  for (int i = 0; i < params_->Count(); ++i) {
    TVDBParam* p = params_->Items(i);
    if (p->Bound()) continue;
    const std::string name = p->Name();
    // AssignField also takes over the field's name and sets the bound flag. The parameter's own
    // name is put back, and the flag is cleared so that the next opening reads the source again.
    p->AssignField(source->FieldByName(name));
    p->SetName(name);
    p->SetBound(false);
  }
}

// Runs the query again for the source's current record: Open comes to CreateCursor, where
// SetParamsFromCursor reads the new values. A source that is closed or in dsSetKey leaves the
// result as it is.
void TVDBQuery::RefreshParams() {
  TControlsDisabled held(this);
  TDataSet* source = dataLink_->DataSet();
  if (source && source->Active() && source->State() != dsSetKey) {
    Close();
    Open();
  }
  held.Close();
}

TSQLStatementType TVDBQuery::StatementType() const {
  return statement_ ? static_cast<TSQLStatementType>(statement_->StatementKind) : stUnknown;
}

void TVDBQuery::SaveToTable(const std::string& TableName) {
  if (statement_) statement_->SaveResultToDataFile(TableName);
}

void TVDBQuery::Disconnect() {
  // Closing comes first: SetPrepared, called by UnPrepare, raises while the cursor is open.
  Close();
  UnPrepare();
}

void TVDBQuery::SetDBFlag(int Flag, bool Value) {
  // Each flag is one reason to keep the statement; clearing the last one unprepares it. With flags
  // 1 and 2 set the mask is 2 + 4 = 6, so clearing flag 2 compares 6 with 4 and keeps the
  // statement; with flag 2 alone 4 equals 4 and it goes.
  if (!Value && DBFlags() == (1u << Flag)) SetPrepared(false);
  TVDBDBDataSet::SetDBFlag(Flag, Value);
}

}  // namespace vdb
