/*
 * Turns a display format and a date/time value into the tokens a user can edit, and finds where a
 * given token sits in the printed text. Named formats are first expanded to plain letters; scans
 * then walk the string, skip quoted text and let GetCompleteToken cut out one token at a time.
 * Counting and printing share that reader and TokenCounts, so token number n means the same token
 * to both. The only shared state is the global format settings, read on each call.
 */
#include "controls/datetime/vcdtptokens.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vcdtp {

// The cast through unsigned char is needed because tolower is undefined for negative values, which
// a char above 127 can be.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

TDateTime WholeDays(TDateTime v) { return std::trunc(v); }
// The integer part is cut toward zero and the sign dropped, so a date before day zero still yields
// a positive time: -1.25 gives 0.25, which is 06:00.
TDateTime TimeOfDay(TDateTime v) { return std::fabs(v - std::trunc(v)); }

bool IsTokenLetter(char c) {
  switch (Lower(c)) {
    case 'a': case 'd': case 'h': case 'm': case 'n': case 's': case 'y': return true;
    default: return false;
  }
}

// Only s is lowered, so `what` must be given in lower case. Running past the end of s counts as no
// match.
bool StartsWithNoCase(const std::string& s, size_t pos, const char* what) {
  for (size_t i = 0; what[i]; ++i)
    if (pos + i >= s.size() || Lower(s[pos + i]) != what[i]) return false;
  return true;
}

// Index of the quote closing the one at pos (the end when none closes it).
size_t ClosingQuote(const std::string& f, size_t pos) {
  size_t end = f.find(f[pos], pos + 1);
  return end == std::string::npos ? f.size() : end;
}

// Replaces every `what` outside quotes by `with`, left to right; inserted
// text is not looked at again.
std::string ReplaceOutsideQuotes(const std::string& f, const std::string& what, const std::string& with) {
  // `what` must not be empty: an empty match would never advance i.
  std::string out;
  for (size_t i = 0; i < f.size();) {
    char c = f[i];
    if (c == '\'' || c == '"') {
      size_t end = ClosingQuote(f, i);
      out.append(f, i, std::min(end + 1, f.size()) - i);
      i = end + 1;
    } else if (f.compare(i, what.size(), what) == 0) {
      out += with;
      i += what.size();
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

char TokenKind(const std::string& token_format) {
  return token_format.empty() ? 0 : Upper(token_format[0]);
}

bool IsAmPmToken(const std::string& t) { return !t.empty() && Lower(t[0]) == 'a'; }

bool IsWeekdayToken(const std::string& t) { return t == "ddd" || t == "dddd"; }
bool IsMonthNameToken(const std::string& t) { return t == "mmm" || t == "mmmm"; }

std::string ExpandNamedFormats(std::string f) {
  const TFormatSettings& fs = FormatSettings();
  // Longer names go before shorter ones. Were "ddddd" replaced first, "dddddd" would become the
  // short date plus a stray "d"; "tt" and "t" depend on the same order. Each pass also sees the
  // text earlier passes inserted.
  f = ReplaceOutsideQuotes(f, "c", fs.ShortDateFormat + " " + fs.LongTimeFormat);
  f = ReplaceOutsideQuotes(f, "dddddd", fs.LongDateFormat);
  f = ReplaceOutsideQuotes(f, "ddddd", fs.ShortDateFormat);
  f = ReplaceOutsideQuotes(f, "tt", fs.LongTimeFormat);
  f = ReplaceOutsideQuotes(f, "t", fs.ShortTimeFormat);
  return f;
}

// Reads the token starting at pos and leaves pos on its last character, so the caller's own ++i
// moves past it. Repeated letters come back in lower case, while am/pm forms keep the format's
// case because they may be printed literally. A lone "a" gives an empty token.
void GetCompleteToken(char letter, const std::string& f, std::string& token, size_t& pos) {
  char l = Lower(letter);
  if (l != 'a') {
    size_t start = pos;
    token.assign(1, l);
    while (pos + 1 < f.size() && Lower(f[pos + 1]) == l) {
      token += l;
      ++pos;
    }
    // Minutes after an hour: "h:mm".
    if (l == 'm' && token.size() <= 2 && start >= 2 && Lower(f[start - 2]) == 'h') token.assign(token.size(), 'n');
    return;
  }
  if (StartsWithNoCase(f, pos + 1, "/p")) {
    token = f.substr(pos, 3);
    pos += 2;
  } else if (StartsWithNoCase(f, pos + 1, "m/pm")) {
    token = f.substr(pos, 5);
    pos += 4;
  } else if (StartsWithNoCase(f, pos + 1, "mpm")) {
    token = f.substr(pos, 4);
    pos += 3;
  } else {
    token.clear();
  }
}

// Whether a token edits the picker's kind of value.
bool TokenCounts(const std::string& token, bool date_ok, bool time_ok) {
  if (token.empty()) return false;
  switch (Lower(token[0])) {
    case 'd': case 'm': case 'y': return date_ok;
    case 'h': case 'n': case 's': case 'a': return time_ok;
    default: return false;
  }
}

// Stops at the first token the test accepts. The test must cope with an empty token, which a lone
// "a" produces.
bool AnyToken(const std::string& f, const std::function<bool(const std::string&)>& test) {
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c == '\'' || c == '"') {
      i = ClosingQuote(f, i);
      continue;
    }
    if (!IsTokenLetter(c)) continue;
    std::string token;
    GetCompleteToken(c, f, token, i);
    if (test(token)) return true;
  }
  return false;
}

int CountTokens(const std::string& f, bool date_ok, bool time_ok) {
  int count = 0;
  AnyToken(f, [&](const std::string& token) {
    if (TokenCounts(token, date_ok, time_ok)) ++count;
    // Returning false keeps the scan going to the end, so every token is seen.
    return false;
  });
  return count;
}

bool IsAmPmFormat(const std::string& f) {
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '\'' || f[i] == '"') i = ClosingQuote(f, i);
    else if (Lower(f[i]) == 'a') return true;
  }
  return false;
}

bool DateTokenInFormat(const std::string& format) {
  if (format.empty()) return true;
  // Going through the token reader keeps minutes from passing as months: "h:mm" yields "h" and
  // "nn", so no date token is found.
  return AnyToken(ExpandNamedFormats(format), [](const std::string& token) {
    return !token.empty() && (token[0] == 'd' || token[0] == 'm' || token[0] == 'y');
  });
}

bool TimeTokenInFormat(const std::string& format) {
  if (format.empty()) return true;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '\'' || c == '"') {
      i = ClosingQuote(format, i);
      continue;
    }
    char u = Upper(c);
    // The format isn't expanded here, so T and C stand for the time formats they name. M is left
    // out because it may mean a month.
    if (u == 'H' || u == 'N' || u == 'S' || u == 'T' || u == 'C') return true;
  }
  return false;
}

// Prints f up to and including the n-th counted token, counting from 1. For 5 March 2024,
// "m/d/yyyy" and n = 2, with "/" as separator, text is "3/5", start 2, width 1 and token_format
// "d". If there is no such token, text and token_format are empty and width is 0, but start holds
// the length of everything printed.
void FormatToken(TDateTime value, const std::string& f, int n, bool date_ok, bool time_ok, int& start,
                 std::string& text, std::string& token_format, int& width) {
  const TFormatSettings& fs = FormatSettings();
  struct {
    Word year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  } p;
  DecodeDate(value, p.year, p.month, p.day);
  DecodeTime(value, p.hour, p.minute, p.second, p.msec);
  bool ampm = IsAmPmFormat(f);
  start = 0;
  width = 0;
  text.clear();
  token_format.clear();
  int count = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c == '/') {
      text += fs.DateSeparator;
      ++start;
      continue;
    }
    if (c == ':') {
      text += fs.TimeSeparator;
      ++start;
      continue;
    }
    if (c == '\'' || c == '"') {
      // Quoted text prints as it stands, without its quotes.
      size_t end = ClosingQuote(f, i);
      std::string lit = f.substr(i + 1, end - i - 1);
      text += lit;
      start += static_cast<int>(lit.size());
      i = end;
      continue;
    }
    if (!IsTokenLetter(c)) {
      text += c;
      ++start;
      continue;
    }
    std::string token;
    GetCompleteToken(c, f, token, i);
    std::string t;
    int hour = p.hour;
    if (ampm) {
      // Twelve-hour clock: 0 becomes 12, 12 stays and 13 becomes 1. p.hour is left alone because
      // the am/pm branch needs the 24-hour value.
      if (hour == 0) hour = 12;
      else if (hour > 12) hour -= 12;
    }
    if (token.empty()) {
      t = std::string(1, c);  // a lone "a" prints as itself
    } else if (token[0] == 'd') {
      // DayOfWeek counts from 1 and the name arrays from 0, hence the subtraction.
      if (token.size() == 1) t = std::to_string(p.day);
      else if (token.size() == 2) t = TwoDigits(p.day);
      else if (token.size() == 3) t = fs.ShortDayNames[static_cast<size_t>(DayOfWeek(value) - 1)];
      else t = fs.LongDayNames[static_cast<size_t>(DayOfWeek(value) - 1)];
    } else if (token[0] == 'm') {
      if (token.size() == 1) t = std::to_string(p.month);
      else if (token.size() == 2) t = TwoDigits(p.month);
      else if (token.size() == 3) t = fs.ShortMonthNames[static_cast<size_t>(p.month - 1)];
      else t = fs.LongMonthNames[static_cast<size_t>(p.month - 1)];
    } else if (token[0] == 'y') {
      // The formatter prints "y" as "yy" and "yyy" as "yyyy".
      if (token.size() <= 2) {
        // The token itself is rewritten so that token_format reports the form actually printed.
        token = "yy";
        t = TwoDigits(p.year % 100);
      } else {
        token = "yyyy";
        std::string y = std::to_string(p.year);
        // Pads to four digits, so year 987 prints as "0987".
        t = std::string(y.size() < 4 ? 4 - y.size() : 0, '0') + y;
      }
    } else if (token[0] == 'h') {
      t = token.size() == 1 ? std::to_string(hour) : TwoDigits(hour);
    } else if (token[0] == 'n') {
      t = token.size() == 1 ? std::to_string(p.minute) : TwoDigits(p.minute);
    } else if (token[0] == 's') {
      t = token.size() == 1 ? std::to_string(p.second) : TwoDigits(p.second);
    } else {  // am/pm forms
      bool pm = p.hour >= 12;
      // Every am/pm token has at least three characters, so both indexes are valid. Only "ampm"
      // has "p" third; it takes the strings from the settings, while "am/pm" and "a/p" print their
      // own half around the slash.
      if (Lower(token[1]) == 'm' && Lower(token[2]) == 'p') {
        t = pm ? fs.TimePMString : fs.TimeAMString;
      } else {
        size_t slash = token.find('/');
        t = pm ? token.substr(slash + 1) : token.substr(0, slash);
      }
    }
    // count rises only for tokens that edit this kind of value; others are printed and add to
    // start.
    if (TokenCounts(token, date_ok, time_ok) && ++count == n) {
      token_format = token;
      width = static_cast<int>(t.size());
      text += t;
      return;
    }
    text += t;
    start += static_cast<int>(t.size());
  }
  text.clear();
}

}  // namespace vcdtp
