#pragma once

#include "KivoEngines/PDF/PDFOptionlessOperation.h"

namespace kivo {

// Joins the selected PDFs, in selection order, into one, carrying their
// bookmarks over: under one entry per file named after it when several files
// are joined, as they were when there is one.
class PDFMerge : public PDFOptionlessOperation {
public:
    OperationDescriptor descriptor() const override;
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;
    std::string recipeSummary() const override;

protected:
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<PDFMerge>(*this); }
};

}
