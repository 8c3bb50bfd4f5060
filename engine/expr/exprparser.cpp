/*
 * Turns the text of an SQL expression into a tree of filter tokens by recursive descent.
 * SetExpression stores the text, and NextToken must then be called once before a ParseExpression
 * entry, because the grammar methods begin with their first token current and leave the token
 * after their construct current. Or, And, Not, Comparison, Additive, Multiplicative, Unary and
 * Primary call downward in that order, from the loosest binding to the tightest, and Primary
 * returns to Or inside parentheses. They share the scan position, the current token's kind and the
 * counts that limit size and depth. Errors leave through Fail, which does not return.
 */
#include "engine/expr/exprparser.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/expr/exprruntime.h"

namespace vdb {

namespace {

// Far deeper nesting and far longer chains of operators than any statement
// needs are refused before the trees they make could exhaust the stack of
// the parser, the type checks or the evaluation. (Values chained through
// Right, as IN lists are, are walked without recursion.)
constexpr int kMaxExpressionNesting = 256;
// A chain such as a + b + c is read by a loop and adds nothing to the nesting, yet its tree grows
// one level deeper on the left with each operator. That is why operators have a limit of their
// own: the 513th that Binary is asked for in one read is refused.
constexpr int kMaxExpressionOperators = 512;


std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// A word holds no zero byte: texts of different lengths differ.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), b.size()) == 0;
}

std::string Cut255(const std::string& s) { return s.size() > 255 ? s.substr(0, 255) : s; }

TokenPtr MakeNode(TFilterNodeClass cls, TFilterOperator op, const std::string& text) {
  TokenPtr t = NewFilterToken();
  t->NodeClass = cls;
  t->Operator = op;
  t->Text = Cut255(text);
  return t;
}

// The operands pass from their TokenPtrs to the raw Left and Right links, so the caller's pointers
// are empty afterwards.
TokenPtr MakeBinary(TFilterOperator op, const std::string& text, TokenPtr left, TokenPtr right,
                    Byte type) {
  TokenPtr t = MakeNode(fnBINARY, op, text);
  t->DataType = type;
  t->Left = left.release();
  t->Right = right.release();
  return t;
}

TokenPtr MakeBoolConst(const std::string& text, bool value) {
  TokenPtr t = MakeNode(fnCONST, foNOTDEFINED, text);
  t->DataType = fldBoolean;
  t->Size = 2;
  t->PutBool(value);
  return t;
}

// DataType stays as NewFilterToken set it, since a bare NULL has no type of its own.
TokenPtr MakeNullConst(const std::string& text) {
  TokenPtr t = MakeNode(fnCONST, foNOTDEFINED, text);
  t->IsNull = true;
  return t;
}

}  // namespace

TExpressionParser::TExpressionParser(TObject* owner) : owner_(owner) {}

TExpressionParser::~TExpressionParser() { FreeExpression(); }

// Puts the scanner back to its state before any text; SetExpression relies on this to drop the
// tokens of an earlier expression.
void TExpressionParser::FreeExpression() {
  if (!has_text_) return;
  text_.clear();
  has_text_ = false;
  pos_ = token_start_ = token_end_ = mark_ = previous_ = 0;
  kind_ = tkEnd;
}

// Leaves kind_ at tkEnd, so no token is current until the first NextToken. A parse started before
// that call would find the end of the text where it needs an operand and fail.
void TExpressionParser::SetExpression(const std::string& text) {
  FreeExpression();
  // The text ends at its first zero; the terminator is kept so that the
  // scanner can always look one character ahead.
  text_.assign(text.c_str());
  text_.push_back('\0');
  has_text_ = true;
  pos_ = token_start_ = token_end_ = 0;
  kind_ = tkEnd;
  mark_ = previous_ = 0;
}

void TExpressionParser::Fail(const std::string& message) const {
  exprrt::RaiseExprError(erSQLCode, message);
}

// The zero terminator is not counted as a blank, so the inner loop stops at the end of the text
// without a length check.
void TExpressionParser::SkipBlanks() {
  while (true) {
    while (text_[pos_] >= 1 && Byte(text_[pos_]) <= 32) ++pos_;
    // Any number of comments may stand between two tokens.
    if (text_[pos_] != '/' || text_[pos_ + 1] != '*') return;
    size_t end = text_.find("*/", pos_ + 2);
    if (end == std::string::npos || end >= text_.size() - 1)
      Fail("Missing ending comment slash and asterisk in SQL statement");
    pos_ = end + 2;
  }
}

// Called with pos_ on the opening delimiter; leaves pos_ and token_end_ just past the closing one.
// With doubling, a pair of closing characters is part of the text: in 'it''s' the quotes at 3 and
// 4 are stepped over together and the one at 6 ends the token, so token_end_ is 7. Brackets have
// no such pairs, and the first ] closes the name.
void TExpressionParser::ReadDelimited(char close, bool doubling, const char* what) {
  size_t p = pos_ + 1;
  const size_t end = text_.size() - 1;  // the terminator
  while (true) {
    if (p >= end)
      Fail(std::string("Missing ") + what + " after " + Quoted(text_.substr(pos_ + 1, end - pos_ - 1)) +
           " in SQL statement");
    if (text_[p] == close) {
      // Looking at p + 1 stays inside the text, because p is below the terminator's index here.
      if (doubling && text_[p + 1] == close) {
        p += 2;
        continue;
      }
      break;
    }
    ++p;
  }
  token_end_ = p + 1;
  pos_ = token_end_;
}

// Reads one token from pos_ and makes it current. A word, number or symbol ends at pos_, while
// token_end_ is set for strings and bracketed names alone, so code that cuts out a token's text
// must look at kind_ first. At the end of the text, further calls go on giving tkEnd.
Byte TExpressionParser::NextToken() {
  if (!has_text_) {
    kind_ = tkEnd;
    return kind_;
  }
  // Before the blanks are skipped, pos_ is the end of the outgoing token. ExpressionAsString ends
  // its text there: with "a + b , c" and the comma current, previous_ is 5 and the text is "a +
  // b".
  previous_ = pos_;
  SkipBlanks();
  token_start_ = pos_;
  const char ch = text_[pos_];
  if (ch == '\0') {
    kind_ = tkEnd;
  } else if (exprrt::IsAlpha(ch) || ch == '_') {
    while (exprrt::IsAlphaNumeric(text_[pos_]) || text_[pos_] == '_') ++pos_;
    kind_ = tkWord;
  } else if (ch == '\'') {
    ReadDelimited('\'', true, "single quote");
    kind_ = tkString;
  } else if (ch == '"') {
    ReadDelimited('"', true, "double quote");
    kind_ = tkString;
  } else if (ch == '[') {
    ReadDelimited(']', false, "right bracket");
    kind_ = tkName;
  } else if (exprrt::IsDigit(ch)) {
    while (exprrt::IsDigit(text_[pos_])) ++pos_;
    kind_ = tkInteger;
    // The digits so far make an integer; the first further character taken turns it into a
    // decimal. A sign belongs to the number just after an E, so 1.5E-3 is one token, while 12-3
    // stops at the minus and gives the integer 12, a minus and the integer 3.
    while (true) {
      char c = text_[pos_];
      bool take = exprrt::IsDigit(c) || c == '.' || c == 'E' || c == 'e' ||
                  ((c == '+' || c == '-') && (text_[pos_ - 1] == 'E' || text_[pos_ - 1] == 'e'));
      if (!take) break;
      ++pos_;
      kind_ = tkDecimal;
    }
  } else {
    // Any other character is a token by itself, with its own code as the kind. Operators of two
    // characters, such as <= and ||, therefore reach the grammar as two tokens and may have blanks
    // or comments between them.
    kind_ = Byte(ch);
    ++pos_;
  }
  return kind_;
}

// The text without its delimiters, cut to 255 characters. Doubled quotes are still doubled here;
// Primary reduces them when it builds a string's value.
std::string TExpressionParser::TokenAsString() const {
  if (!has_text_) return {};
  if (kind_ == tkName || kind_ == tkString)
    return Cut255(text_.substr(token_start_ + 1, token_end_ - token_start_ - 2));
  return Cut255(text_.substr(token_start_, pos_ - token_start_));
}

// Matches words and bracketed names without regard to case, but not quoted strings, so "OR" in
// quotes does not read as the operator. Where a bracketed name must not pass for a keyword, the
// caller tests kind_ for tkWord as well, as Not and Unary do.
bool TExpressionParser::CheckTokenSymbol(std::string_view text) const {
  if (kind_ != tkWord && kind_ != tkName) return false;
  // The token's text as TokenAsString gives it, compared where it stands:
  // this runs for every keyword the grammar tries at every token. A word
  // holds no zero byte, so most keywords are told apart by length alone.
  if (kind_ == tkWord) return WordReads(text, std::min<size_t>(pos_ - token_start_, 255));
  std::string_view token;
  if (has_text_) {
    token = std::string_view(text_);
    token = kind_ == tkName ? token.substr(token_start_ + 1, token_end_ - token_start_ - 2)
                            : token.substr(token_start_, pos_ - token_start_);
    // Without a zero byte find gives npos, which is larger than the other two values and so has no
    // effect on the minimum.
    token = token.substr(0, std::min<size_t>({token.size(), 255, token.find('\0')}));
  }
  text = text.substr(0, text.find('\0'));
  return EqualsNoCase(token, text);
}

// Needs a tkWord as the current token, with length its size cut to 255. For the word OR, the
// keyword ORDER fails at once, since its third character is not a zero byte, and no characters
// have to be compared.
bool TExpressionParser::WordReads(std::string_view text, size_t length) const {
  // Only a zero byte right after the token's length can cut the text to
  // it; one earlier makes it shorter than the token.
  if (text.size() != length && (text.size() < length || text[length] != '\0')) return false;
  return strncasecmp(text_.data() + token_start_, text.data(), length) == 0;
}

// Gives the same answer as trying CheckTokenSymbol on each text, but works out the word's length
// once for the whole list. An empty list gives false.
bool TExpressionParser::CheckTokenSymbolIn(std::span<const std::string_view> texts) const {
  if (kind_ == tkWord) {
    const size_t length = std::min<size_t>(pos_ - token_start_, 255);
    for (std::string_view text : texts)
      if (WordReads(text, length)) return true;
    return false;
  }
  for (std::string_view text : texts)
    if (CheckTokenSymbol(text)) return true;
  return false;
}

// The comparison is with the text between the quotes as it was written, so a doubled quote must be
// doubled in the argument too.
bool TExpressionParser::CheckTokenString(const std::string& text) const {
  return kind_ == tkString && strcasecmp(TokenAsString().c_str(), text.c_str()) == 0;
}

// Returns the source from mark_ to the end of the token before the current one, or an empty string
// when nothing lies between. The length limit applies after StripCRLFs has run, not to the raw
// text.
std::string TExpressionParser::ExpressionAsString() const {
  if (!has_text_ || previous_ <= mark_) return {};
  std::string s = exprrt::StripCRLFs(text_.substr(mark_, previous_ - mark_));
  if (s.size() > size_t(kMaxExpressionLength))
    Fail("Source column expression exceeds maximum expression length of " +
         std::to_string(kMaxExpressionLength) + " characters");
  return s;
}

void TExpressionParser::Expect(Byte kind, const std::string& message, const Ctx& c) {
  if (!CheckToken(kind)) Fail(message + Quoted(TokenAsString()) + " in " + c.context);
  NextToken();
}

// Starts the two counts afresh for the outermost ParseExpression call. A call made on the same
// parser while another is under way keeps counting where that one stood, and its end leaves
// reading_ set for the outer one. As the destructor also runs when Fail unwinds, a failed read
// does not leave reading_ behind.
class TExpressionParser::ReadScope {
 public:
  explicit ReadScope(TExpressionParser& parser) : parser_(parser), outer_(parser.reading_) {
    if (!outer_) {
      parser_.reading_ = true;
      parser_.nesting_ = 0;
      parser_.operators_ = 0;
    }
  }
  ~ReadScope() {
    if (!outer_) parser_.reading_ = false;
  }
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;

 private:
  TExpressionParser& parser_;
  bool outer_;
};

// Counts the recursion depth. The grammar's recursion passes through Not or Primary, so holding
// one of these in both is enough to bound parentheses, function arguments and repeated NOTs alike.
// A plain operand takes a level itself: 255 parentheses around x reach level 256 and are accepted,
// one more is refused.
class TExpressionParser::NestScope {
 public:
  explicit NestScope(TExpressionParser& parser) : parser_(parser) {
    if (++parser_.nesting_ > kMaxExpressionNesting) {
      // A constructor that throws gets no destructor call, so the level has to be given back here
      // before Fail.
      --parser_.nesting_;
      parser_.Fail("Expression nested more than " + std::to_string(kMaxExpressionNesting) + " levels deep");
    }
  }
  ~NestScope() { --parser_.nesting_; }
  NestScope(const NestScope&) = delete;
  NestScope& operator=(const NestScope&) = delete;

 private:
  TExpressionParser& parser_;
};

// The grammar methods build their binary nodes through here rather than with MakeBinary, so that
// operators_ sees them.
TokenPtr TExpressionParser::Binary(TFilterOperator op, const std::string& text, TokenPtr left, TokenPtr right,
                                   Byte type) {
  if (reading_ && ++operators_ > kMaxExpressionOperators)
    Fail("Expression has more than " + std::to_string(kMaxExpressionOperators) + " operators");
  return MakeBinary(op, text, std::move(left), std::move(right), type);
}

// The six entries differ in the loosest operator they accept, from OR in the first to a single
// operand in the last. They stop at the first token they cannot take and leave it current for the
// caller: ParseExpression3 on a + b = c returns a + b with the = current. The caller takes
// ownership of the returned tree.
TFilterToken* TExpressionParser::ParseExpression1(TParseOptions m, const std::string& context) {
  ReadScope reading(*this);
  return Or({m, context}).release();
}
TFilterToken* TExpressionParser::ParseExpression2(TParseOptions m, const std::string& context) {
  ReadScope reading(*this);
  return Comparison({m, context}).release();
}
TFilterToken* TExpressionParser::ParseExpression3(TParseOptions m, const std::string& context) {
  ReadScope reading(*this);
  return Additive({m, context}).release();
}
TFilterToken* TExpressionParser::ParseExpression4(TParseOptions m, const std::string& context) {
  ReadScope reading(*this);
  return Multiplicative({m, context}).release();
}
TFilterToken* TExpressionParser::ParseExpression5(TParseOptions m, const std::string& context) {
  ReadScope reading(*this);
  return Unary({m, context}).release();
}
TFilterToken* TExpressionParser::ParseExpression6(TParseOptions m, const std::string& context) {
  ReadScope reading(*this);
  return Primary({m, context}).release();
}

// The loop makes operators of one level group to the left: a OR b OR c becomes (a OR b) OR c. And,
// Additive and Multiplicative work the same way.
TokenPtr TExpressionParser::Or(const Ctx& c) {
  TokenPtr left = And(c);
  while (CheckTokenSymbol("OR")) {
    std::string text = TokenAsString();
    NextToken();
    TokenPtr right = And(c);
    left = Binary(foOR, text, std::move(left), std::move(right), fldBoolean);
  }
  return left;
}

TokenPtr TExpressionParser::And(const Ctx& c) {
  TokenPtr left = Not(c);
  while (CheckTokenSymbol("AND")) {
    std::string text = TokenAsString();
    NextToken();
    TokenPtr right = Not(c);
    left = Binary(foAND, text, std::move(left), std::move(right), fldBoolean);
  }
  return left;
}

// NOT at this level covers the whole comparison after it but no AND or OR: NOT a = b AND c reads
// as (NOT (a = b)) AND c. The method calls itself for NOT NOT a.
TokenPtr TExpressionParser::Not(const Ctx& c) {
  // The test of kind_ keeps a column written as [NOT] a name, which CheckTokenSymbol alone would
  // take for the keyword.
  if (!(kind_ == tkWord && CheckTokenSymbol("NOT"))) return Comparison(c);
  NestScope nested(*this);
  TokenPtr node = MakeNode(fnUNARY, foNOT, TokenAsString());
  node->DataType = fldBoolean;
  NextToken();
  node->Left = Not(c).release();
  return node;
}

// Reads operands joined by comparisons and predicates, grouping to the left, so a = b = c compares
// the result of a = b with c. Each pass takes one operator or predicate, and the first token that
// is neither ends the loop.
TokenPtr TExpressionParser::Comparison(const Ctx& c) {
  TokenPtr left = Additive(c);
  while (true) {
    TFilterOperator op = foNOTDEFINED;
    std::string text;
    if (CheckToken('=')) {
      op = foEQ;
      text = "=";
      NextToken();
    } else if (CheckToken('<')) {
      NextToken();
      if (CheckToken('>')) {
        op = foNE;
        text = "< >";
        NextToken();
      } else if (CheckToken('=')) {
        op = foLE;
        text = "< =";
        NextToken();
      } else {
        // The token after the < is already current from the look ahead, so no NextToken is due in
        // this branch; the single > below is the same.
        op = foLT;
        text = "<";
      }
    } else if (CheckToken('>')) {
      NextToken();
      if (CheckToken('=')) {
        op = foGE;
        text = "> =";
        NextToken();
      } else {
        op = foGT;
        text = ">";
      }
    }
    if (op != foNOTDEFINED) {
      TokenPtr right = Additive(c);
      left = Binary(op, text, std::move(left), std::move(right), fldBoolean);
      continue;
    }
    // After a complete operand, NOT can only begin NOT LIKE, NOT BETWEEN or NOT IN.
    bool is_predicate = CheckTokenSymbol("LIKE") || CheckTokenSymbol("BETWEEN") ||
                        CheckTokenSymbol("IN") || CheckTokenSymbol("NOT") || CheckTokenSymbol("IS");
    if (!is_predicate) return left;
    if (!c.modifiers.Contains(pmAllowExtPredicates))
      Fail("Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in " + c.context);
    if (CheckTokenSymbol("IS")) {
      std::string text_is = TokenAsString();
      NextToken();
      TFilterOperator is_op = foEQ;
      std::string full = text_is;
      if (CheckTokenSymbol("NOT")) {
        full += " " + TokenAsString();
        is_op = foNE;
        NextToken();
      }
      if (!CheckTokenSymbol("NULL"))
        Fail("Unknown or unexpected symbol " + Quoted(TokenAsString()) + " found in " + c.context);
      full += " " + TokenAsString();
      NextToken();
      // IS NULL becomes an equality with a NULL constant and IS NOT NULL an inequality. This
      // depends on the evaluator treating NULL as a value for = and <>; the node's text still
      // shows the IS form.
      left = Binary(is_op, full, std::move(left), MakeNullConst("NULL"), fldBoolean);
      continue;
    }
    if (CheckTokenSymbol("NOT")) {
      std::string not_text = TokenAsString();
      NextToken();
      if (!(CheckTokenSymbol("LIKE") || CheckTokenSymbol("BETWEEN") || CheckTokenSymbol("IN")))
        Fail("Unknown or unexpected symbol " + Quoted(TokenAsString()) + " in " + c.context);
      left = Predicate(c, std::move(left), true, not_text);
      continue;
    }
    left = Predicate(c, std::move(left), false, {});
  }
}

// IN values and the lower BETWEEN bound link their successor through Right,
// so they cannot be nodes that use Right for an operand of their own.
TokenPtr TExpressionParser::Chained(TokenPtr value, const std::string& op, const Ctx& c) {
  // Values such as 5, -5 or UPPER(name) pass, as they use Left at most, while a + 1 is refused,
  // with or without parentheses.
  if (value->Right)
    Fail("Constant expression expected after " + op + " operator, instead found " + Quoted(value->Text) +
         " in " + c.context);
  return value;
}

// The current token is LIKE, BETWEEN or IN (after NOT when negated).
TokenPtr TExpressionParser::Predicate(const Ctx& c, TokenPtr left, bool negated,
                                      const std::string& not_text) {
  std::string word = TokenAsString();
  std::string text = negated ? not_text + " " + word : word;
  TokenPtr node = MakeNode(fnEXTBINARY, foNOTDEFINED, text);
  node->DataType = fldBoolean;
  node->Left = left.release();
  if (CheckTokenSymbol("LIKE")) {
    node->Operator = negated ? foNOTLIKE : foLIKE;
    NextToken();
    node->Right = Additive(c).release();
  } else if (CheckTokenSymbol("BETWEEN")) {
    node->Operator = negated ? foNOTBETWEEN : foBETWEEN;
    NextToken();
    // Additive stops at AND, so the first AND after BETWEEN separates the bounds and is not a
    // logical operator. In x BETWEEN 1 AND 5 AND y the second one is left for And.
    node->Right = Chained(Additive(c), text, c).release();
    if (!CheckTokenSymbol("AND"))
      Fail("Expected AND operator in BETWEEN operator, instead found " + Quoted(TokenAsString()) +
           " in " + c.context);
    NextToken();
    // Nothing is linked behind the upper bound, so it may use its own Right and needs no Chained:
    // x BETWEEN 1 AND a + 1 is accepted.
    node->Right->Right = Additive(c).release();
  } else {
    node->Operator = negated ? foNOTIN : foIN;
    NextToken();
    if (!CheckToken('('))
      Fail(std::string(negated ? "Expected left parentheses for IN operator, instead found "
                                : "Expected left parentheses after IN operator, instead found ") +
           Quoted(TokenAsString()) + " in " + c.context);
    NextToken();
    if (CheckToken(')'))
      Fail("You must provide at least one value as an operand of the IN operator  in " + c.context);
    // tail points at the link that the next value fills, which keeps the list in written order: x
    // IN (1, 2, 3) gives Right = 1, its Right = 2, and the Right of that = 3. Chained has made
    // sure that the link is still null when tail moves on to it.
    TFilterToken** tail = &node->Right;
    while (true) {
      *tail = Chained(Additive(c), text, c).release();
      tail = &(*tail)->Right;
      if (!CheckToken(',')) break;
      NextToken();
    }
    if (!CheckToken(')'))
      Fail("Expected right parentheses after IN operator, instead found " + Quoted(TokenAsString()) +
           " in " + c.context);
    NextToken();
  }
  return node;
}

TokenPtr TExpressionParser::Additive(const Ctx& c) {
  TokenPtr left = Multiplicative(c);
  while (true) {
    TFilterOperator op;
    std::string text;
    if (CheckToken('+')) {
      op = foADD;
      text = "+";
    } else if (CheckToken('-')) {
      op = foSUB;
      text = "-";
    } else if (CheckToken('|')) {
      NextToken();
      if (!CheckToken('|'))
        Fail("Second concatenation symbol '|' expected after first concatentation symbol, instead found " +
             Quoted(TokenAsString()) + " in " + c.context);
      // || makes the same foADD node as +; only the text tells them apart.
      op = foADD;
      text = "||";
    } else {
      return left;
    }
    NextToken();
    TokenPtr right = Multiplicative(c);
    // Read into a local first: in the call below left is moved from, and the order in which
    // arguments are evaluated is not fixed. The node starts with its left operand's type.
    Byte type = left->DataType;
    left = Binary(op, text, std::move(left), std::move(right), type);
  }
}

TokenPtr TExpressionParser::Multiplicative(const Ctx& c) {
  TokenPtr left = Unary(c);
  while (CheckToken('*') || CheckToken('/')) {
    // Operator and text must be taken before NextToken replaces the current token.
    TFilterOperator op = CheckToken('*') ? foMUL : foDIV;
    std::string text = TokenAsString();
    NextToken();
    TokenPtr right = Unary(c);
    Byte type = left->DataType;
    left = Binary(op, text, std::move(left), std::move(right), type);
  }
  return left;
}

// A sign or NOT here covers one primary only: -a * b is (-a) * b, and a = NOT b is a = (NOT b). A
// second sign needs parentheses, since Primary accepts -(-5) but not - -5.
TokenPtr TExpressionParser::Unary(const Ctx& c) {
  TFilterOperator op;
  if (CheckToken('+'))
    op = foPLUS;
  else if (CheckToken('-'))
    op = foMINUS;
  else if (kind_ == tkWord && CheckTokenSymbol("NOT"))
    op = foNOT;  // NOT standing as an operand: binds to the primary after it
  else
    return Primary(c);
  TokenPtr node = MakeNode(fnUNARY, op, TokenAsString());
  NextToken();
  node->Left = Primary(c).release();
  node->DataType = op == foNOT ? Byte(fldBoolean) : node->Left->DataType;
  return node;
}

// Reads one operand and everything enclosed in it. Aggregates, functions, TRUE, FALSE, NULL, DATE
// and NOW are tried before column names, so a column with such a name must be bracketed: [DATE] is
// a field, DATE is today's date.
TokenPtr TExpressionParser::Primary(const Ctx& c) {
  NestScope nested(*this);
  const std::string token = TokenAsString();
  if (kind_ == tkDecimal || kind_ == tkInteger) {
    TokenPtr t = MakeNode(fnCONST, foNOTDEFINED, token);
    if (kind_ == tkDecimal) {
      t->DataType = fldFloat;
      t->Size = 8;
      t->Put<double>(exprrt::ParseFloat(token));
    } else {
      t->DataType = fldInteger;
      t->Size = 4;
      t->Put<Integer>(exprrt::ParseInteger(token));
    }
    NextToken();
    return t;
  }
  if (kind_ == tkWord) {
    if (TFilterOperator agg = GetOperatorForAggregate(token); agg != foNOTDEFINED) {
      if (!c.modifiers.Contains(pmAllowAggregates))
        Fail("Aggregate functions are not allowed in " + c.context);
      NextToken();
      if (!CheckToken('('))
        Fail("Left parentheses expectedafter aggregate function " + Quoted(token) + ", instead found " +
             Quoted(TokenAsString()) + " in " + c.context);
      NextToken();
      TokenPtr node = MakeNode(fnFUNC, agg, token);
      // An argument of * is read by Primary like any other, so it needs pmAllowAllFields in
      // addition to pmAllowAggregates.
      node->Left = Additive(c).release();
      if (!CheckToken(')'))
        Fail("Right parentheses expected after aggregate " + token + " function argument, instead found " +
             Quoted(TokenAsString()) + " in " + c.context);
      NextToken();
      return node;
    }
    // For TRIM and EXTRACT the operator only selects the branch in Function, which sets the final
    // one from the keyword inside the parentheses.
    static const struct {
      std::string_view name;
      TFilterOperator op;
    } kFunctions[] = {{"LOWER", foLOWER}, {"UPPER", foUPPER}, {"SUBSTRING", foSUBSTRING},
                      {"TRIM", foTRIMBOTH}, {"EXTRACT", foEXTRACTYEAR}};
    for (const auto& f : kFunctions)
      if (EqualsNoCase(token, f.name)) return Function(c, token, f.op);
    if (EqualsNoCase(token, "TRUE") || EqualsNoCase(token, "FALSE")) {
      TokenPtr t = MakeBoolConst(token, EqualsNoCase(token, "TRUE"));
      NextToken();
      return t;
    }
    if (EqualsNoCase(token, "NULL")) {
      TokenPtr t = MakeNullConst(token);
      NextToken();
      return t;
    }
    if (EqualsNoCase(token, "DATE")) {
      TokenPtr t = MakeNode(fnCONST, foNOTDEFINED, token);
      t->DataType = fldDate;
      t->Size = 4;
      // The day is fixed when the expression is parsed, so every record evaluated with this tree
      // sees the same one. NOW below behaves alike.
      t->Put<Integer>(exprrt::TodayDayNumber());
      NextToken();
      return t;
    }
    if (EqualsNoCase(token, "NOW")) {
      // The current date and time, as NOW means everywhere else in the engine.
      TokenPtr t = MakeNode(fnCONST, foNOTDEFINED, token);
      t->DataType = fldTimeStamp;
      t->Size = 8;
      t->Put<double>(exprrt::NowTimeStampMSecs());
      NextToken();
      return t;
    }
    NextToken();
    if (CheckToken('('))
      Fail("Unknown or unexpected function " + Quoted(token) + " found in " + c.context);
    return Column(c, token, false);
  }
  if (kind_ == tkName) {
    NextToken();
    return Column(c, token, true);
  }
  if (kind_ == tkString) {
    // The value of a quoted string: a doubled delimiter stands for one.
    const char quote = text_[token_start_];
    std::string value;
    // Only the string's own delimiter is reduced: 'it''s' gives it's, but "it''s" keeps both
    // single quotes. This has to happen before NextToken, which moves token_start_ off the opening
    // quote.
    for (size_t i = 0; i < token.size(); ++i) {
      value.push_back(token[i]);
      if (token[i] == quote && i + 1 < token.size() && token[i + 1] == quote) ++i;
    }
    NextToken();
    // A string followed by a dot is a table name and not a value.
    if (CheckToken('.')) return Column(c, token, false);
    if (EqualsNoCase(token, "TRUE") || EqualsNoCase(token, "FALSE"))
      return MakeBoolConst(token, EqualsNoCase(token, "TRUE"));
    TokenPtr t = MakeNode(fnCONST, foNOTDEFINED, token);
    t->DataType = fldString;
    t->PutString(value);
    // A value holds at most 254 characters; longer literals are cut.
    size_t n = std::min<size_t>(value.size(), kMaxValueString);
    // The longest value, 254 characters, gives 255, which is the most a Byte can hold.
    t->Size = Byte(n + 1);
    // An empty literal counts as NULL. By the evaluator's rule for equality, x = '' is therefore
    // true for a NULL x.
    t->IsNull = value.empty();
    return t;
  }
  if (CheckToken('(')) {
    NextToken();
    // Parentheses restart at Or whatever entry began the read, and leave no node: in (a + b) * c
    // the grouping shows only in the shape of the tree.
    TokenPtr inner = Or(c);
    if (!CheckToken(')'))
      Fail("Right parentheses expected, instead found " + Quoted(TokenAsString()) + " in " + c.context);
    NextToken();
    return inner;
  }
  if (CheckToken('*')) {
    if (!c.modifiers.Contains(pmAllowAllFields))
      Fail("* (all columns) symbol is not allowed in " + c.context);
    TokenPtr t = MakeNode(fnFIELD, foNOTDEFINED, "*");
    t->FieldName = "*";
    NextToken();
    return t;
  }
  if (CheckToken('?')) {
    if (!c.modifiers.Contains(pmAllowParameters)) Fail("Parameters are not allowed in " + c.context);
    TokenPtr t = MakeNode(fnCONST, foNOTDEFINED, "?");
    // A parameter is a constant that gets neither type nor value here; the flag is what marks it.
    t->IsParameter = true;
    NextToken();
    return t;
  }
  Fail("Unknown or unexpected symbol " + Quoted(token) + " found in " + c.context);
}

// `name` has been read and the token after it is current. A bracketed column
// name may follow only a bracketed correlation name.
TokenPtr TExpressionParser::Column(const Ctx& c, const std::string& name, bool bracketed) {
  if (!CheckToken('.')) {
    TokenPtr t = MakeNode(fnFIELD, foNOTDEFINED, name);
    t->FieldName = t->Text;
    return t;
  }
  NextToken();
  std::string column;
  if (CheckToken('*')) {
    if (!c.modifiers.Contains(pmAllowAllFields))
      Fail("* (all columns) symbol is not allowed in " + c.context);
    column = "*";
  } else if (kind_ == tkWord || kind_ == tkString || (kind_ == tkName && bracketed)) {
    column = TokenAsString();
  } else {
    Fail("Symbol or string expression expected after table correlation name separator '.', instead found " +
         Quoted(TokenAsString()) + " in " + c.context);
  }
  // Text keeps the qualified name as written, cut to 255, while TableName loses any file path and
  // extension.
  TokenPtr t = MakeNode(fnFIELD, foNOTDEFINED, name + "." + column);
  t->FieldName = Cut255(column);
  t->TableName = Cut255(exprrt::StripFilePathAndExtension(name));
  NextToken();
  return t;
}

// Left holds the value the function works on, whatever the order in the source, and Right any
// further arguments. SUBSTRING(s FROM 2 FOR 3) gives Left = s, Right = 2 and the Right of that =
// 3; TRIM(BOTH 'x' FROM s) gives Left = s and Right = 'x'.
TokenPtr TExpressionParser::Function(const Ctx& c, const std::string& name, TFilterOperator op) {
  NextToken();
  const std::string upper_name = op == foLOWER ? "LOWER" : op == foUPPER ? "UPPER" : "";
  if (!CheckToken('(')) {
    if (!upper_name.empty())
      Fail("Left parentheses expectedafter " + upper_name + " keyword, instead found " +
           Quoted(TokenAsString()) + " in " + c.context);
    const char* fn = op == foSUBSTRING ? "SUBSTRING" : op == foTRIMBOTH ? "TRIM" : "EXTRACT";
    Fail(std::string("Left parentheses expected after ") + fn + " keyword, instead found " +
         Quoted(TokenAsString()) + " in " + c.context);
  }
  NextToken();
  TokenPtr node = MakeNode(fnFUNC, op, name);
  switch (op) {
    case foLOWER:
    case foUPPER:
      node->DataType = fldString;
      node->Left = Additive(c).release();
      Expect(')', "Right parentheses expected after " + upper_name + " function argument, instead found ", c);
      break;
    case foSUBSTRING:
      node->DataType = fldString;
      node->Left = Additive(c).release();
      if (!CheckTokenSymbol("FROM"))
        Fail("FROM keyword expected after first SUBSTRING function argument, instead found " +
             Quoted(TokenAsString()) + " in " + c.context);
      NextToken();
      node->Right = Primary(c).release();
      // The FOR length goes into the Right link of the FROM operand, so an operand that already
      // uses it, such as (a + 1), is refused. Without FOR the link stays null.
      if (node->Right->Right)
        Fail("FROM argument of SUBSTRING function must be an integer constant in " + c.context);
      if (CheckTokenSymbol("FOR")) {
        NextToken();
        node->Right->Right = Primary(c).release();
      }
      Expect(')', "Right parentheses expected after SUBSTRING function arguments, instead found ", c);
      break;
    case foTRIMBOTH:
      node->DataType = fldString;
      if (CheckTokenSymbol("LEADING"))
        node->Operator = foTRIMLEADING;
      else if (CheckTokenSymbol("TRAILING"))
        node->Operator = foTRIMTRAILING;
      else if (!CheckTokenSymbol("BOTH"))
        Fail("LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found " +
             Quoted(TokenAsString()) + " in " + c.context);
      NextToken();
      node->Right = Primary(c).release();
      if (!CheckTokenSymbol("FROM"))
        Fail("FROM keyword expected after second TRIM function argument, instead found " +
             Quoted(TokenAsString()) + " in " + c.context);
      NextToken();
      node->Left = Additive(c).release();
      Expect(')', "Right parentheses expected after TRIM function arguments, instead found ", c);
      break;
    default:  // EXTRACT
      node->DataType = fldInteger;
      if (CheckTokenSymbol("YEAR"))
        node->Operator = foEXTRACTYEAR;
      else if (CheckTokenSymbol("MONTH"))
        node->Operator = foEXTRACTMONTH;
      else if (CheckTokenSymbol("DAY"))
        node->Operator = foEXTRACTDAY;
      else
        Fail("YEAR, MONTH, or DAY keyword expected after EXTRACT keyword, instead found " +
             Quoted(TokenAsString()) + " in " + c.context);
      NextToken();
      if (!CheckTokenSymbol("FROM"))
        Fail("FROM keyword expected after second EXTRACT function argument, instead found " +
             Quoted(TokenAsString()) + " in " + c.context);
      NextToken();
      // One primary is read, so a calculated date needs parentheses: EXTRACT(YEAR FROM d + 1)
      // fails at the + where the right parenthesis is expected, while EXTRACT(YEAR FROM (d + 1))
      // is read.
      node->Left = Primary(c).release();
      Expect(')', "Right parentheses expected after EXTRACT function arguments, instead found ", c);
      break;
  }
  return node;
}

}  // namespace vdb
