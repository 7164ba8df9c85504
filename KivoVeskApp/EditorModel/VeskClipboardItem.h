#pragma once

#include "Platform/Pasteboard.h"

namespace kivo {

class VeskDocument;

// The copy output's clipboard item: the flattened document as PNG and TIFF on
// one item, each carrying the output's point size as its resolution. Both
// encodings exist before anyone touches a clipboard. Throws VeskOutputError
// when the image cannot be rendered or encoded.
PasteboardItem renderClipboardItem(const VeskDocument& document, double scale);

}
