// The date/time picker's display tokens, apart from any window: how a
// display format ("dd/mm/yyyy hh:nn ampm", the named forms "c", "ddddd",
// "dddddd", "t" and "tt") splits into the tokens a user steps through, and
// the text each token shows for a value. The picker draws, highlights and
// edits what these give; a grid or a test can ask them without a window.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/rtl/sysutils.h"

namespace vcdtp {

char Lower(char c);
char Upper(char c);

// The letters a token starts with: a, d, h, m, n, s, y in either case.
bool IsTokenLetter(char c);
bool StartsWithNoCase(const std::string& s, size_t pos, const char* what);
// Index of the quote closing the one at pos (the end when none closes it).
size_t ClosingQuote(const std::string& f, size_t pos);
// Replaces every `what` outside quotes by `with`, left to right; inserted
// text is not looked at again.
std::string ReplaceOutsideQuotes(const std::string& f, const std::string& what, const std::string& with);
std::string TwoDigits(int v);
// A value's whole days (toward zero) and its time of day.
TDateTime WholeDays(TDateTime v);
TDateTime TimeOfDay(TDateTime v);

// The token's kind as an upper-case letter (D, M, Y, H, N, S, A), 0 for none.
char TokenKind(const std::string& token_format);
bool IsAmPmToken(const std::string& t);
bool IsWeekdayToken(const std::string& t);
bool IsMonthNameToken(const std::string& t);

// The format with its named forms spelt out from the format settings.
std::string ExpandNamedFormats(std::string f);
// The whole token whose letter stands at pos in f, lower case ("m" after an
// hour reads as minutes "n"); pos moves to its last character. An "a" that
// starts no am/pm form gives an empty token.
void GetCompleteToken(char letter, const std::string& f, std::string& token, size_t& pos);
// Whether a token edits a value of the kind allowed (date parts, time parts).
bool TokenCounts(const std::string& token, bool date_ok, bool time_ok);
// Whether any token of f, quoted text left out, passes the test.
bool AnyToken(const std::string& f, const std::function<bool(const std::string&)>& test);
// How many tokens of f edit the kind of value allowed.
int CountTokens(const std::string& f, bool date_ok, bool time_ok);
// Whether f shows the hour on a twelve-hour clock.
bool IsAmPmFormat(const std::string& f);
// Whether a format shows a date part or a time part (an empty one shows both).
bool DateTokenInFormat(const std::string& format);
bool TimeTokenInFormat(const std::string& format);
// The display of value in the expanded format f up to and including its
// n-th counting token: text, the token's start and width in it and its form
// ("yy" or "yyyy" for years). The text is empty when f has fewer tokens.
void FormatToken(TDateTime value, const std::string& f, int n, bool date_ok, bool time_ok, int& start,
                 std::string& text, std::string& token_format, int& width);

}  // namespace vcdtp
