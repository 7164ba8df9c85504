#pragma once

#include "PlissaCore/PlissaAppearance.h"

#include <QtGui/QColor>

namespace kivo {

class PlissaColor;

// A design-kit colour token fixed for one appearance: its dark value in a dark
// appearance, its light value otherwise (an appearance that matches neither
// takes the light value). The canvas, the loupe and the editor bars resolve
// their tokens through this for the appearance they draw in.
QColor cgColorInAppearance(const PlissaColor& color, AppearanceMatch appearance);

}
