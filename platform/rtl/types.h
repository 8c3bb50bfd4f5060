// The basic types every layer is written in: fixed-width integers under the
// names the engine and controls use, the text type and the date-time type.
//
// Text is ANSI bytes (Windows-1252) in std::string throughout the engine, the
// controls and the planner; only the GUI layer converts to Unicode.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/rtl/event.h"

using Byte = std::uint8_t;
using ShortInt = std::int8_t;
using Word = std::uint16_t;
using SmallInt = std::int16_t;
using Integer = std::int32_t;
using LongInt = std::int32_t;
using Cardinal = std::uint32_t;
using LongWord = std::uint32_t;
using DWORD = std::uint32_t;
using Int64 = std::int64_t;

using AnsiString = std::string;

// Days since 1899-12-30 plus the fraction of the day. Negative values count
// days backwards with a positive time fraction.
using TDateTime = double;

class TObject;
// The event every component raises without further arguments. Empty = unassigned.
using TNotifyEvent = TEvent<void(TObject* Sender)>;
