// The filter expression buffer: the packed form in which a dataset's filter
// text, and the conditions of Locate and Lookup, reach the engine. The
// dataset layer writes it (engine/dataset/filtertext.h); the record filters
// read it back into an expression tree here.
//
// Layout (every integer little-endian):
//
//   offset  width  field
//   0       u16    version, written 0
//   2       u16    total size of the buffer in bytes
//   4       u16    node count, written 0xFFFF (not counted)
//   6       u16    node-area start, always 10
//   8       u16    literal-area start = 10 + size of the node area
//   10      ...    node area, then literal area
//
// A node is u32 node class, u32 operator and its operands, each a u16. Node
// offsets count from the node-area start, literal offsets from the
// literal-area start. The root is at node offset 0 and a node's operand
// nodes follow it, so an operand offset is never 0.
//
//   class          operators                     operands
//   fnUNARY   1    NOT, ISBLANK, NOTBLANK        [0] operand node
//   fnBINARY  2    AND, OR, EQ, NE, GT, LT,      [0] left node, [1] right node
//                  GE, LE
//   fnCOMPARE 3    EQ, NE                        [0] case-insensitive (0/1),
//                                                [1] partial length (0 = all),
//                                                [2] field node, [3] constant node
//   fnFIELD   4    FIELD                         [0] field number, [1] literal
//                                                offset of the zero-terminated name
//   fnCONST   5    CONST                         [0] engine type, [1] size in
//                                                bytes, [2] literal offset of value
//
// Constants hold the engine value form of their type: a string its
// characters and a terminating zero (at most 254 characters, so that the
// size fits the byte the reader takes), a date its day number (1 January
// 0001 = 1), a time its milliseconds since midnight, a timestamp a double of
// milliseconds since 1 January 0001, a boolean a 16-bit word (true written
// 0xFFFF), BCD its 64-bit stored form, the integers and the float their own
// widths. A string constant of size 1 (the empty string) reads as NULL.
#pragma once

#include <functional>
#include <string>

#include "engine/expr/exprtoken.h"
#include "engine/storage/datafileformat.h"

namespace vdb {

constexpr Word kFilterBufferHeaderSize = 10;
constexpr Word kFilterNodeCountUnknown = 0xFFFF;
constexpr int kFilterNodeFixedSize = 8;  // class and operator
// Longest string constant the buffer carries.
constexpr int kMaxFilterStringConstant = kMaxValueString;

// The table's definition of the field with that name (ignoring case), or nil
// when there is none.
using TFieldByNameLookup = std::function<const TFieldDefinition*(const std::string& name)>;

// The expression tree of a whole buffer (its node at offset 0). `size` is
// the number of bytes the caller holds at buffer; a node, operand or
// literal outside them, or an operand that does not lie behind its node,
// raises erInvalidFilter. A field the table does not know raises
// erInvalidField.
TokenPtr ConvertFilterToTokens(const Byte* buffer, size_t size, const TFieldByNameLookup& lookup);

// One node at nodeOffset (in the node area) with its operands.
TokenPtr ConvertNextFilterNode(const Byte* buffer, size_t size, Word nodeOffset, const TFieldByNameLookup& lookup);

}  // namespace vdb
