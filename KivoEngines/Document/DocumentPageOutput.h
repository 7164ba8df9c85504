#pragma once

#include "KivoEngines/Document/DocumentFormat.h"

#include <QtCore/QSizeF>

#include <filesystem>

class QTextDocument;

namespace kivo {

// Page geometry of documents laid out as pages: A4 with 72-point margins.
struct DocumentPageGeometry {
    static constexpr double pageWidth = 595;
    static constexpr double pageHeight = 842;
    static constexpr double margin = 72;
    static constexpr double textWidth = pageWidth - 2 * margin;   // 451
    static constexpr double textHeight = pageHeight - 2 * margin; // 698
    static constexpr int pngScale = 2;                            // 1190 x 1684 pixels at 144 dpi
};

// Lays the document out on A4 pages and writes them to `output`: every page
// as a PDF (format pdf), or the first page as a PNG at 144 dpi (any other
// format). Text without a font of its own is set in the system font at 12
// points. The document's layout is changed for the pages. Checks the running
// job's cancellation before each page (CancelledError). Throws
// DocumentConversionError::encodeFailed naming the output's file name, and
// std::logic_error when called on the main thread, which it must not block.
void renderPages(QTextDocument& document, const std::filesystem::path& output, DocumentFormat format);

}
