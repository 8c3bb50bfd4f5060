// The SQL expression parser: a tokenizer over one statement text and a
// top-down parser that builds expression trees for columns, values and
// conditions. The statement parser owns one per query, reads its keywords
// with the tokenizer and calls the grammar levels for each expression.
//
// Grammar, loosest first (every binary level groups to the left):
//   1  OR                         4  * /
//      AND                        5  unary + -  (and NOT inside an operand)
//      NOT (applies to a whole comparison)
//   2  comparisons = <> < <= > >=, [NOT] LIKE, [NOT] BETWEEN, [NOT] IN, IS [NOT] NULL
//   3  + - ||                     6  primaries
// Every syntax error raises the caller's SQL error with its message.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/expr/exprtoken.h"
#include "platform/rtl/object.h"

namespace vdb {

// Token kinds; any other kind is the code of a single character.
enum : Byte {
  tkEnd = 0,
  tkWord = 1,
  tkName = 2,     // [name]
  tkString = 3,   // 'text' or "text"
  tkInteger = 4,
  tkDecimal = 5,
};

constexpr Word erSQLCode = 0x2EAD;
constexpr int kMaxExpressionLength = 255;

class TExpressionParser : public TObject {
  VELMORA_CLASS(TExpressionParser, TObject)

 public:
  explicit TExpressionParser(TObject* owner = nullptr);
  ~TExpressionParser() override;
  TExpressionParser(const TExpressionParser&) = delete;
  TExpressionParser& operator=(const TExpressionParser&) = delete;

  TObject* Owner() const { return owner_; }

  void FreeExpression();
  // Takes a private copy of the text; the caller reads the first token.
  void SetExpression(const std::string& text);

  Byte NextToken();
  Byte TokenKind() const { return kind_; }
  // The current token's text (between the delimiters for strings and names).
  std::string TokenAsString() const;
  bool CheckToken(Byte kind) const { return kind_ == kind; }
  // A word or bracketed name equal to `text` in any case.
  bool CheckTokenSymbol(std::string_view text) const;
  // Whether the token is any of `texts`, each taken as CheckTokenSymbol
  // takes it; the word's length is measured once for all.
  bool CheckTokenSymbolIn(std::span<const std::string_view> texts) const;
  // A quoted string equal to `text` in any case.
  bool CheckTokenString(const std::string& text) const;

  void MarkExpressionLiteral() { mark_ = token_start_; }
  // The text from the mark to the end of the last token consumed, without
  // line breaks; longer than 255 characters is an error.
  std::string ExpressionAsString() const;

  // The grammar levels. Each starts at the current token and leaves the
  // first token after what it read current. The caller owns the tree.
  TFilterToken* ParseExpression1(TParseOptions modifiers, const std::string& context);
  TFilterToken* ParseExpression2(TParseOptions modifiers, const std::string& context);
  TFilterToken* ParseExpression3(TParseOptions modifiers, const std::string& context);
  TFilterToken* ParseExpression4(TParseOptions modifiers, const std::string& context);
  TFilterToken* ParseExpression5(TParseOptions modifiers, const std::string& context);
  TFilterToken* ParseExpression6(TParseOptions modifiers, const std::string& context);

 private:
  // Whether the word token, `length` characters long as CheckTokenSymbol
  // counts them, reads `text`.
  bool WordReads(std::string_view text, size_t length) const;
  struct Ctx {
    TParseOptions modifiers;
    const std::string& context;
  };
  // A binary node, counted against the bound on operators.
  TokenPtr Binary(TFilterOperator op, const std::string& text, TokenPtr left, TokenPtr right, Byte type);
  TokenPtr Or(const Ctx& c);
  TokenPtr And(const Ctx& c);
  TokenPtr Not(const Ctx& c);
  TokenPtr Comparison(const Ctx& c);
  TokenPtr Additive(const Ctx& c);
  TokenPtr Multiplicative(const Ctx& c);
  TokenPtr Unary(const Ctx& c);
  TokenPtr Primary(const Ctx& c);
  TokenPtr Predicate(const Ctx& c, TokenPtr left, bool negated, const std::string& not_text);
  TokenPtr Chained(TokenPtr value, const std::string& op, const Ctx& c);
  TokenPtr Function(const Ctx& c, const std::string& name, TFilterOperator op);
  TokenPtr Column(const Ctx& c, const std::string& name, bool bracketed);
  void Expect(Byte kind, const std::string& message, const Ctx& c);
  [[noreturn]] void Fail(const std::string& message) const;
  void SkipBlanks();
  // A quoted token or bracketed name from the current position; raises when
  // the closing delimiter is missing.
  void ReadDelimited(char close, bool doubling, const char* what);

  TObject* owner_;
  std::string text_;  // private copy; empty when none is held
  bool has_text_ = false;
  size_t pos_ = 0;
  size_t token_start_ = 0;
  size_t token_end_ = 0;
  Byte kind_ = tkEnd;
  size_t mark_ = 0;
  size_t previous_ = 0;
  // While an expression is read: how deeply it nests and how many binary
  // operators it has. Both bound the recursion of every reader of its tree.
  bool reading_ = false;
  int nesting_ = 0;
  int operators_ = 0;
  class ReadScope;
  class NestScope;
};

}  // namespace vdb
