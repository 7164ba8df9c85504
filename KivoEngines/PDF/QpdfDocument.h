#pragma once

#include <memory>
#include <string>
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

// The document written out as PDF bytes, in memory: the caller writes them
// with engineWriteFile, since qpdf's own file output reports success when the
// disk fills as the file is closed. Throws whatever qpdf throws.
std::string qpdfDocumentBytes(QPDF& document);

// A PDF opened from its bytes with libqpdf, only when it needs no password:
// an encrypted file whose user password is empty opens (it is unlocked as
// opened); one that asks for a password, or that cannot be parsed, throws
// MetadataError::unreadable naming `fileName`. The bytes must outlive the
// document.
std::unique_ptr<QPDF> openUnlockedPdf(const std::string& bytes, const std::string& fileName);

}
