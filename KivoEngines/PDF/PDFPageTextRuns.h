#pragma once

#include "KivoEngines/PDF/PDFPageTextStructure.h"

#include <memory>

namespace poppler {
class document;
}

namespace kivo {

struct LoadedPDF;

// The words of a PDF's pages with their fonts (size; bold and italic as the
// font's name tells them) and web links, one line of text per line of the
// page, in reading order.
class PDFPageTextRuns {
public:
    // Throws PDFConversionError::unreadable when the words cannot be read.
    explicit PDFPageTextRuns(const LoadedPDF& loaded);
    ~PDFPageTextRuns();
    PDFPageTextRuns(const PDFPageTextRuns&) = delete;
    PDFPageTextRuns& operator=(const PDFPageTextRuns&) = delete;

    // Throws PDFConversionError::unreadable when the page cannot be had.
    PageText page(int index) const;

private:
    const LoadedPDF& m_loaded;
    std::unique_ptr<poppler::document> m_words;
};

}
