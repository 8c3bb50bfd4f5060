/*
 * Builds the shared strings at the first call, so static initializers can use them.
 */
#include "controls/datetime/vcdtintl.h"

TvcDateTimeStrings& vcDateTimeStrings() {
  static TvcDateTimeStrings strings;
  return strings;
}
