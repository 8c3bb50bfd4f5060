#include "engine/expr/exprruntime.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "platform/rtl/exceptions.h"

namespace vdb::exprrt {

void RaiseExprError(Word code, const std::string& message) { RaiseError(code, "", "", "", message); }

bool IsAlpha(char c) { return vdb::IsAlpha(c); }
bool IsDigit(char c) { return vdb::IsDigit(c); }
bool IsAlphaNumeric(char c) { return vdb::IsAlphaNumeric(c); }
std::string StripCRLFs(const std::string& s) { return vdb::StripCRLFs(s); }
std::string StripFilePathAndExtension(const std::string& s) { return vdb::StripFilePathAndExtension(s); }

// Stand-ins until the run-time library's parsers and dates are in place.

Integer ParseInteger(const std::string& s) {
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (s.empty() || *end || errno || v < INT32_MIN || v > INT32_MAX)
    throw EConvertError("'" + s + "' is not a valid integer value");
  return Integer(v);
}

double ParseFloat(const std::string& s) {
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (s.empty() || *end) throw EConvertError("'" + s + "' is not a valid floating point value");
  return v;
}

namespace {
constexpr Integer kUnixEpochDay = 719163;

Integer DaysFromCivil(int y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return Integer(era * 146097 + int(doe) - 719468) + kUnixEpochDay;
}
}  // namespace

Integer TodayDayNumber() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return DaysFromCivil(tm.tm_year + 1900, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday));
}

double NowTimeStampMSecs() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  double day = DaysFromCivil(tm.tm_year + 1900, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday));
  return day * 86400000.0 + ((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 1000.0 + double(ms);
}

void DecodeDayNumber(Integer day, Word& year, Word& month, Word& day_of_month) {
  int z = day - kUnixEpochDay + 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int y = int(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  year = Word(y + (m <= 2));
  month = Word(m);
  day_of_month = Word(d);
}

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
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (type == 2) {
    if (std::sscanf(text.c_str(), "%d/%d/%d", &mo, &d, &y) != 3) return false;
    Integer day = DaysFromCivil(y, unsigned(mo), unsigned(d));
    std::memcpy(out, &day, 4);
  } else if (type == 10) {
    if (std::sscanf(text.c_str(), "%d:%d:%d", &h, &mi, &s) < 2) return false;
    Integer ms = ((h * 60 + mi) * 60 + s) * 1000;
    std::memcpy(out, &ms, 4);
  } else {
    int n = std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d", &mo, &d, &y, &h, &mi, &s);
    if (n < 3) return false;
    double v = DaysFromCivil(y, unsigned(mo), unsigned(d)) * 86400000.0 + ((h * 60 + mi) * 60 + s) * 1000.0;
    std::memcpy(out, &v, 8);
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
