// One include for the everyday run-time routines: text, format settings,
// Format, number and date conversions, Currency and the exceptions.
#pragma once

#include "platform/rtl/currency.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/types.h"
