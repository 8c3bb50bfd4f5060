#include "engine/expr/compiledfilter.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/expr/expreval.h"
#include "engine/expr/exprruntime.h"
#include "engine/expr/filtertable.h"
#include "engine/storage/language.h"

namespace vdb {

namespace {

// Texts compared in place: the characters up to the terminator, zero-filled
// to one byte beyond the longest value, as the evaluator hands them to the
// language's comparison.
constexpr size_t kTextBuffer = kValueBufferSize + 1;

// A field or a constant operand of a comparison.
struct Operand {
  bool field = false;
  bool text = false;  // the node's type is a string: compared as text
  Word offset = 0;    // a field's null byte in the record
  Byte size = 0;      // a field's storage bytes
  TFilterToken value;  // the value as the evaluator sees it (not kept for a text field)
  Byte chars[kTextBuffer] = {};
  size_t length = 0;
  bool direct = false;  // a text field its comparison reads in the record itself

  void Load(const Byte* record) {
    if (!field || direct) return;
    const Byte* bytes = record + offset + 1;
    value.IsNull = record[offset] == 0;
    if (!text) {
      std::memcpy(value.Value, bytes, size);
      return;
    }
    const void* end = std::memchr(bytes, 0, size);
    const size_t n = end ? size_t(static_cast<const Byte*>(end) - bytes) : size;
    std::memcpy(chars, bytes, n);
    if (length > n) std::memset(chars + n, 0, length - n);
    length = n;
  }
  std::string AsString() const {
    return text ? std::string(reinterpret_cast<const char*>(chars), length) : value.AsString();
  }
};

enum class Kind { And, Or, Not, Compare, PartialCompare, Blank, NotBlank, In, Between, Like, NotLike };

struct Node {
  Kind kind = Kind::Compare;
  TFilterOperator op = foNOTDEFINED;
  int left = -1, right = -1;   // child nodes of AND, OR, NOT
  int operand = -1;            // the left operand
  std::vector<int> others;     // right operand; IN values; BETWEEN bounds
  bool prior = false;          // a comparison's answer for operands it has no rule for
  Byte partialLength = 0;
  bool caseInsensitive = false;
  bool inverted = false;       // NOT IN, NOT BETWEEN
  // A comparison of a text field with a text constant in a table of
  // language 0 (texts ordered by their bytes), answered from the record's
  // bytes: the field and the constant operand, and the constant's length up
  // to its first zero.
  bool direct = false;
  int field = -1, constant = -1;
  size_t constantLength = 0;
};

// Texts of a language other than 0 go through the platform's collation; a
// filter meets the same few values of a field again and again, so each
// text's answer against its constant is kept (up to a bound).
constexpr size_t kRememberedTexts = 4096;

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

struct TCompiledFilter::Impl {
  Word lang = 0, sort = 0;
  std::vector<Operand> operands;
  std::vector<Node> nodes;
  int root = -1;
  // Where the fields' bytes begin and end in a record.
  std::vector<size_t> fieldBytes;
  const Byte* record = nullptr;  // the record under test
  TFilterToken scratch;
  // Per operand pair (left * count + right) of a text comparison with a
  // constant: the answers met so far.
  std::unordered_map<size_t, std::unordered_map<std::string, signed char, TextHash, std::equal_to<>>> remembered;

  int AddOperand(const TFilterToken* t, TFilterTable& table) {
    if (!t) return -1;
    Operand o;
    if (t->NodeClass == fnFIELD) {
      if (!table.FilterFieldSlot(t->FieldNumber, o.offset, o.size)) return -1;
      o.field = true;
      o.value = *t;
      std::memset(o.value.Value, 0, sizeof o.value.Value);
    } else if (t->NodeClass == fnCONST) {
      o.value = *t;
    } else {
      return -1;
    }
    o.value.Left = o.value.Right = nullptr;
    o.text = t->DataType == fldString;
    if (o.text && !o.field) {
      const std::string s = t->AsString();
      o.length = s.size();
      std::memcpy(o.chars, s.data(), s.size());
    }
    operands.push_back(std::move(o));
    return static_cast<int>(operands.size()) - 1;
  }

  int Add(Node n) {
    nodes.push_back(std::move(n));
    return static_cast<int>(nodes.size()) - 1;
  }

  int Build(const TFilterToken* t, TFilterTable& table) {
    if (!t) return -1;
    Node n;
    n.op = t->Operator;
    switch (t->NodeClass) {
      case fnUNARY:
        if (t->Operator == foNOT) {
          n.kind = Kind::Not;
          if ((n.left = Build(t->Left, table)) < 0) return -1;
          return Add(n);
        }
        if (t->Operator == foISBLANK || t->Operator == foNOTBLANK) {
          n.kind = t->Operator == foISBLANK ? Kind::Blank : Kind::NotBlank;
          if ((n.operand = AddOperand(t->Left, table)) < 0) return -1;
          return Add(n);
        }
        return -1;
      case fnBINARY:
        switch (t->Operator) {
          case foAND:
          case foOR:
            n.kind = t->Operator == foAND ? Kind::And : Kind::Or;
            if ((n.left = Build(t->Left, table)) < 0 || (n.right = Build(t->Right, table)) < 0) return -1;
            return Add(n);
          case foEQ:
          case foNE:
          case foGT:
          case foLT:
          case foGE:
          case foLE: {
            n.kind = Kind::Compare;
            // A pair of types without a rule leaves the node's own value.
            n.prior = t->AsWord() != 0;
            const int l = AddOperand(t->Left, table), r = AddOperand(t->Right, table);
            if (l < 0 || r < 0) return -1;
            n.operand = l;
            n.others = {r};
            Operand& a = operands[size_t(l)];
            Operand& b = operands[size_t(r)];
            if (lang == 0 && a.text && b.text && a.field != b.field) {
              n.direct = true;
              n.field = a.field ? l : r;
              n.constant = a.field ? r : l;
              Operand& k = operands[size_t(n.constant)];
              n.constantLength = strnlen(reinterpret_cast<const char*>(k.chars), k.length);
              operands[size_t(n.field)].direct = true;
            }
            return Add(n);
          }
          default:
            return -1;
        }
      case fnCOMPARE: {
        // Only = and <> of two texts (or with NULL) have a rule here.
        if (t->Operator != foEQ && t->Operator != foNE) return -1;
        if (!t->Left || !t->Right || t->Left->DataType != fldString || t->Right->DataType != fldString) return -1;
        n.kind = Kind::PartialCompare;
        n.partialLength = t->PartialLength;
        n.caseInsensitive = t->CaseInsensitive;
        const int l = AddOperand(t->Left, table), r = AddOperand(t->Right, table);
        if (l < 0 || r < 0) return -1;
        n.operand = l;
        n.others = {r};
        return Add(n);
      }
      case fnEXTBINARY: {
        if ((n.operand = AddOperand(t->Left, table)) < 0) return -1;
        switch (t->Operator) {
          case foIN:
          case foNOTIN:
            n.kind = Kind::In;
            n.inverted = t->Operator == foNOTIN;
            for (const TFilterToken* v = t->Right; v; v = v->Right) {
              const int o = AddOperand(v, table);
              if (o < 0) return -1;
              n.others.push_back(o);
            }
            return Add(n);
          case foBETWEEN:
          case foNOTBETWEEN: {
            n.kind = Kind::Between;
            n.inverted = t->Operator == foNOTBETWEEN;
            if (!t->Right || !t->Right->Right) return -1;
            const int lo = AddOperand(t->Right, table), hi = AddOperand(t->Right->Right, table);
            if (lo < 0 || hi < 0) return -1;
            n.others = {lo, hi};
            return Add(n);
          }
          case foLIKE:
          case foNOTLIKE: {
            n.kind = t->Operator == foLIKE ? Kind::Like : Kind::NotLike;
            const int p = AddOperand(t->Right, table);
            if (p < 0) return -1;
            n.others = {p};
            return Add(n);
          }
          default:
            return -1;
        }
      }
      default:
        return -1;
    }
  }

  // The language's comparison of two texts, as the evaluator calls it.
  int CompareTexts(int l, int r, Word length, bool caseInsensitive) {
    const Operand& a = operands[size_t(l)];
    const Operand& b = operands[size_t(r)];
    const auto* x = reinterpret_cast<const char*>(a.chars);
    const auto* y = reinterpret_cast<const char*>(b.chars);
    if (lang == 0 || a.field == b.field) return vdb::CompareStrings(lang, sort, x, y, length, caseInsensitive);
    const Operand& f = a.field ? a : b;
    auto& known = remembered[size_t(l) * operands.size() + size_t(r)];
    const std::string_view key(reinterpret_cast<const char*>(f.chars), f.length);
    if (auto it = known.find(key); it != known.end()) return it->second;
    const int c = vdb::CompareStrings(lang, sort, x, y, length, caseInsensitive);
    if (known.size() < kRememberedTexts) known.emplace(std::string(key), static_cast<signed char>(c));
    return c;
  }

  // Compare's answer for a direct node: the bytes as CompareStrings orders
  // them in language 0 (case kept), the field's text ending at its first
  // zero or at its size.
  bool CompareInPlace(const Node& n) const {
    const Operand& f = operands[size_t(n.field)];
    const Operand& k = operands[size_t(n.constant)];
    const Byte* at = record + f.offset;
    const bool fieldNull = at[0] == 0;
    if (fieldNull || k.value.IsNull) {
      if (n.op != foEQ && n.op != foNE) return false;
      const bool same = fieldNull && k.value.IsNull;
      return n.op == foEQ ? same : !same;
    }
    const Byte* text = at + 1;
    const size_t l = n.constantLength;
    if (n.op == foEQ || n.op == foNE) {
      bool equal = l <= f.size && (l == f.size || text[l] == 0);
      if (equal && l <= 8 && f.size >= 8 && std::endian::native == std::endian::little) {
        // A short constant against eight of the field's bytes (the
        // constant's buffer is zero-filled beyond it).
        std::uint64_t a, b;
        std::memcpy(&a, text, 8);
        std::memcpy(&b, k.chars, 8);
        const std::uint64_t mask = l == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * l)) - 1;
        equal = ((a ^ b) & mask) == 0;
      } else if (equal) {
        equal = std::memcmp(text, k.chars, l) == 0;
      }
      return (n.op == foEQ) == equal;
    }
    const void* end = std::memchr(text, 0, f.size);
    const size_t m = end ? size_t(static_cast<const Byte*>(end) - text) : f.size;
    const int d = std::memcmp(text, k.chars, std::min(m, l));
    int c = d != 0 ? d : m == l ? 0 : m < l ? -1 : 1;
    if (n.field != n.operand) c = -c;
    switch (n.op) {
      case foGT: return c > 0;
      case foLT: return c < 0;
      case foGE: return c >= 0;
      default: return c <= 0;
    }
  }

  // What EvaluateBinary leaves in a result holding `prior` for l op r.
  bool Compare(TFilterOperator op, int l, int r, bool prior) {
    const Operand& a = operands[size_t(l)];
    const Operand& b = operands[size_t(r)];
    if (a.text && b.text) {
      if (a.value.IsNull || b.value.IsNull) {
        if (op != foEQ && op != foNE) return false;
        const bool same = a.value.IsNull && b.value.IsNull;
        return op == foEQ ? same : !same;
      }
      const int c = CompareTexts(l, r, 0, false);
      switch (op) {
        case foEQ: return c == 0;
        case foNE: return c != 0;
        case foGT: return c > 0;
        case foLT: return c < 0;
        case foGE: return c >= 0;
        default: return c <= 0;
      }
    }
    scratch.PutBool(prior);
    EvaluateBinary(op, a.value, b.value, scratch, lang, sort);
    return scratch.AsWord() != 0;
  }

  bool Eval(int i) {
    const Node& n = nodes[size_t(i)];
    switch (n.kind) {
      case Kind::And:
        return Eval(n.right) && Eval(n.left);
      case Kind::Or:
        return Eval(n.right) || Eval(n.left);
      case Kind::Not:
        return !Eval(n.left);
      case Kind::Blank:
        return operands[size_t(n.operand)].value.IsNull;
      case Kind::NotBlank:
        return !operands[size_t(n.operand)].value.IsNull;
      case Kind::Compare:
        return n.direct ? CompareInPlace(n) : Compare(n.op, n.operand, n.others[0], n.prior);
      case Kind::PartialCompare: {
        const Operand& a = operands[size_t(n.operand)];
        const Operand& b = operands[size_t(n.others[0])];
        if (a.value.IsNull || b.value.IsNull) {
          const bool same = a.value.IsNull && b.value.IsNull;
          return n.op == foEQ ? same : !same;
        }
        const int c = CompareTexts(n.operand, n.others[0], n.partialLength, n.caseInsensitive);
        return n.op == foEQ ? c == 0 : c != 0;
      }
      case Kind::In: {
        bool match = false;
        for (size_t k = 0; k < n.others.size() && !match; ++k) match = Compare(foEQ, n.operand, n.others[k], false);
        return match != n.inverted;
      }
      case Kind::Between: {
        bool match = Compare(foGE, n.operand, n.others[0], false);
        if (match) match = Compare(foLE, n.operand, n.others[1], match);
        return match != n.inverted;
      }
      case Kind::Like:
      case Kind::NotLike: {
        const Operand& a = operands[size_t(n.operand)];
        const Operand& p = operands[size_t(n.others[0])];
        const bool match =
            !a.value.IsNull && !p.value.IsNull && exprrt::LikeMatch(a.AsString(), p.AsString());
        return n.kind == Kind::Like ? match : !match;
      }
    }
    return false;
  }
};

TCompiledFilter::TCompiledFilter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TCompiledFilter::~TCompiledFilter() = default;

std::unique_ptr<TCompiledFilter> TCompiledFilter::Compile(const TFilterToken* token, TFilterTable& table) {
  auto impl = std::make_unique<Impl>();
  impl->lang = table.GetLanguageID();
  impl->sort = table.GetSortID();
  impl->root = impl->Build(token, table);
  if (impl->root < 0) return nullptr;
  for (const Operand& o : impl->operands) {
    if (!o.field) continue;
    for (const size_t at : {size_t{o.offset}, size_t{o.offset} + o.size})
      if (std::find(impl->fieldBytes.begin(), impl->fieldBytes.end(), at) == impl->fieldBytes.end())
        impl->fieldBytes.push_back(at);
  }
  return std::unique_ptr<TCompiledFilter>(new TCompiledFilter(std::move(impl)));
}

void TCompiledFilter::Prefetch(const Byte* record) const {
  for (const size_t at : impl_->fieldBytes) __builtin_prefetch(record + at);
}

bool TCompiledFilter::Test(const Byte* record) {
  for (Operand& o : impl_->operands) o.Load(record);
  impl_->record = record;
  return impl_->Eval(impl_->root);
}

}  // namespace vdb
