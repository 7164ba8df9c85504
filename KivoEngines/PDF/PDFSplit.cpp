/*
 * Writes every page of each PDF to a file of its own in a working folder, then places that folder
 * as the PDF's single output. Two readers share the work: the loaded document gives the page count
 * and the name for errors, and qpdf gives the page objects that are copied. The folder is placed
 * only after its last page is written, and cancellation is checked before each page and before
 * placing.
 */
#include "KivoEngines/PDF/PDFSplit.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Jobs/OutputNamer.h"
#include "KivoEngines/EngineFileWrite.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/EngineWorkFolder.h"
#include "KivoEngines/PDF/PDFDocumentLoading.h"
#include "KivoEngines/PDF/PDFToolError.h"
#include "KivoEngines/PDF/QpdfDocument.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

namespace kivo {

OperationDescriptor PDFSplit::descriptor() const
{
    return { "pdf.split", OperationKind::tool, engineString("SPLIT"), std::string("arrow.triangle.branch"), true, false, false, true, true };
}

std::string PDFSplit::recipeSummary() const
{
    return engineString("Split PDF \u00B7 One PDF per page");
}

std::vector<QUrl> PDFSplit::run(const OperationRequest& request, const ProgressFunction& progress)
{
    std::vector<QUrl> folders;
    const std::size_t count = request.items.size();
    for (std::size_t index = 0; index < count; ++index) {
        CurrentTask::checkCancellation();
        const std::filesystem::path pdf = engineLocalPath(request.items[index].url);
        const LoadedPDF loaded = loadPDFDocument(pdf);
        // The working folder and the final placement are given the same naming, so both are set up
        // for the same destination.
        const OutputNamer::Naming naming { std::string(), std::nullopt, request.outputDirectory };
        const EngineWorkFolder work(request.items[index].url, naming);
        const std::filesystem::path pagesFolder = work.newFolder();
        const std::string base = pdf.stem().string();
        const std::int64_t pageCount = loaded.pageCount();
        // Taken from the page count once, so that all files of one PDF pad their numbers alike.
        const int width = pageNumberWidth(pageCount);
        // Must stay alive while `pages` is used: the helpers refer to objects inside this QPDF,
        // and so does the copying below.
        const std::unique_ptr<QPDF> source = openQpdfDocument(loaded);
        const std::vector<QPDFPageObjectHelper> pages = qpdfDocumentPages(*source, loaded);
        for (std::int64_t page = 0; page < pageCount; ++page) {
            CurrentTask::checkCancellation();
            // The count comes from the other reader, so qpdf's list may be shorter; the check
            // keeps the index inside it. Errors count pages from 1.
            if (page >= std::int64_t(pages.size()))
                throw PDFToolError::pageUnavailable(loaded.name, page + 1);
            const std::filesystem::path file = pagesFolder / (base + "-" + paddedPageNumber(page + 1, width) + ".pdf");
            std::string bytes;
            // Only building the single page is covered. Cancellation is checked outside, so it
            // isn't reported as a failed write.
            try {
                QPDF single;
                single.emptyPDF();
                // addPage copies a page that belongs to another QPDF; false appends it instead of
                // putting it first.
                QPDFPageDocumentHelper(single).addPage(pages[std::size_t(page)], false);
                bytes = qpdfDocumentBytes(single);
            } catch (const std::exception&) {
                throw PDFToolError::writeFailed(loaded.name);
            }
            // Not a PDF failure: a full disk goes on as it is, naming the page.
            engineWriteFile(file, bytes);
            // Pages fill 95% of a PDF's share and placing the folder the rest. With two PDFs, page
            // 2 of 4 in the first reports 0.5 * 0.95 / 2 = 0.2375, and placing it reports 0.5.
            if (progress)
                progress((double(page + 1) / double(pageCount) * 0.95 + double(index)) / double(count));
        }
        CurrentTask::checkCancellation();
        EngineWorkFolder::makeShareable(pagesFolder);
        folders.push_back(OutputPlacer::place(engineFileUrl(pagesFolder), request.items[index].url, naming));
        if (progress)
            progress(double(index + 1) / double(count));
    }
    return folders;
}

}
