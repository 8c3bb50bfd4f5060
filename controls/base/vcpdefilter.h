// Text filters for the database engine's cursors: a filter written as text
// (comparisons of a field with a value, joined by AND and OR, with
// parentheses and arithmetic) is parsed against the open table and written
// as the engine's filter expression buffer; the installers add, activate,
// deactivate and drop such filters (and record callbacks) on a dataset's
// cursor.
//
// The buffer (little-endian, 16-bit unless said otherwise):
//   0 version 1 | 2 total size | 4 node count N | 6 node area start 10 |
//   8 literal pool start 10 + 14 N | N node slots of 14 bytes | literal pool.
// Nodes, in post-order from the last slot back to slot 0 (the root):
//   operator: u32 2, u32 operator code, u16 left node offset, u16 right;
//   field:    u32 4, u32 13, u16 running field number, u16 name offset;
//   constant: u32 5, u32 14, u16 engine type, u16 size, u16 value offset.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/pde/pde.h"

// A stack of strings (the grammar symbols reduced so far).
class TStackStr {
 public:
  int count() const { return static_cast<int>(items_.size()); }
  void push(const std::string& S) { items_.push_back(S); }
  // "" on an empty stack.
  std::string pop();

 private:
  std::vector<std::string> items_;
};

// A stack of pointers it does not own.
class TStackPtr {
 public:
  int count() const { return static_cast<int>(items_.size()); }
  void push(void* P) { items_.push_back(P); }
  // nullptr on an empty stack.
  void* pop();

 private:
  std::vector<void*> items_;
};

// A node of the expression tree; freeing it frees its operands.
class TNode {
 public:
  enum : unsigned char { nkCompare = 0, nkLogical = 1, nkArithmetic = 2, nkOperand = 3 };
  TNode(unsigned char Kind, const std::string& Text, TNode* Left, TNode* Right)
      : Kind(Kind), Text(Text), Left(Left), Right(Right) {}
  ~TNode() {
    delete Left;
    delete Right;
  }
  TNode(const TNode&) = delete;
  TNode& operator=(const TNode&) = delete;

  unsigned char Kind;
  // For an operand: the constant's type code (1 string ... 9 16-bit integer),
  // 0 for a field.
  unsigned char DataType = 0;
  int Scale = 0;
  std::string Text;
  int Offset = 0;
  TNode* Left;
  TNode* Right;
};

// The table the parser checks names and types against (set by the
// installers before each parse).
void vcSetFilterTable(TTable* Table);
// The buffer of Text, or nullptr when it does not parse (a name that is not
// a field also shows a warning). Conversion errors of constants raise
// EConvertError. The buffer lives until FreeFilterBuffer or the next parse.
void* ParseFilterText(const std::string& Text);
void FreeFilterBuffer();
// The size of the buffer of the last successful parse.
int FilterBufferSize();

// ---- installing filters on a cursor ---------------------------------------------------------

// Deactivates and drops the filter, and forgets it. Nothing else.
void vcRemoveFilter(TDBDataSet* DataSet, hPdeFilter& Filter);
// Replaces the table's filter by the filter of Text (an empty text only
// removes it). A closed table without Force only forgets the handle. A text
// that does not parse installs nothing, takes the previous filter off too and
// gives false.
bool vcSetFilter(const std::string& Text, TTable* Table, hPdeFilter& Filter, bool Force);
// Adds the filter of Text on top of those installed; a text that does not
// parse gives false and leaves Filter as it was.
bool vcAddFilter(const std::string& Text, TTable* Table, hPdeFilter& Filter);
// Replaces the dataset's record callback (an empty one only removes it); the
// callback gets the dataset as its client data.
bool vcSetFilterFunction(TPdeFilterFunc Callback, TDBDataSet* DataSet, hPdeFilter& Filter);
