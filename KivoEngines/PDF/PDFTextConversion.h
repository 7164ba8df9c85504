#pragma once

#include "KivoEngines/PDF/PDFOptionlessOperation.h"
#include "Platform/Error.h"

#include <filesystem>
#include <optional>

namespace kivo {

// A PDF whose pages carry no text at all (a scan).
class PDFTextConversionError : public Error {
public:
    enum class Case { noText };
    static PDFTextConversionError noText();
    Case errorCase() const { return Case::noText; }
    bool operator==(const PDFTextConversionError&) const { return true; }

private:
    using Error::Error;
};

// The text a PDF carries rebuilt as an editable document (Word or Markdown):
// paragraphs, headings and lists of every page, pages with text one after another.
class PDFTextConversion : public PDFOptionlessOperation {
public:
    enum class Format { docx, md };
    static std::string rawValue(Format format);
    static std::optional<Format> formatFromRawValue(std::string_view raw);

    explicit PDFTextConversion(Format format) : m_format(format) { }
    Format format() const { return m_format; }

    OperationDescriptor descriptor() const override;
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;
    std::string recipeSummary() const override;

protected:
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<PDFTextConversion>(*this); }

private:
    QUrl convertDocument(const std::filesystem::path& pdf, const std::optional<QUrl>& outputDirectory) const;

    Format m_format;
};

}
