#include "engine/expr/exprruntime.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/numconv.h"

namespace vdb::exprrt {

void RaiseExprError(Word code, const std::string& message) { RaiseError(code, "", "", "", message); }

bool IsAlpha(char c) { return vdb::IsAlpha(c); }
bool IsDigit(char c) { return vdb::IsDigit(c); }
bool IsAlphaNumeric(char c) { return vdb::IsAlphaNumeric(c); }
std::string StripCRLFs(const std::string& s) { return vdb::StripCRLFs(s); }
std::string StripFilePathAndExtension(const std::string& s) { return vdb::StripFilePathAndExtension(s); }

Integer ParseInteger(const std::string& s) { return StrToInt(s); }
double ParseFloat(const std::string& s) { return StrToFloat(s); }

Integer TodayDayNumber() { return DateTimeToTimeStamp(Date()).Date; }
double NowTimeStampMSecs() { return double(TimeStampToMSecs(DateTimeToTimeStamp(Now()))); }

void DecodeDayNumber(Integer day, Word& year, Word& month, Word& day_of_month) {
  TTimeStamp stamp;
  stamp.Date = day;
  stamp.Time = 0;
  DecodeDate(TimeStampToDateTime(stamp), year, month, day_of_month);
}

// Stand-ins until the storage runtime's value encoding and language
// settings are in place.

namespace {
Int64 Pow10(int n) {
  Int64 r = 1;
  while (n-- > 0) r *= 10;
  return r;
}
// a / b rounded half away from zero, b > 0.
Int64 DivRound(Int64 a, Int64 b) {
  Int64 q = a / b, r = a % b;
  if (2 * (r < 0 ? -r : r) >= b) q += a < 0 ? -1 : 1;
  return q;
}
}  // namespace

Int64 CompToCurr(Int64 comp) {
  bool neg = comp < 0;
  Int64 a = neg ? -comp : comp;
  int d = int(a % 10);
  Int64 digits = a / 10;
  Int64 curr = d <= 4 ? digits * Pow10(4 - d) : DivRound(digits, Pow10(d - 4));
  return neg ? -curr : curr;
}

Int64 CurrToComp(Int64 curr, int decimals) {
  bool neg = curr < 0;
  Int64 a = neg ? -curr : curr;
  Int64 digits = decimals <= 4 ? DivRound(a, Pow10(4 - decimals)) : a * Pow10(decimals - 4);
  Int64 comp = digits * 10 + decimals;
  return neg ? -comp : comp;
}

double CompToFloat(Int64 comp) {
  bool neg = comp < 0;
  Int64 a = neg ? -comp : comp;
  int d = int(a % 10);
  double v = double(a / 10) / double(Pow10(d));
  return neg ? -v : v;
}

Int64 FloatToComp(double value, int decimals) {
  double scaled = std::round(std::fabs(value) * double(Pow10(decimals)));
  Int64 comp = Int64(scaled) * 10 + decimals;
  return value < 0 ? -comp : comp;
}

bool ConvertStringToDateTime(const std::string& text, Byte type, Byte* out) {
  if (type == 2) {
    TDateTime d;
    if (!TryStrToDate(text, d)) return false;
    Integer day = DateTimeToTimeStamp(d).Date;
    std::memcpy(out, &day, 4);
  } else if (type == 10) {
    TDateTime t;
    if (!TryStrToTime(text, t)) return false;
    Integer ms = DateTimeToTimeStamp(t).Time;
    std::memcpy(out, &ms, 4);
  } else {
    TDateTime dt;
    if (!TryStrToDateTime(text, dt)) return false;
    double ms = double(TimeStampToMSecs(DateTimeToTimeStamp(dt)));
    std::memcpy(out, &ms, 8);
  }
  return true;
}

int CompareStrings(Word language_id, Word sort_id, const std::string& a, const std::string& b, int length,
                   bool case_insensitive) {
  (void)language_id;
  (void)sort_id;
  std::string x = a, y = b;
  if (case_insensitive) {
    for (char& c : x) c = char(std::toupper(Byte(c)));
    for (char& c : y) c = char(std::toupper(Byte(c)));
  }
  size_t n = length > 0 ? size_t(length) : std::max(x.size(), y.size());
  int r = std::memcmp(x.c_str(), y.c_str(), std::min(n, std::min(x.size(), y.size()) + 1));
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

std::string BuildUpperString(Word, Word, const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return r;
}
std::string BuildLowerString(Word, Word, const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return r;
}

bool LikeMatch(const std::string& text, const std::string& pattern) {
  return vdb::LikeMatch(text.c_str(), pattern.c_str());
}
std::string LeftTrim(const std::string& s, char c) { return vdb::LeftTrim(s, c); }
std::string RightTrim(const std::string& s, char c) { return vdb::RightTrim(s, c); }
std::string AllTrim(const std::string& s, char c) { return vdb::AllTrim(s, c); }

}  // namespace vdb::exprrt
