#pragma once

#include "KivoEngines/PDF/PDFOptionlessOperation.h"

#include <filesystem>

namespace kivo {

// Turns each PDF into a folder named after it holding one single-page PDF per
// page, "<name>-<page>.pdf" with page numbers padded to the same width.
class PDFSplit : public PDFOptionlessOperation {
public:
    OperationDescriptor descriptor() const override;
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;
    std::string recipeSummary() const override;

protected:
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<PDFSplit>(*this); }
};

}
