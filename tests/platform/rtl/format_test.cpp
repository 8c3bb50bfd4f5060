/*
 * Runs Format() over tables of format strings, arguments and expected texts, first with valid
 * input under fixed US English settings, then with input that has to raise EConvertError. The last
 * test follows the same formatting into an exception constructor and the helpers that raise.
 */
#include "platform/rtl/format.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatsettings.h"

namespace {

struct Case {
  const char* format;
  std::vector<TVarRec> args;
  const char* expected;
};

TEST(RtlFormat, SpecifiersWidthPrecisionAndJustification) {
  TFormatSettings us = UsEnglishFormatSettings();
  // Precision pads an integer with zeros after the sign, so %.4d of -7 gives -0007. An index moves
  // the running position: after %1:s and %0:s the plain %s takes argument 1, hence "b a b". Each *
  // takes an argument ahead of the value it shapes.
  const Case cases[] = {
      {"%s_%d", {"Session", 3}, "Session_3"},
      {"Name_%d", {1}, "Name_1"},
      {"%5d|%-5d|", {42, 42}, "   42|42   |"},
      {"%.4d", {7}, "0007"},
      {"%.4d", {-7}, "-0007"},
      {"%d", {Int64{-9223372036854775807LL - 1}}, "-9223372036854775808"},
      {"%u", {-1}, "4294967295"},
      {"%x", {255}, "FF"},
      {"%.4x", {255}, "00FF"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%f", {1.005}, "1.01"},
      {"%.3f", {2.0}, "2.000"},
      {"%.0f", {2.5}, "3"},
      {"%g", {0.5}, "0.5"},
      {"%g", {1e20}, "1E20"},
      {"%e", {1234.5}, "1.23450000000000E+003"},
      {"%.3e", {1234.5}, "1.23E+003"},
      {"%n", {1234567.891}, "1,234,567.89"},
      {"%m", {-1234.5}, "($1,234.50)"},
      {"%m", {Currency::FromRaw(12345)}, "$1.23"},
      {"%.1f", {Currency::FromRaw(15000)}, "1.5"},
      {"%s", {'c'}, "c"},
      {"%.3s|%6s|%-6s|", {"abcdef", "ab", "ab"}, "abc|    ab|ab    |"},
      {"%*d|%-*d|%.*f", {4, 7, 3, 8, 1, 2.25}, "   7|8  |2.3"},
      {"%1:s %0:s %s", {"a", "b"}, "b a b"},
      {"100%%", {}, "100%"},
      {"%f", {3}, "3.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.format, c.args, us), c.expected) << c.format;
}

TEST(RtlFormat, MismatchedArgumentsRaiseTheFormatError) {
  // The expected text stays empty here, as the message is built from the format string alone. 1 <<
  // 40 would become 0 if cut to 32 bits, so the bound has to be checked on the full value.
  const Case cases[] = {
      {"%d", {"text"}, ""}, {"%s", {5}, ""}, {"%d", {1.5}, ""}, {"%d %d", {1}, ""},
      {"%", {}, ""},        {"%k", {1}, ""}, {"%5", {1}, ""},
      // Widths and precisions from arguments have a written width's bound.
      {"%*d", {2000000000, 1}, ""}, {"%.*d", {2000000000, 1}, ""}, {"%*d", {Int64{1} << 40, 1}, ""},
  };
  for (const auto& c : cases) {
    try {
      Format(c.format, c.args);
      ADD_FAILURE() << c.format;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("Format '") + c.format + "' invalid or incompatible with argument");
    }
  }
}

TEST(RtlFormat, ExceptionsFormatTheirMessages) {
  EConvertError e("'%s' is not a valid integer value", {"abc"});
  EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
  try {
    DatabaseErrorFmt("Field '%s' not found", {"NAME"});
  } catch (const EDatabaseError& d) {
    EXPECT_EQ(d.Message(), "Field 'NAME' not found");
    EXPECT_STREQ(d.ClassName(), "EDatabaseError");
  }
  EXPECT_THROW(DatabaseError("x"), EDatabaseError);
  try {
    // 2 is ENOENT on POSIX systems, whose system text ends the message.
    RaiseFileOpenError("guests.txt", 2);
  } catch (const EFOpenError& f) {
    EXPECT_EQ(f.Message(), "Cannot open file \"guests.txt\". No such file or directory");
  }
}

}  // namespace
