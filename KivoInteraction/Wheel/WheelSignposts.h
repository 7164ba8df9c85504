#pragma once

#include "Platform/Signpost.h"

namespace kivo {

// The wheel's signposts, one log for the whole process under the category
// "Wheel": the drag's detection ("drag-start"), each read of the drag
// selection ("pasteboard-read"), the classification of the dragged files
// ("classification") and each show ("show-operations"). Recorded when
// KIVO_SIGNPOSTS names Wheel.
const SignpostLog& wheelSignpostLog();

}
