// The date/time picker's keys as token-editing actions: which action a key
// stands for on the current token, the character a key types, and the keys
// that give an empty value a starting point. The picker's KeyDown runs the
// action a key maps to; a test can ask the table without a window.
#pragma once

#include "gui/controls.h"
#include "platform/rtl/types.h"

namespace vcdtp {

// What a key does to the picker's value and current token.
enum TTokenKeyAction {
  tkaNone,           // not a token-editing key: left to the edit
  tkaStep,           // Up, Down, Home, End: step the token, or to its first or last value
  tkaPreviousToken,  // Left
  tkaNextToken,      // Right, Space
  tkaErase,          // Delete, Backspace: clear the value (or the time), or take back a typed digit
  tkaRehighlight,    // F2
  tkaDigit,          // 0-9: digit entry on a numeric token
  tkaLetter          // A-Z and codes above 128: a month or day name, am or pm
};

// The action of a key once the picker has translated it ("+" and "=" to Up,
// "-" to Down, keypad digits to digits, a separator to Right).
TTokenKeyAction TokenKeyAction(Word key);
// Whether an action changes the value (and so clears the picker's cleared
// state): a step, an erase, a digit or a letter.
bool ChangesValue(TTokenKeyAction action);
// Keys that give an empty value a starting point: Backspace, Space, Delete,
// Right, codes 48-111 and those above 145.
bool IsEditKey(Word key);
// The character a key types with a shift state: the platform's mapping, and
// for the punctuation keys the United States layout's.
char KeyChar(Word vk, TShiftState shift);

}  // namespace vcdtp
