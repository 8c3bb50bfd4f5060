#include "engine/expr/exprruntime.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/expr/exprtoken.h"
#include "engine/storage/valueconv.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "platform/rtl/currency.h"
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

// The evaluator raises nothing: a BCD value beyond what Currency holds is
// taken at the end of its range.
Int64 CompToCurr(Int64 comp) {
  try {
    return vdb::CompToCurr(comp).Raw();
  } catch (const EOverflow&) {
    return comp < 0 ? INT64_MIN : INT64_MAX;
  }
}

Int64 CurrToComp(Int64 curr, int decimals) {
  try {
    return vdb::CurrToComp(Currency::FromRaw(curr), Byte(decimals));
  } catch (const EOverflow&) {
    return curr < 0 ? INT64_MIN : INT64_MAX;
  }
}

double CompToFloat(Int64 comp) { return vdb::CompToFloat(comp); }

Int64 FloatToComp(double value, int decimals) {
  try {
    return vdb::FloatToComp(value, Byte(decimals));
  } catch (const EOverflow&) {
    return value < 0 ? INT64_MIN : INT64_MAX;
  }
}

bool ConvertStringToDateTime(const std::string& text, Byte type, Byte* out) {
  char buffer[kValueBufferSize + 1] = {};
  std::memcpy(buffer, text.data(), std::min<size_t>(text.size(), kValueBufferSize));
  try {
    vdb::ConvertStringToDateTime(buffer, type);
  } catch (const EConvertError&) {
    return false;
  }
  std::memcpy(out, buffer, type == fldTimeStamp ? 8 : 4);
  return true;
}

// Stand-ins until the storage runtime's language settings are in place.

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
