// The matcher works on a mask position I and a text position J (1-based).
// A scope is the mask from I up to a terminator T (exclusive): the whole mask,
// a group's content or a repeated item. A scope holds alternatives separated
// by ","; each alternative is scanned piece by piece against the text.
#include "controls/base/vcpict.h"

#include <cctype>

#include "platform/rtl/strings.h"

namespace {

// prAmbiguous means the text fits but the mask could take more, so the scan may go on after it
// just as after prComplete.
bool IsComplete(TvcPicResult r) { return r == prComplete || r == prAmbiguous; }
bool IsIncomplete(TvcPicResult r) { return r == prIncomplete || r == prIncompNoFill; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Bytes above 128 count as letters whatever the code page.
bool IsLetter(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || b > 128;
}
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A trailing ";" or unescaped "*" is refused here because the matcher reads the character after
// it.
bool SyntaxOk(const std::string& m) {
  if (m.empty()) return false;
  if (m.back() == ';') return false;
  if (m.back() == '*' && (m.size() < 2 || m[m.size() - 2] != ';')) return false;
  int brackets = 0;
  int braces = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    switch (m[i]) {
      // The escaped character is stepped over, so ";[" does not count as an opening bracket.
      case ';': ++i; break;
      case '[': ++brackets; break;
      case ']': --brackets; break;
      case '{': ++braces; break;
      case '}': --braces; break;
      default: break;
    }
  }
  return brackets == 0 && braces == 0;
}

class Matcher {
 public:
  Matcher(const std::string& mask, std::string& text) : m_(mask), s_(text) {}

  TvcPicResult Run() {
    I = 1;
    J = 1;
    TvcPicResult r = Process(MaskEnd());
    // Text left over after the whole mask is an error: "##" with "123" completes with J at 3,
    // still within the text.
    if (r != prError && r != prSyntax && J <= TextLen()) r = prError;
    return r;
  }

  int MaskEnd() const { return static_cast<int>(m_.size()) + 1; }
  int TextLen() const { return static_cast<int>(s_.size()); }
  char M(int k) const { return m_[static_cast<size_t>(k - 1)]; }

  int I = 1;
  int J = 1;

 private:
  char& S(int k) { return s_[static_cast<size_t>(k - 1)]; }

  // The position just past the item at K: a character, an escape pair, a
  // repetition with its item, or a whole bracketed group; never past T.
  int SkipItem(int K, int T) const {
    int brackets = 0;
    int braces = 0;
    do {
      if (K >= T) return T;
      const char c = M(K);
      if (c == '*') {
        ++K;
        while (K < T && IsDigit(M(K))) ++K;
        K = SkipItem(K, T);
        // Jumps to the loop condition: outside brackets the repetition ends the item, inside them
        // the search for the closing bracket goes on. "*3[ab]" from 1 gives 7.
        continue;
      }
      switch (c) {
        case ';': ++K; break;
        case '[': ++brackets; break;
        case ']': --brackets; break;
        case '{': ++braces; break;
        case '}': --braces; break;
        default: break;
      }
      ++K;
    } while (brackets > 0 || braces > 0);
    // An escape just before T can carry K one past it.
    return K < T ? K : T;
  }

  // Moves I from the start of an alternative to the start of the next one;
  // false when there is none.
  bool NextAlternative(int T) {
    while (I < T && M(I) != ',') I = SkipItem(I, T);
    if (I < T) ++I;  // over the ","
    return I < T;
  }

  // Whether the pieces from K to T may all be left out.
  bool MayLeaveOut(int K, int T) const {
    while (K < T) {
      const char c = M(K);
      if (c == '[') {
        K = SkipItem(K, T);
      } else if (c == '*') {
        // A repetition without a count may match zero times. With a count it may go only when its
        // item is an optional group: "*3[#]" can be left out, "*3#" cannot.
        if (K + 1 < T && !IsDigit(M(K + 1))) {
          K = SkipItem(K, T);
        } else if (K + 1 == T) {
          K = T;
        } else if (K + 2 < T && IsDigit(M(K + 1)) && M(K + 2) == '[') {
          K = SkipItem(K, T);
        } else {
          return false;
        }
      } else if (c == '{') {
        const int end = SkipItem(K, T);
        if (!AnyAlternativeMayBeLeftOut(K + 1, end - 1)) return false;
        K = end;
      } else if (c == ',') {
        // This alternative is done; the rest of the enclosing group goes.
        return true;
      } else {
        return false;
      }
    }
    return true;
  }

  // An empty alternative is enough: for "{a,}" the second one starts at T, and MayLeaveOut is true
  // for an empty stretch.
  bool AnyAlternativeMayBeLeftOut(int start, int T) const {
    int a = start;
    for (;;) {
      int p = a;
      while (p < T && M(p) != ',') p = SkipItem(p, T);
      if (MayLeaveOut(a, p)) return true;
      if (p >= T) return false;
      a = p + 1;
    }
  }

  // The text is used up at I with the running result R.
  TvcPicResult CheckComplete(TvcPicResult R, int T) const {
    if (!IsIncomplete(R)) return R;
    return MayLeaveOut(I, T) ? prAmbiguous : R;
  }

  TvcPicResult Scan(int T) {
    TvcPicResult r = prEmpty;
    while (I < T && M(I) != ',') {
      if (J > TextLen()) return CheckComplete(r, T);
      const char c = M(I);
      const char t = S(J);
      switch (c) {
        case '#':
          if (!IsDigit(t)) return prError;
          ++I, ++J;
          break;
        case '?':
          if (!IsLetter(t)) return prError;
          ++I, ++J;
          break;
        case '&':
          if (!IsLetter(t)) return prError;
          S(J) = AnsiUpperChar(t);
          ++I, ++J;
          break;
        case '~':
          if (!IsLetter(t)) return prError;
          S(J) = AnsiLowerChar(t);
          ++I, ++J;
          break;
        case '!':
          S(J) = AnsiUpperChar(t);
          ++I, ++J;
          break;
        case '@':
          ++I, ++J;
          break;
        case '*': {
          const TvcPicResult sub = Iteration(T);
          if (!IsComplete(sub)) return sub;
          r = sub;
          break;
        }
        case '{': {
          const TvcPicResult sub = Group(T);
          if (!IsComplete(sub)) return sub;
          r = sub;
          break;
        }
        case '[': {
          TvcPicResult sub = Group(T);
          if (IsIncomplete(sub)) return sub;
          // The failed group gave back its text, so the next piece tries the same character: in
          // "[-]#" with "5", the "#" takes the 5.
          if (sub == prError) sub = prAmbiguous;  // the optional group is left out
          r = sub;
          break;
        }
        default: {
          // SyntaxOk has refused a mask ending in ";", so there is a character to read here.
          if (c == ';') ++I;
          const char lit = M(I);
          if (AsciiUpper(lit) != AsciiUpper(t)) {
            // A blank typed last stands for the literal, once per scope.
            if (t != ' ' || literal_space_taken_ || J != TextLen()) return prError;
          } else if (t == ' ' && J == TextLen()) {
            // The allowance is used up here too, so a later alternative of this scope cannot turn
            // the blank into another literal.
            literal_space_taken_ = true;
          }
          // The text takes the mask's spelling: "mr" against "Mr" becomes "Mr".
          S(J) = lit;
          ++I, ++J;
          break;
        }
      }
      // Notes whether the latest piece was ambiguous; a scope that ends right after such a piece
      // is ambiguous itself, while a further plain piece clears the mark.
      r = r == prAmbiguous ? prIncompNoFill : prIncomplete;
    }
    return r == prIncompNoFill ? prAmbiguous : prComplete;
  }

  TvcPicResult Process(int T) {
    literal_space_taken_ = false;
    const int scope_j = J;
    bool had_incomplete = false;
    int inc_i = 0;
    int inc_j = 0;
    for (;;) {
      const int alt_start = I;
      TvcPicResult r = Scan(T);
      if (IsComplete(r)) {
        if (had_incomplete) {
          // An unfinished alternative that got further wins over a complete one. For "###,#" with
          // "12", the second alternative stops at J 2 but the first reached 3; keeping the second
          // would leave the "2" over and make Run report an error.
          if (J < inc_j) {
            I = inc_i;
            J = inc_j;
            return prIncomplete;
          }
          if (r == prComplete) r = prAmbiguous;
        }
        return r;
      }
      if (r != prError && !IsIncomplete(r)) return r;  // empty or syntax
      // Only the first unfinished alternative is remembered, so mask order decides where filling
      // continues.
      if (IsIncomplete(r) && !had_incomplete) {
        had_incomplete = true;
        inc_i = I;
        inc_j = J;
      }
      I = alt_start;
      // J is reset even when no alternative is left; Scan and Iteration rely on a failed scope
      // having consumed nothing.
      J = scope_j;
      if (!NextAlternative(T)) {
        if (had_incomplete) {
          I = inc_i;
          J = inc_j;
          return prIncomplete;
        }
        return r;
      }
    }
  }

  TvcPicResult Iteration(int T) {
    ++I;  // the "*"
    Byte count = 0;
    while (I < T && IsDigit(M(I))) {
      count = static_cast<Byte>(count * 10 + (M(I) - '0'));
      ++I;
    }
    // Catches a count without an item, such as "*3", which SyntaxOk lets through; it shows only
    // once text reaches this piece.
    if (I >= T) return prSyntax;
    const int item = I;
    const int end = SkipItem(I, T);
    TvcPicResult r = prComplete;
    if (count > 0) {
      for (int n = 0; n < count; ++n) {
        I = item;
        r = Process(end);
        if (!IsComplete(r)) {
          // The text ran out before this repeat began. Missing repeats are fine for an optional
          // group, but "*3#" with "12" is still incomplete.
          if (r == prEmpty) return M(item) == '[' ? prComplete : prIncomplete;
          return r;
        }
      }
    } else {
      for (;;) {
        I = item;
        const int before = J;
        r = Process(end);
        // An item such as "[#]" can succeed without taking text, which would otherwise repeat
        // forever.
        if (!IsComplete(r) || J == before) break;
      }
      // Without a count, a failed repeat just ends the repetition: in "*#-" with "12-", the third
      // pass fails at "-" and leaves it for the literal.
      if (r == prEmpty || r == prError) r = prAmbiguous;
    }
    I = end;
    return r;
  }

  TvcPicResult Group(int T) {
    const int end = SkipItem(I, T);
    ++I;
    const TvcPicResult r = Process(end - 1);
    if (!IsIncomplete(r)) I = end;
    return r;
  }

  // Both are references, so the mask and the text must outlive the matcher.
  const std::string& m_;
  std::string& s_;
  bool literal_space_taken_ = false;
};

}  // namespace

// These characters end automatic filling. The ";" is not among them because Picture resolves the
// escape itself.
bool vcIsPictureSpecial(char c) {
  switch (c) {
    case '\0': case '!': case '#': case '&': case '*': case ',': case '?':
    case '@': case '[': case ']': case '{': case '}': case '~':
      return true;
    default:
      return false;
  }
}

TvcPictureValidator::TvcPictureValidator(const std::string& Mask, bool AutoFill) : mask_(Mask) {
  Options = static_cast<Word>(4 | (AutoFill ? 1 : 0));
  // Empty text gets no further than the syntax check, so Status 1 marks a mask that failed it.
  std::string empty;
  if (Picture(empty, false) != prEmpty) Status = 1;
}

// Passes every result but prError, so half-typed text is accepted; S may come back with changed
// case, literals or filled characters.
bool TvcPictureValidator::IsValidInput(std::string& S, bool SuppressFill) {
  const bool fill = (Options & 1) != 0 && !SuppressFill;
  return Picture(S, fill) != prError;
}

bool TvcPictureValidator::IsValid(const std::string& S) {
  // The matcher rewrites its text, so it works on a copy.
  std::string copy = S;
  const TvcPicResult r = Picture(copy, false);
  return r == prComplete || r == prEmpty;
}

TvcPicResult TvcPictureValidator::Picture(std::string& Input, bool AutoFill) {
  if (!SyntaxOk(mask_)) return prSyntax;
  if (Input.empty()) return prEmpty;

  Matcher matcher(mask_, Input);
  TvcPicResult r = matcher.Run();
  if (r == prIncomplete && AutoFill) {
    int i = matcher.I;
    bool appended = false;
    // Appends literals up to the next special character: "##/##" with "12" gives "12/".
    while (i < matcher.MaskEnd() && !vcIsPictureSpecial(matcher.M(i))) {
      if (matcher.M(i) == ';') {
        ++i;
        if (i >= matcher.MaskEnd()) break;
      }
      Input += matcher.M(i);
      ++i;
      appended = true;
    }
    // The result belongs to the shorter text, so the longer one is matched afresh and may now be
    // complete.
    if (appended) r = Matcher(mask_, Input).Run();
  }
  if (r == prAmbiguous) return prComplete;
  if (r == prIncompNoFill) return prIncomplete;
  return r;
}
