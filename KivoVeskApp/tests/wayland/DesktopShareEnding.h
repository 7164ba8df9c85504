#pragma once

#include <string>

namespace kivo::test {

// Ends every screen share GNOME's shell gives out, as Stop in its sharing
// indicator does: the shell's video streams leave PipeWire, and their readers
// see the stream end. Empty when some share was ended, else why not.
std::string endDesktopShares();

}
