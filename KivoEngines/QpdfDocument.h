#pragma once

#include <memory>
#include <vector>

class QPDF;
class QPDFPageObjectHelper;

namespace kivo {

struct LoadedPDF;

// The structure-level view (pages, outlines, writing) of a PDF that
// loadPDFDocument has already checked, read from the same bytes: the bytes
// must outlive it. Throws PDFConversionError::unreadable when the structure
// cannot be read (a broken page tree, say).
std::unique_ptr<QPDF> openQpdfDocument(const LoadedPDF& loaded);

// Its pages in order; throws PDFConversionError::unreadable as above.
std::vector<QPDFPageObjectHelper> qpdfDocumentPages(QPDF& document, const LoadedPDF& loaded);

}
