#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The targets of document conversion. The raw value is the output's file
// extension; "pdf" and "png" are targets only, never sources.
enum class DocumentFormat { pdf, docx, md, txt, html, rtf, odt, png };

inline constexpr std::array<DocumentFormat, 8> allDocumentFormats {
    DocumentFormat::pdf, DocumentFormat::docx, DocumentFormat::md, DocumentFormat::txt,
    DocumentFormat::html, DocumentFormat::rtf, DocumentFormat::odt, DocumentFormat::png,
};

std::string_view rawValue(DocumentFormat format);
// Exactly one of the eight lower-case raw values; anything else (upper case, "htm") gives none.
std::optional<DocumentFormat> documentFormatFromRawValue(std::string_view raw);
// The raw value upper-cased: "PDF", "DOCX", ...
std::string label(DocumentFormat format);

}
