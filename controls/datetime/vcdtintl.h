// The captions and settings the date controls take from the library's
// international strings. One object for the whole run; the international
// strings component copies its values here when it connects.
#pragma once

#include <string>

struct TvcDateTimeStrings {
  std::string PopupYearLabel = "Edit Year";
  std::string EnterYearPrompt = "Enter Valid Year";
  int DefaultEpochYear = 1950;
};

TvcDateTimeStrings& vcDateTimeStrings();
