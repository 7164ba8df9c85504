#pragma once

#include "PlissaCore/PlissaColor.h"

class QColor;

namespace kivo {

// The kit's named colour tokens, built once on first use and shared.
namespace PlissaChrome {
const PlissaColor& accent();
const PlissaColor& paper();
const PlissaColor& accentText();
const PlissaColor& kivo();
const PlissaColor& navy();
const PlissaColor& coral();
const PlissaColor& danger();
const PlissaColor& canvas();
const PlissaColor& surface();
const PlissaColor& hairline();
const PlissaColor& dangerStrong();
const PlissaColor& success();
const PlissaColor& warning();
const PlissaColor& ink();
const PlissaColor& inkSecondary();
const PlissaColor& inkMuted();
const PlissaColor& inkTertiary();
const PlissaColor& focusRing();

// The desktop's own separator and window background colours (from the
// application palette, which follows the desktop theme).
QColor separator();
QColor windowBackground();
}

}
