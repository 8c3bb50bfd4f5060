#include "engine/expr/exprtoken.h"

#include <strings.h>

#include <algorithm>
#include <string_view>

namespace vdb {

std::string TFilterToken::AsString() const {
  const void* end = std::memchr(Value, 0, sizeof Value);
  size_t n = end ? size_t(static_cast<const Byte*>(end) - Value) : sizeof Value;
  return std::string(reinterpret_cast<const char*>(Value.Bytes), n);
}

void TFilterToken::PutString(const std::string& s) {
  size_t n = std::min<size_t>(s.size(), kMaxValueString);
  std::memset(Value, 0, sizeof Value);
  std::memcpy(Value, s.data(), n);
}

TokenPtr NewFilterToken() { return TokenPtr(new TFilterToken()); }

void FreeExpressionTokens(TFilterToken* token) {
  // Value chains run through Right and can be long (an IN list), so walk
  // the Right spine iteratively and recurse only into Left.
  while (token) {
    FreeExpressionTokens(token->Left);
    TFilterToken* next = token->Right;
    delete token;
    token = next;
  }
}

TFilterToken* CopyExpressionTokens(const TFilterToken* token) {
  // As in FreeExpressionTokens: along the Right spine in a loop, so that an
  // IN list of any length copies in a bounded depth; only Left recurses.
  TFilterToken* head = nullptr;
  TFilterToken** tail = &head;
  try {
    for (; token; token = token->Right) {
      auto* copy = new TFilterToken(*token);
      copy->Left = nullptr;
      copy->Right = nullptr;
      *tail = copy;
      tail = &copy->Right;
      copy->Left = CopyExpressionTokens(token->Left);
    }
  } catch (...) {
    FreeExpressionTokens(head);
    throw;
  }
  return head;
}

TFilterToken* GetFieldToken(TFilterToken* token) {
  if (!token) return nullptr;
  switch (token->NodeClass) {
    case fnUNARY:
    case fnFUNC:
    case fnEXTBINARY:
      return GetFieldToken(token->Left);
    case fnBINARY: {
      TFilterToken* found = GetFieldToken(token->Left);
      return found ? found : GetFieldToken(token->Right);
    }
    case fnFIELD:
      return token;
    default:
      return nullptr;
  }
}

bool IsUpperField(const TFilterToken* token) {
  return token && token->NodeClass == fnFUNC && token->Operator == foUPPER && token->Left &&
         token->Left->NodeClass == fnFIELD;
}

TFilterOperator GetOperatorForAggregate(const std::string& name) {
  static const struct {
    std::string_view name;
    TFilterOperator op;
  } kAggregates[] = {{"SUM", foSUM}, {"AVG", foAVG}, {"MIN", foMIN}, {"MAX", foMAX}, {"COUNT", foCOUNT}};
  // The name ends at its first zero byte, as the comparison reads it.
  const size_t length = std::min(name.size(), name.find('\0'));
  for (const auto& a : kAggregates)
    if (length == a.name.size() && strncasecmp(name.data(), a.name.data(), length) == 0) return a.op;
  return foNOTDEFINED;
}

}  // namespace vdb
