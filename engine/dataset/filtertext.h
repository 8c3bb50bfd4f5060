// A dataset's filter text and its writer: TExprParser reads a text such as
//   Country = 'Canada' and not Paid
// into a tree of TExprNode, and TFilterExpr writes that tree, checked against
// the dataset's fields, as the filter expression buffer whose layout
// engine/expr/filterbuffer.h describes. Locate and Lookup build their trees
// with TFilterExpr directly.
//
// Grammar (symbols compared ignoring case; operators group to the left):
//   expr  := expr2 { OR expr2 }
//   expr2 := expr3 { AND expr3 }
//   expr3 := NOT expr4 | expr4
//   expr4 := expr5 [ ( = | <> | >= | <= | > | < ) expr5 ]
//   expr5 := NULL | True | False | symbol | [field name] | 'text' | number
//          | ( expr )
// A symbol is a field name; 'text' and numbers stay text until they meet the
// field they are compared with, whose type decides their constant (converted
// under the process's format settings).
//
// Every failure raises EDatabaseError before anything reaches the engine.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/expr/exprtoken.h"
#include "platform/db/db.h"

namespace vdb {

enum TExprNodeKind { enField, enConst, enOperator };

struct TExprNode {
  TExprNode* Next = nullptr;  // through every node of one TFilterExpr
  TExprNodeKind Kind = enConst;
  bool Partial = false;
  TFilterOperator Operator = foNOTDEFINED;
  Variant Data;  // the field name of enField, the value of enConst
  TExprNode* Left = nullptr;
  TExprNode* Right = nullptr;
};

class TFilterExpr : public TObject {
  VELMORA_CLASS(TFilterExpr, TObject)
 public:
  TFilterExpr(TDataSet* dataSet, TFilterOptions options);
  ~TFilterExpr() override;
  TFilterExpr(const TFilterExpr&) = delete;
  TFilterExpr& operator=(const TFilterExpr&) = delete;

  TExprNode* NewNode(TExprNodeKind kind, TFilterOperator op, const Variant& data, TExprNode* left,
                     TExprNode* right);
  // field op value: an operator node over a field node and a constant node.
  TExprNode* NewCompareNode(TField* field, TFilterOperator op, const Variant& value);
  // Writes the buffer of the tree at root; it stays owned by this object.
  const std::vector<Byte>& GetFilterData(TExprNode* root);

  TDataSet* DataSet() const { return dataSet_; }
  TFilterOptions Options() const { return options_; }

 private:
  Word PutExprNode(TExprNode* node);
  Word PutCompareNode(TExprNode* node);
  Word PutFieldNode(TField* field);
  Word PutConstNode(Byte type, const void* data, size_t size);
  Word PutConstant(TField* field, const Variant& value);
  Word PutNode(TFilterNodeClass nodeClass, TFilterOperator op, int operandCount);
  void SetNodeOp(Word node, int index, Word value);
  Word PutData(const void* data, size_t size);
  TField* FilterField(const std::string& name) const;

  TDataSet* dataSet_;
  TFilterOptions options_;
  TExprNode* nodes_ = nullptr;
  std::vector<Byte> exprBuffer_;
  std::vector<Byte> nodeArea_;
  std::vector<Byte> dataArea_;
};

enum TExprToken {
  etEnd,
  etSymbol,
  etName,
  etLiteral,
  etLParen,
  etRParen,
  etEQ,
  etNE,
  etGE,
  etLE,
  etGT,
  etLT,
};

class TExprParser : public TObject {
  VELMORA_CLASS(TExprParser, TObject)
 public:
  // Parses the whole text and writes its buffer.
  TExprParser(TDataSet* dataSet, const std::string& text, TFilterOptions options);
  ~TExprParser() override;
  TExprParser(const TExprParser&) = delete;
  TExprParser& operator=(const TExprParser&) = delete;

  const std::vector<Byte>& FilterData() const { return *filterData_; }
  Integer DataSize() const { return dataSize_; }

 private:
  void NextToken();
  TExprNode* ParseExpr();
  TExprNode* ParseExpr2();
  TExprNode* ParseExpr3();
  TExprNode* ParseExpr4();
  TExprNode* ParseExpr5();
  bool TokenSymbolIs(const char* symbol) const;
  // The token for "... but %s": its text in quotes, or "nothing found".
  std::string TokenText() const;

  std::unique_ptr<TFilterExpr> filter_;
  std::string text_;
  size_t sourcePtr_ = 0;
  size_t tokenPtr_ = 0;
  std::string tokenString_;
  std::string strTrue_;
  std::string strFalse_;
  TExprToken token_ = etEnd;
  // Brackets open around the token being read.
  int depth_ = 0;
  const std::vector<Byte>* filterData_ = nullptr;
  Integer dataSize_ = 0;
};

}  // namespace vdb
