#pragma once

#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VeskFormat.h"

#include <filesystem>
#include <string>

namespace kivo {

// Writes a capture document to an image file.
namespace VeskExporter {

// Checks the options, renders the document at `scale` and writes it in
// `format` with `quality` to `url` (created or replaced whole, through a
// staging file). Throws VeskExportError::invalidOptions before rendering or
// writing anything unless: scale is exactly 1 or 2; quality is finite and
// within 0...1; the output size is finite and positive; scale x side is at
// most 65536 and the pixel count at most 2^28. The image writer's
// ImageToolError and ImageConversionError pass through.
void exportDocument(const VeskDocument& document, VeskFormat format, const std::filesystem::path& url,
    double quality, double scale);

// What exportDocument would write, as bytes: the same checks, rendering and
// encoding; `fileName` only names errors.
std::string encodeDocument(const VeskDocument& document, VeskFormat format, double quality, double scale,
    const std::string& fileName);

// The option check alone, as exportDocument does it first.
void validateOptions(const VeskDocument& document, double quality, double scale);

}

}
