/*
 * Maps each target format to its file extension and back, with rawValue as the one table that
 * parsing and labels both build on.
 */
#include "KivoEngines/Document/DocumentFormat.h"

namespace kivo {

std::string_view rawValue(DocumentFormat format)
{
    switch (format) {
    case DocumentFormat::pdf: return "pdf";
    case DocumentFormat::docx: return "docx";
    case DocumentFormat::md: return "md";
    case DocumentFormat::txt: return "txt";
    case DocumentFormat::html: return "html";
    case DocumentFormat::rtf: return "rtf";
    case DocumentFormat::odt: return "odt";
    case DocumentFormat::png: return "png";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "pdf";
}

std::optional<DocumentFormat> documentFormatFromRawValue(std::string_view raw)
{
    for (DocumentFormat format : allDocumentFormats)
        if (rawValue(format) == raw)
            return format;
    return std::nullopt;
}

std::string label(DocumentFormat format)
{
    std::string text(rawValue(format));
    // Plain ASCII arithmetic, 'd' to 'D': it holds only while raw values are made of lower-case
    // letters, and a digit would be garbled.
    for (char& c : text)
        c = char(c - 'a' + 'A');
    return text;
}

}
