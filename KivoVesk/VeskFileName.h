#pragma once

#include "KivoVesk/VeskFormat.h"
#include "Platform/Clock.h"

#include <QtCore/QTimeZone>

#include <string>

namespace kivo {

// Default names of captures: "Kivo Vesk 2026-03-05 at 09.07.02.png".
namespace VeskFileName {

// The date in `timeZone`, Gregorian, Western digits, 24-hour clock, whatever
// the user's locale; the format's extension. Making names unique is the
// caller's work.
std::string make(Clock::WallTime date, VeskFormat format, const QTimeZone& timeZone);

// The name for now, from `clock`, in the system time zone.
std::string makeNow(const Clock& clock, VeskFormat format);

}

}
