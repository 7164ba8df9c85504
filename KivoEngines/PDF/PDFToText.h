#pragma once

#include "KivoEngines/PDF/PDFOptionlessOperation.h"

#include <filesystem>

namespace kivo {

// The text a PDF carries, as one UTF-8 text file per PDF: the pages' texts in
// order, a form feed between neighbours. No recognition of scanned pages.
class PDFToText : public PDFOptionlessOperation {
public:
    OperationDescriptor descriptor() const override;
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;
    std::string recipeSummary() const override;

    // The text of every page joined by form feeds; throws PDFConversionError.
    static std::string documentText(const std::filesystem::path& pdf);

protected:
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<PDFToText>(*this); }

private:
    static QUrl convertDocument(const std::filesystem::path& pdf, const std::optional<QUrl>& outputDirectory);
};

}
