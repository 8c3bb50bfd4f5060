#include "engine/expr/exprruntime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/expr/exprtoken.h"
#include "engine/storage/language.h"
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

// Strings go to the table language's comparison and case mapping, the same
// routines that order a table's index keys, so that a condition tested record
// by record agrees with one served by an index.

namespace {

// A text in a zero-filled buffer one byte longer than any value, so that a
// comparison of a leading length never reads past what it was given.
struct Padded {
  char text[kValueBufferSize + 1] = {};
  explicit Padded(const std::string& s) { std::memcpy(text, s.data(), std::min<size_t>(s.size(), kValueBufferSize)); }
};

// The mapping routine takes at most this many characters at a time.
constexpr size_t kMappedPiece = 251;

std::string MapCase(Word language_id, Word sort_id, const std::string& s, bool upper) {
  std::string result;
  char out[kMappedPiece + 1];
  for (size_t at = 0; at < s.size(); at += kMappedPiece) {
    std::string piece = s.substr(at, kMappedPiece);
    if (upper)
      vdb::BuildUpperString(language_id, sort_id, piece.c_str(), out);
    else
      vdb::BuildLowerString(language_id, sort_id, piece.c_str(), out);
    result += out;
  }
  return result;
}

}  // namespace

int CompareStrings(Word language_id, Word sort_id, const std::string& a, const std::string& b, int length,
                   bool case_insensitive) {
  Padded x(a), y(b);
  Word n = Word(std::clamp(length, 0, kValueBufferSize));
  return vdb::CompareStrings(language_id, sort_id, x.text, y.text, n, case_insensitive);
}

std::string BuildUpperString(Word language_id, Word sort_id, const std::string& s) {
  return MapCase(language_id, sort_id, s, true);
}
std::string BuildLowerString(Word language_id, Word sort_id, const std::string& s) {
  return MapCase(language_id, sort_id, s, false);
}

bool LikeMatch(const std::string& text, const std::string& pattern) {
  return vdb::LikeMatch(text.c_str(), pattern.c_str());
}
std::string LeftTrim(const std::string& s, char c) { return vdb::LeftTrim(s, c); }
std::string RightTrim(const std::string& s, char c) { return vdb::RightTrim(s, c); }
std::string AllTrim(const std::string& s, char c) { return vdb::AllTrim(s, c); }

}  // namespace vdb::exprrt
