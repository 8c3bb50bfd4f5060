/*
 * Rebuilds a token tree from a flat filter buffer. The header gives the start of a node area and
 * of a literal area, and the offsets stored in nodes count from those starts. Reader::Node decodes
 * one node and reaches its children through Operand, which calls Node again, while the caller's
 * lookup supplies the type of a field. Offsets are checked against the buffer size before the
 * bytes behind them are read, and a failed check raises erInvalidFilter.
 */
#include "engine/expr/filterbuffer.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/lebytes.h"
#include "engine/storage/vdberrors.h"

namespace vdb {

using namespace le;

namespace {

class Reader {
 public:
  Reader(const Byte* buffer, size_t size, const TFieldByNameLookup& lookup)
      : buffer_(buffer), size_(size), lookup_(lookup) {
    // The header size is tested before the two start offsets are read from it.
    if (!buffer_ || size_ < kFilterBufferHeaderSize) RaiseError(erInvalidFilter);
    nodeStart_ = GetU16(buffer_ + 6);
    literalStart_ = GetU16(buffer_ + 8);
    if (nodeStart_ > size_ || literalStart_ > size_) RaiseError(erInvalidFilter);
  }

  TokenPtr Node(Word offset) {
    const Byte* node = NodeAt(offset, 0);
    TokenPtr token = NewFilterToken();
    token->NodeClass = static_cast<TFilterNodeClass>(GetU32(node));
    switch (token->NodeClass) {
      case fnUNARY:
        token->Operator = Op(node);
        token->Left = Operand(offset, node, 0).release();
        break;
      case fnBINARY:
        token->Operator = Op(node);
        token->Left = Operand(offset, node, 0).release();
        token->Right = Operand(offset, node, 1).release();
        break;
      case fnCOMPARE:
        // Two 16-bit flags come before the operands of a compare node, so its operands are numbers
        // 2 and 3 and four slots must fit.
        NodeAt(offset, 4);
        token->Operator = Op(node);
        token->CaseInsensitive = GetU16(node + 8) > 0;
        token->PartialLength = static_cast<Byte>(GetU16(node + 10));
        token->Left = Operand(offset, node, 2).release();
        token->Right = Operand(offset, node, 3).release();
        break;
      case fnFIELD: {
        NodeAt(offset, 2);
        token->Operator = Op(node);
        token->FieldName = LiteralText(GetU16(node + 10));
        // An empty lookup counts as an unknown field and raises the same error.
        const TFieldDefinition* def = lookup_ ? lookup_(token->FieldName) : nullptr;
        if (!def) RaiseError(erInvalidField, {}, token->FieldName);
        token->FieldNumber = def->FieldNumber;
        token->DataType = def->FieldType;
        token->Size = def->StorageSize;
        token->Decimals = def->StorageDecimals;
        break;
      }
      case fnCONST: {
        NodeAt(offset, 3);
        token->Operator = Op(node);
        token->DataType = static_cast<Byte>(GetU16(node + 8));
        token->Size = static_cast<Byte>(GetU16(node + 10));
        // A string of Size 1 has room for the terminator alone; it is read as null and its literal
        // offset is not used.
        if (token->DataType == fldString && token->Size == 1) {
          token->IsNull = true;
        } else {
          const Byte* value = Literal(GetU16(node + 12), token->Size);
          std::memcpy(token->Value, value, std::min<size_t>(token->Size, kValueBufferSize));
          // A string always ends inside the value buffer.
          if (token->DataType == fldString) token->Value[kValueBufferSize - 1] = 0;
        }
        break;
      }
      default:
        break;
    }
    return token;
  }

 private:
  static TFilterOperator Op(const Byte* node) { return static_cast<TFilterOperator>(GetU32(node + 4)); }

  // The node at offset with room for `operands` operands, inside the buffer.
  const Byte* NodeAt(Word offset, int operands) const {
    // Summed as size_t, because a 16-bit sum of start and offset could wrap past 65535 and pass
    // the test.
    size_t end = size_t(nodeStart_) + offset + kFilterNodeFixedSize + 2 * size_t(operands);
    if (end > size_) RaiseError(erInvalidFilter);
    return buffer_ + nodeStart_ + offset;
  }

  // Operand `index` of the node at offset as a node of its own. Every
  // operand a unary, binary or compare node reads is one it cannot do
  // without, so 0 (none) marks a damaged buffer as well.
  TokenPtr Operand(Word offset, const Byte* node, int index) {
    NodeAt(offset, index + 1);
    Word child = GetU16(node + kFilterNodeFixedSize + 2 * index);
    // Operands are written behind their node; anything else would loop.
    if (child == 0 || child <= offset) RaiseError(erInvalidFilter);
    return Node(child);
  }

  const Byte* Literal(Word offset, size_t length) const {
    if (size_t(literalStart_) + offset + length > size_) RaiseError(erInvalidFilter);
    return buffer_ + literalStart_ + offset;
  }

  std::string LiteralText(Word offset) const {
    // Asking for zero bytes proves that the start lies within the buffer, so the subtraction below
    // cannot wrap. The scan then stops at a zero byte, the length limit or the buffer's end.
    const Byte* p = Literal(offset, 0);
    size_t available = size_ - (size_t(literalStart_) + offset);
    size_t length = 0;
    while (length < available && length < size_t(kMaxValueString + 1) && p[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(p), length);
  }

  const Byte* buffer_;
  size_t size_;
  const TFieldByNameLookup& lookup_;
  Word nodeStart_ = 0;
  Word literalStart_ = 0;
};

}  // namespace

// nodeOffset counts from the start of the node area, not of the buffer.
TokenPtr ConvertNextFilterNode(const Byte* buffer, size_t size, Word nodeOffset, const TFieldByNameLookup& lookup) {
  return Reader(buffer, size, lookup).Node(nodeOffset);
}

// The root sits at offset 0, which is why no operand can refer to 0 as a child.
TokenPtr ConvertFilterToTokens(const Byte* buffer, size_t size, const TFieldByNameLookup& lookup) {
  return ConvertNextFilterNode(buffer, size, 0, lookup);
}

}  // namespace vdb
