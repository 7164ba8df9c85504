#pragma once

#include "PlissaCore/PlissaColor.h"

namespace kivo {

// The annotation editor's canvas colours: the area around the document, the
// two squares of the transparency checkerboard and the document's border.
// Kept apart from the kit's own tokens; built once on first use.
namespace KivoVeskCanvasColors {
const PlissaColor& background();
const PlissaColor& checkerLight();
const PlissaColor& checkerShade();
const PlissaColor& outline();
}

}
