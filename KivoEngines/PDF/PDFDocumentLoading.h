#pragma once

#include "KivoCore/FileItem.h"

#include <QtCore/QByteArray>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace Poppler {
class Document;
}

namespace kivo {

// An open, unencrypted PDF with at least one page, with the bytes it was read
// from (the reader works on them in place, so they live as long as it does).
struct LoadedPDF {
    QByteArray bytes;
    std::unique_ptr<Poppler::Document> document;
    std::string name; // the file's last path component

    LoadedPDF();
    LoadedPDF(LoadedPDF&&) noexcept;
    LoadedPDF& operator=(LoadedPDF&&) noexcept;
    ~LoadedPDF();

    int pageCount() const;
};

// The largest PDF the engines open: a whole PDF is held in memory while it is worked on.
inline constexpr std::int64_t maximumPDFBytes = std::int64_t(1) << 30;

// Opens a PDF after checking that "%PDF-" stands in its first 1024 bytes, that
// it is a regular file within maximumPDFBytes, that the reader takes it, that
// it is not encrypted and that it has pages. Throws PDFConversionError
// unreadable or encrypted naming the file.
LoadedPDF loadPDFDocument(const std::filesystem::path& file);

// Whether a PDF operation takes the item: a PDF not known to be empty.
bool pdfOperationAccepts(const FileItem& item);

// Digits of a page count (1 for 1-9, 2 for 10-99, ...), the width page numbers
// are padded to in file names.
int pageNumberWidth(std::int64_t pageCount);
std::string paddedPageNumber(std::int64_t pageNumber, int width);

}
