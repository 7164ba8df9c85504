/*
 * Lists the document information dictionary of a PDF, with each value turned into text according
 * to its PDF type. A document without such a dictionary gives an empty list, not an error.
 * Standard exceptions other than MetadataError are reported as unreadable.
 */
#include "KivoEngines/Metadata/MetadataError.h"
#include "KivoEngines/Metadata/MetadataReader.h"
#include "KivoEngines/Metadata/MetadataValueText.h"
#include "KivoEngines/PDF/PdfInfoDate.h"
#include "KivoEngines/PDF/QpdfDocument.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>

namespace kivo {

namespace {

std::string pdfMetaValueText(const std::string& key, QPDFObjectHandle value)
{
    if (value.isString()) {
        std::string text = value.getUTF8Value();
        // A date that cannot be converted is shown as it is stored.
        if (key == "CreationDate" || key == "ModDate")
            return pdfInfoDateText(text).value_or(text);
        return text;
    }
    // qpdf returns names with their leading slash: "/True" is shown as "True".
    if (value.isName())
        return value.getName().substr(1);
    if (value.isInteger())
        return std::to_string(value.getIntValue());
    if (value.isReal())
        return metadataNumberText(value.getNumericValue());
    if (value.isBool())
        return value.getBoolValue() ? "1" : "0";
    // Arrays, dictionaries and other remaining types are shown in PDF syntax.
    return value.unparse();
}

}

std::vector<MetadataField> readPdfMetadata(const std::string& bytes, const std::string& fileName)
{
    std::vector<MetadataField> fields;
    try {
        auto pdf = openUnlockedPdf(bytes, fileName);
        QPDFObjectHandle info = pdf->getTrailer().getKey("/Info");
        if (info.isDictionary()) {
            for (const auto& key : info.getKeys()) {
                // Keys are names too, so "/Title" loses its slash for the label, while the lookup
                // needs the full key.
                const std::string name = key.substr(1);
                fields.push_back({ name, pdfMetaValueText(name, info.getKey(key)) });
            }
        }
    } catch (const MetadataError&) {
        throw;
    } catch (const std::exception&) {
        throw MetadataError::unreadable(fileName);
    }
    std::stable_sort(fields.begin(), fields.end(), [](const MetadataField& a, const MetadataField& b) { return a.field < b.field; });
    return fields;
}

}
