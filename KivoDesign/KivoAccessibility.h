#pragma once

#include "PlissaCore/PlissaAccessibility.h"

namespace kivo {

// The design layer's views keep decorative parts out of the accessibility
// tree with the kits' shared helpers.
namespace KivoAccessibility = PlissaAccessibility;

}
