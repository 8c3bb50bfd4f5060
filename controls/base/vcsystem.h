// Turning typed texts into dates, times, integers and floats, as edits, grid
// cells, filters and search boxes need, and telling which part of a date or
// time text the caret is in. Follows the process-wide format settings (the
// order of day, month and year from the short date format, the separators,
// the AM and PM strings and the short month names) and the settable clock
// (a date without a year is in the current year).
//
// Two-digit years always use the epoch 1950 here: 49 is 2049, 50 is 1950.
#pragma once

#include <string>

#include "platform/db/db.h"
#include "platform/rtl/types.h"

class TCustomEdit;

enum TvcDateOrder { vcdoMDY = 0, vcdoDMY = 1, vcdoYMD = 2 };

enum TvcDateTimeSelection { vcdsDay, vcdsMonth, vcdsYear, vcdsHour, vcdsMinute, vcdsSecond, vcdsAMPM };

// The first of D, M, Y in Format (any case) decides; month-day-year when none.
TvcDateOrder vcGetDateOrder(const std::string& Format);

// A date from the start of Text (text may follow).
bool vcScanDate(const std::string& Text, TDateTime& Date);
// Whole-text checks.
bool vcStrToDate(const std::string& Text);
bool vcStrToTime(const std::string& Text);
// A date followed by a time.
bool vcStrToDateTime(const std::string& Text);
// The date at the start of Text; 0 when none scans.
TDateTime vcStrToDateVal(const std::string& Text);
// The time when the whole text is one; else 0.
TDateTime vcStrToTimeVal(const std::string& Text);
// Date plus time when the whole text is a date followed by a time; else 0.
TDateTime vcStrToDateTimeVal(const std::string& Text);
// Empty, or digits with an optional leading "-" (not alone); no range check.
bool vcStrToInt(const std::string& Text);
// Empty, or a float the platform's conversion accepts (first 63 characters).
bool vcStrToFloat(const std::string& Text);

bool vcDoEncodeDate(Word Year, Word Month, Word Day, TDateTime& Date);
bool vcDoEncodeTime(Word Hour, Word Minute, Word Second, Word MSec, TDateTime& Time);
// The next day of the same month, 1 after its last day; the previous one,
// the month's last day before day 1.
int vcNextDay(Word Year, Word Month, Word Day);
int vcPriorDay(Word Year, Word Month, Word Day);

// The part of Text the caret (0-based offset) is in.
TvcDateTimeSelection vcGetDateTimeCursorPosition(int CaretPos, const std::string& Text, bool TimeOnly);
TvcDateTimeSelection vcGetTimeCursorPosition(int CaretPos, const std::string& Text);
// The 0-based start and the length of a part of Text: a date part is the
// token the date order puts there (up to its first blank); hour, minute and
// second are the time tokens after the date (seconds up to the first blank);
// AM/PM is what follows that blank. A time part of a text without a date
// (TimeOnly false) is the empty range at the start.
void vcGetDateTimePartRange(TvcDateTimeSelection Part, const std::string& Text, bool TimeOnly, int& SelStart,
                            int& SelLength);
// Selects that range in the edit.
void vcSetDateTimeCursorSelection(TvcDateTimeSelection Part, TCustomEdit* Edit, bool TimeOnly);

// Whether Text is a valid value for a field type (numbers, dates, times).
bool vcIsValidValue(TFieldType FieldType, const std::string& Text);
bool vcFieldIsValidValue(const TField* Field, const std::string& Text);
// As vcFieldIsValidValue, but an empty text is no value to search numbers,
// dates or times for; false for no field.
bool vcFieldIsValidLocateValue(const TField* Field, const std::string& Text);
