/*
 * Turns the text of a data set filter into a flat byte buffer that holds the condition as nodes
 * linked by 16-bit offsets. The TExprParser constructor does the whole job: NextToken cuts the
 * text into tokens, ParseExpr and the levels below it build a tree, and TFilterExpr::GetFilterData
 * writes that tree out. TFilterExpr owns both the tree nodes and the finished buffer, so the
 * parser's pointer to the data is good only while its filter object lives. Types are settled late:
 * literals stay text in the tree and are converted to the type of the compared field as the buffer
 * is written. Errors are raised as database exceptions.
 */
#include "engine/dataset/filtertext.h"

#include <cstring>

#include "engine/expr/filterbuffer.h"
#include "engine/storage/lebytes.h"
#include "engine/storage/valueconv.h"
#include "platform/db/dbconsts.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/variants.h"

namespace vdb {

using namespace le;

namespace {

// The deepest nesting of brackets a filter text may have.
constexpr int kMaxBracketDepth = 256;

// Being noreturn lets callers end a value-returning branch with this call and no return statement,
// so DatabaseError must never come back.
[[noreturn]] void FilterError(const char* message) { DatabaseError(message, nullptr); }
[[noreturn]] void FilterErrorFmt(const char* message, const std::string& arg) {
  DatabaseErrorFmt(message, {arg}, nullptr);
}

// The mask strips modifier bits from the variant type before the test. The answer decides whether
// PutConstant parses the value as text or reads it directly.
bool IsText(const Variant& v) { return (v.VarType() & varTypeMask) == varString || v.VarType() == varOleStr; }

// For swapping the sides of a comparison: 5 < Age is the same as Age > 5. Equality and inequality
// read the same both ways and come back unchanged.
TFilterOperator Reversed(TFilterOperator op) {
  switch (op) {
    case foGT:
      return foLT;
    case foLT:
      return foGT;
    case foGE:
      return foLE;
    case foLE:
      return foGE;
    default:
      return op;
  }
}

// Bytes 0x81 to 0xFE count as letters, so names with non-ASCII characters need no brackets. Names
// with spaces or with a leading digit do.
bool SymbolStart(Byte c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0x81 && c <= 0xFE); }
bool SymbolPart(Byte c) { return SymbolStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

// ---- TFilterExpr -------------------------------------------------------------------

TFilterExpr::TFilterExpr(TDataSet* dataSet, TFilterOptions options) : dataSet_(dataSet), options_(options) {}

// Nodes are freed along the Next chain, not through Left and Right. That needs no recursion, and
// it also reaches nodes that a failed parse never joined to a root.
TFilterExpr::~TFilterExpr() {
  while (nodes_) {
    TExprNode* next = nodes_->Next;
    delete nodes_;
    nodes_ = next;
  }
}

TExprNode* TFilterExpr::NewNode(TExprNodeKind kind, TFilterOperator op, const Variant& data, TExprNode* left,
                                TExprNode* right) {
  auto* node = new TExprNode;
  // Linked into the chain before the data is copied, so the node is still freed if that copy
  // throws.
  node->Next = nodes_;
  nodes_ = node;
  node->Kind = kind;
  node->Operator = op;
  node->Data = data;
  node->Left = left;
  node->Right = right;
  return node;
}

// Builds a comparison without parsing any text. The value keeps its variant type, so PutConstant
// can read a number or date directly.
TExprNode* TFilterExpr::NewCompareNode(TField* field, TFilterOperator op, const Variant& value) {
  TExprNode* left = NewNode(enField, foNOTDEFINED, Variant(field->FieldName()), nullptr, nullptr);
  TExprNode* right = NewNode(enConst, foNOTDEFINED, value, nullptr, nullptr);
  return NewNode(enOperator, op, Variant(), left, right);
}

// Returns a reference to a member that the next call overwrites. Node and data offsets are
// relative to their own areas, and the header tells where each area starts: with 60 bytes of nodes
// and 20 of data, the data begins 60 bytes after the header and the total is the header plus 80.
const std::vector<Byte>& TFilterExpr::GetFilterData(TExprNode* root) {
  nodeArea_.clear();
  dataArea_.clear();
  PutExprNode(root);
  const size_t total = kFilterBufferHeaderSize + nodeArea_.size() + dataArea_.size();
  // Offsets are 16-bit: a buffer beyond them could not be read back.
  if (total > 0xFFFF) FilterError(dbconsts::SExprIncorrect);
  exprBuffer_.assign(kFilterBufferHeaderSize, 0);
  PutU16(&exprBuffer_[0], 0);
  PutU16(&exprBuffer_[2], static_cast<Word>(total));
  PutU16(&exprBuffer_[4], kFilterNodeCountUnknown);
  PutU16(&exprBuffer_[6], kFilterBufferHeaderSize);
  PutU16(&exprBuffer_[8], static_cast<Word>(kFilterBufferHeaderSize + nodeArea_.size()));
  exprBuffer_.insert(exprBuffer_.end(), nodeArea_.begin(), nodeArea_.end());
  exprBuffer_.insert(exprBuffer_.end(), dataArea_.begin(), dataArea_.end());
  return exprBuffer_;
}

// Appends a zeroed node and returns its offset in the node area. Callers reserve the parent before
// writing its children, so the root is at offset 0 and the operands are filled in afterwards with
// SetNodeOp.
Word TFilterExpr::PutNode(TFilterNodeClass nodeClass, TFilterOperator op, int operandCount) {
  const size_t offset = nodeArea_.size();
  // Checked before the area grows, because the returned offset is narrowed to 16 bits and would
  // wrap.
  if (offset + kFilterNodeFixedSize + 2 * size_t(operandCount) > 0xFFFF) FilterError(dbconsts::SExprIncorrect);
  nodeArea_.resize(offset + kFilterNodeFixedSize + 2 * size_t(operandCount), 0);
  PutU32(&nodeArea_[offset], static_cast<Cardinal>(nodeClass));
  PutU32(&nodeArea_[offset + 4], static_cast<Cardinal>(op));
  return static_cast<Word>(offset);
}

void TFilterExpr::SetNodeOp(Word node, int index, Word value) {
  // The address is worked out afresh from the offset, since writing child nodes may have moved the
  // vector's storage.
  PutU16(&nodeArea_[size_t(node) + kFilterNodeFixedSize + 2 * size_t(index)], value);
}

// Each call appends, with no search for equal data: a field named twice in a filter has its name
// stored twice.
Word TFilterExpr::PutData(const void* data, size_t size) {
  const size_t offset = dataArea_.size();
  if (offset + size > 0xFFFF) FilterError(dbconsts::SExprIncorrect);
  const auto* bytes = static_cast<const Byte*>(data);
  dataArea_.insert(dataArea_.end(), bytes, bytes + size);
  return static_cast<Word>(offset);
}

TField* TFilterExpr::FilterField(const std::string& name) const {
  TField* field = dataSet_->FieldByName(name);
  // Fields of other kinds, such as calculated and lookup fields, are refused by name.
  if (field->FieldKind() != fkData && field->FieldKind() != fkInternalCalc)
    FilterErrorFmt(dbconsts::SExprBadField, field->FieldName());
  return field;
}

Word TFilterExpr::PutExprNode(TExprNode* node) {
  if (!node) FilterError(dbconsts::SExprIncorrect);
  switch (node->Kind) {
    case enField: {
      // A Boolean field on its own stands for field = True.
      TField* field = FilterField(node->Data.AsString());
      if (field->DataType() != ftBoolean) FilterErrorFmt(dbconsts::SExprNotBoolean, field->FieldName());
      Word result = PutNode(fnBINARY, foEQ, 2);
      SetNodeOp(result, 0, PutFieldNode(field));
      Byte value[2];
      PutU16(value, kTrueWord);
      SetNodeOp(result, 1, PutConstNode(fldBoolean, value, sizeof value));
      return result;
    }
    case enOperator:
      switch (node->Operator) {
        case foEQ:
        case foNE:
        case foGT:
        case foLT:
        case foGE:
        case foLE:
          return PutCompareNode(node);
        case foAND:
        case foOR: {
          Word result = PutNode(fnBINARY, node->Operator, 2);
          SetNodeOp(result, 0, PutExprNode(node->Left));
          SetNodeOp(result, 1, PutExprNode(node->Right));
          return result;
        }
        // The parser makes only NOT nodes that get here, since comparisons, AND and OR are handled
        // above.
        default: {
          Word result = PutNode(fnUNARY, node->Operator, 1);
          SetNodeOp(result, 0, PutExprNode(node->Left));
          return result;
        }
      }
    // A value on its own is no condition, so a filter that is just True or 5 is refused.
    case enConst:
    default:
      FilterError(dbconsts::SExprIncorrect);
  }
}

Word TFilterExpr::PutCompareNode(TExprNode* node) {
  TExprNode* left = node->Left;
  TExprNode* right = node->Right;
  TFilterOperator op = node->Operator;
  if (!left || !right) FilterError(dbconsts::SExprIncorrect);
  // Puts the field on the left, as the code below expects: 10 < Qty is written as Qty > 10.
  if (right->Kind == enField && left->Kind != enField) {
    std::swap(left, right);
    op = Reversed(op);
  }
  // A comparison's operands are a field and a field or a value; a nested
  // condition on either side has no value to compare.
  if (left->Kind == enOperator || right->Kind == enOperator) FilterError(dbconsts::SExprIncorrect);
  TField* field = FilterField(left->Data.AsString());

  if (right->Kind == enField) {
    TField* other = FilterField(right->Data.AsString());
    Word result = PutNode(fnBINARY, op, 2);
    SetNodeOp(result, 0, PutFieldNode(field));
    SetNodeOp(result, 1, PutFieldNode(other));
    return result;
  }

  // NULL can only be tested for equality: Name = NULL becomes ISBLANK and Name <> NULL becomes
  // NOTBLANK. An ordering such as Name > NULL is an error.
  if (right->Data.IsNull()) {
    TFilterOperator blank;
    if (op == foEQ)
      blank = foISBLANK;
    else if (op == foNE)
      blank = foNOTBLANK;
    else
      FilterError(dbconsts::SExprBadNullTest);
    Word result = PutNode(fnUNARY, blank, 1);
    SetNodeOp(result, 0, PutFieldNode(field));
    return result;
  }

  // Only = and <> against a non-empty string can ignore case or match a prefix. Orderings, and
  // comparisons of two fields, are written as plain binary nodes without the case option.
  if ((op == foEQ || op == foNE) && field->DataType() == ftString) {
    std::string s = right->Data.AsString();
    if (!s.empty()) {
      const bool caseInsensitive = options_.Contains(TFilterOption::foCaseInsensitive);
      size_t partial = 0;
      if (node->Partial) {
        partial = s.size();
      } else if (!options_.Contains(TFilterOption::foNoPartialCompare) && s.size() >= 2 && s.back() == '*') {
        s.pop_back();
        partial = s.size();
      }
      if (caseInsensitive || partial != 0) {
        if (s.size() > size_t(kMaxFilterStringConstant)) s.resize(kMaxFilterStringConstant);
        // The string may just have been shortened, and the compared length must not run past it.
        if (partial > s.size()) partial = s.size();
        Word result = PutNode(fnCOMPARE, op, 4);
        SetNodeOp(result, 0, caseInsensitive ? 1 : 0);
        SetNodeOp(result, 1, static_cast<Word>(partial));
        SetNodeOp(result, 2, PutFieldNode(field));
        // The size takes in the closing zero byte, while the partial length above does not.
        SetNodeOp(result, 3, PutConstNode(fldString, s.c_str(), s.size() + 1));
        return result;
      }
    }
  }

  Word result = PutNode(fnBINARY, op, 2);
  SetNodeOp(result, 0, PutFieldNode(field));
  SetNodeOp(result, 1, PutConstant(field, right->Data));
  return result;
}

// The value as a constant of the field's type.
Word TFilterExpr::PutConstant(TField* field, const Variant& value) {
  // Literals from the parser, numbers included, arrive as text and are parsed here by the field's
  // type; True and False arrive as Boolean variants.
  const bool text = IsText(value);
  Byte buf[8] = {};
  switch (field->DataType()) {
    case ftString: {
      std::string s = value.AsString();
      if (s.size() > size_t(kMaxFilterStringConstant)) s.resize(kMaxFilterStringConstant);
      return PutConstNode(fldString, s.c_str(), s.size() + 1);
    }
    case ftSmallint: {
      Integer v = text ? StrToInt(value.AsString()) : value.AsInteger();
      // Tested before narrowing to 16 bits, where 40000 would turn into -25536.
      if (v < -32768 || v > 32767) FilterError(dbconsts::SExprRangeError);
      PutU16(buf, static_cast<Word>(static_cast<SmallInt>(v)));
      return PutConstNode(fldSmallInt, buf, 2);
    }
    case ftInteger:
    case ftAutoInc: {
      Integer v = text ? StrToInt(value.AsString()) : value.AsInteger();
      PutU32(buf, static_cast<Cardinal>(v));
      return PutConstNode(fldInteger, buf, 4);
    }
    case ftWord: {
      Integer v = text ? StrToInt(value.AsString()) : value.AsInteger();
      // Without this test -1 would be stored as 65535 and 65536 as 0.
      if (v < 0 || v > 65535) FilterError(dbconsts::SExprRangeError);
      PutU16(buf, static_cast<Word>(v));
      return PutConstNode(fldWord, buf, 2);
    }
    case ftBoolean:
      PutU16(buf, value.AsBoolean() ? kTrueWord : 0);
      return PutConstNode(fldBoolean, buf, 2);
    case ftFloat:
    case ftCurrency: {
      double v = text ? StrToFloat(value.AsString()) : value.AsDouble();
      PutF64(buf, v);
      return PutConstNode(fldFloat, buf, 8);
    }
    case ftBCD: {
      Currency v = text ? StrToCurr(value.AsString()) : value.AsCurrency();
      // For a BCD field, Size is the number of decimals, and the conversion needs it.
      Comp comp = CurrToComp(v, static_cast<Byte>(field->Size()));
      std::memcpy(buf, &comp, 8);
      return PutConstNode(fldBCD, buf, 8);
    }
    case ftDate: {
      TDateTime v = text ? StrToDate(value.AsString()) : value.AsDateTime();
      // Only the day number is kept; a time of day in the value is dropped.
      PutU32(buf, static_cast<Cardinal>(DateTimeToTimeStamp(v).Date));
      return PutConstNode(fldDate, buf, 4);
    }
    case ftTime: {
      TDateTime v = text ? StrToTime(value.AsString()) : value.AsDateTime();
      // Only the milliseconds since midnight are kept, so 06:00 is stored as 21600000.
      PutU32(buf, static_cast<Cardinal>(DateTimeToTimeStamp(v).Time));
      return PutConstNode(fldTime, buf, 4);
    }
    case ftDateTime: {
      TDateTime v = text ? StrToDateTime(value.AsString()) : value.AsDateTime();
      PutF64(buf, static_cast<double>(TimeStampToMSecs(DateTimeToTimeStamp(v))));
      return PutConstNode(fldTimeStamp, buf, 8);
    }
    default:
      FilterErrorFmt(dbconsts::SExprBadField, field->FieldName());
  }
}

Word TFilterExpr::PutFieldNode(TField* field) {
  std::string name = field->FieldName();
  // One byte longer than the name and filled with zeros, so the translated name is still
  // terminated for strlen when it is as long as the original.
  std::vector<char> translated(name.size() + 1, 0);
  dataSet_->Translate(name.c_str(), translated.data(), false);
  Word result = PutNode(fnFIELD, foFIELD, 2);
  SetNodeOp(result, 0, static_cast<Word>(field->FieldNo()));
  SetNodeOp(result, 1, PutData(translated.data(), std::strlen(translated.data()) + 1));
  return result;
}

Word TFilterExpr::PutConstNode(Byte type, const void* data, size_t size) {
  Word result = PutNode(fnCONST, foCONST, 3);
  SetNodeOp(result, 0, type);
  SetNodeOp(result, 1, static_cast<Word>(size));
  SetNodeOp(result, 2, PutData(data, size));
  return result;
}

// ---- TExprParser ---------------------------------------------------------------------

TExprParser::TExprParser(TDataSet* dataSet, const std::string& text, TFilterOptions options)
    : filter_(std::make_unique<TFilterExpr>(dataSet, options)),
      text_(text),
      strTrue_(dbconsts::STextTrue),
      strFalse_(dbconsts::STextFalse) {
  // The text ends at its first zero byte, as a C string does.
  if (size_t zero = text_.find('\0'); zero != std::string::npos) text_.resize(zero);
  // Loads the first token. Each parse method expects token_ to be the first token of its part and
  // leaves it on the first token after it. Empty text gives etEnd at once, which ParseExpr5
  // refuses.
  NextToken();
  TExprNode* root = ParseExpr();
  // Catches leftovers after a complete expression, as in A = 1 B = 2, where parsing stops at B.
  if (token_ != etEnd) FilterError(dbconsts::SExprTermination);
  filterData_ = &filter_->GetFilterData(root);
  dataSize_ = static_cast<Integer>(filterData_->size());
}

TExprParser::~TExprParser() = default;

void TExprParser::NextToken() {
  const size_t n = text_.size();
  size_t p = sourcePtr_;
  while (p < n && Byte(text_[p]) >= 1 && Byte(text_[p]) <= 32) ++p;
  tokenPtr_ = p;
  tokenString_.clear();
  if (p >= n) {
    token_ = etEnd;
    sourcePtr_ = p;
    return;
  }
  const Byte c = Byte(text_[p]);
  if (SymbolStart(c)) {
    size_t start = p;
    while (p < n && SymbolPart(Byte(text_[p]))) ++p;
    tokenString_ = text_.substr(start, p - start);
    token_ = etSymbol;
  } else if (c == '[') {
    // The name runs to the first closing bracket, so it cannot contain one. Keywords are matched
    // against etSymbol only, so [Null] or [And] names a field.
    size_t close = text_.find(']', p + 1);
    if (close == std::string::npos) FilterError(dbconsts::SExprNameError);
    tokenString_ = text_.substr(p + 1, close - p - 1);
    p = close + 1;
    token_ = etName;
  } else if (c == '\'') {
    ++p;
    std::string value;
    for (;;) {
      if (p >= n) FilterError(dbconsts::SExprStringError);
      if (text_[p] == '\'') {
        // Two quotes in a row stand for one: 'O''Brien' gives O'Brien.
        if (p + 1 < n && text_[p + 1] == '\'') {
          value += '\'';
          p += 2;
          continue;
        }
        ++p;
        break;
      }
      value += text_[p++];
    }
    // Cut only after the closing quote has been found, so the surplus is not read as further
    // tokens.
    if (value.size() > 256) value.resize(256);
    tokenString_ = std::move(value);
    token_ = etLiteral;
  } else if ((c >= '0' && c <= '9') || c == '-') {
    // Signs are taken inside the number for exponents such as 1e-5. There is no arithmetic: 5-3 is
    // a single literal, and its form is not checked until it is converted for a field.
    size_t start = p++;
    while (p < n && ((text_[p] >= '0' && text_[p] <= '9') || text_[p] == '+' || text_[p] == '-' ||
                     text_[p] == '.' || text_[p] == 'e' || text_[p] == 'E'))
      ++p;
    tokenString_ = text_.substr(start, p - start);
    token_ = etLiteral;
  } else {
    size_t start = p++;
    switch (c) {
      case '(':
        token_ = etLParen;
        break;
      case ')':
        token_ = etRParen;
        break;
      case '=':
        token_ = etEQ;
        break;
      case '<':
        if (p < n && text_[p] == '>') {
          ++p;
          token_ = etNE;
        } else if (p < n && text_[p] == '=') {
          ++p;
          token_ = etLE;
        } else {
          token_ = etLT;
        }
        break;
      case '>':
        if (p < n && text_[p] == '=') {
          ++p;
          token_ = etGE;
        } else {
          token_ = etGT;
        }
        break;
      default:
        FilterErrorFmt(dbconsts::SExprInvalidChar, std::string(1, char(c)));
    }
    // Kept so that TokenText can quote the operator in an error message.
    tokenString_ = text_.substr(start, p - start);
  }
  sourcePtr_ = p;
}

bool TExprParser::TokenSymbolIs(const char* symbol) const {
  return token_ == etSymbol && SameText(tokenString_, symbol);
}

std::string TExprParser::TokenText() const {
  if (token_ == etEnd) return dbconsts::SExprNothing;
  return "'" + tokenString_ + "'";
}

// OR binds loosest and groups from the left: A OR B AND C is read as A OR (B AND C), and A OR B OR
// C as (A OR B) OR C.
TExprNode* TExprParser::ParseExpr() {
  TExprNode* result = ParseExpr2();
  while (TokenSymbolIs("OR")) {
    NextToken();
    result = filter_->NewNode(enOperator, foOR, Variant(), result, ParseExpr2());
  }
  return result;
}

TExprNode* TExprParser::ParseExpr2() {
  TExprNode* result = ParseExpr3();
  while (TokenSymbolIs("AND")) {
    NextToken();
    result = filter_->NewNode(enOperator, foAND, Variant(), result, ParseExpr3());
  }
  return result;
}

// NOT covers a single comparison: NOT A = 1 AND B = 2 means (NOT A = 1) AND B = 2. To negate more,
// the condition needs brackets.
TExprNode* TExprParser::ParseExpr3() {
  if (TokenSymbolIs("NOT")) {
    NextToken();
    return filter_->NewNode(enOperator, foNOT, Variant(), ParseExpr4(), nullptr);
  }
  return ParseExpr4();
}

// Takes at most one comparison operator, so A < B < C stops at the second one and ends in an
// error. With no operator the operand is passed up alone, which lets a Boolean field or a
// bracketed condition stand as a term.
TExprNode* TExprParser::ParseExpr4() {
  TExprNode* result = ParseExpr5();
  TFilterOperator op;
  switch (token_) {
    case etEQ:
      op = foEQ;
      break;
    case etNE:
      op = foNE;
      break;
    case etGE:
      op = foGE;
      break;
    case etLE:
      op = foLE;
      break;
    case etGT:
      op = foGT;
      break;
    case etLT:
      op = foLT;
      break;
    default:
      return result;
  }
  NextToken();
  return filter_->NewNode(enOperator, op, Variant(), result, ParseExpr5());
}

TExprNode* TExprParser::ParseExpr5() {
  TExprNode* result;
  switch (token_) {
    case etSymbol:
      // NULL and the True and False words are tested before field names, in either letter case, so
      // a field with such a name must be written in brackets.
      if (TokenSymbolIs("NULL"))
        result = filter_->NewNode(enConst, foNOTDEFINED, Null(), nullptr, nullptr);
      else if (TokenSymbolIs(strTrue_.c_str()))
        result = filter_->NewNode(enConst, foNOTDEFINED, Variant(true), nullptr, nullptr);
      else if (TokenSymbolIs(strFalse_.c_str()))
        result = filter_->NewNode(enConst, foNOTDEFINED, Variant(false), nullptr, nullptr);
      else
        result = filter_->NewNode(enField, foNOTDEFINED, Variant(tokenString_), nullptr, nullptr);
      break;
    case etName:
      result = filter_->NewNode(enField, foNOTDEFINED, Variant(tokenString_), nullptr, nullptr);
      break;
    case etLiteral:
      result = filter_->NewNode(enConst, foNOTDEFINED, Variant(tokenString_), nullptr, nullptr);
      break;
    case etLParen:
      // Each bracket is a level of recursion here and in every reader of the
      // tree; far more than any filter needs is refused before the stack
      // runs out.
      if (++depth_ > kMaxBracketDepth) FilterError(dbconsts::SExprIncorrect);
      NextToken();
      result = ParseExpr();
      if (token_ != etRParen) FilterErrorFmt(dbconsts::SExprNoRParen, TokenText());
      // Counts only brackets open at the same time: ((A)) AND (B) reaches 2, not 3.
      --depth_;
      break;
    default:
      FilterErrorFmt(dbconsts::SExprExpected, TokenText());
  }
  // Steps past the operand's last token, which for a bracketed expression is the closing bracket
  // just checked.
  NextToken();
  return result;
}

}  // namespace vdb
