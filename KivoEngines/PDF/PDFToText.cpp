/*
 * Turns each requested PDF into a text file: run hands every item to convertDocument, which
 * gathers the text through documentText, writes it to a staged path and then places it. Nothing is
 * recognised from pixels, so a scanned page adds an empty stretch.
 */
#include "KivoEngines/PDF/PDFToText.h"

#include "KivoEngines/EngineFileWrite.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/EngineStagedOutput.h"
#include "KivoEngines/PDF/PDFConversionError.h"
#include "KivoEngines/PDF/PDFDocumentLoading.h"

#include <poppler-qt6.h>


namespace kivo {

OperationDescriptor PDFToText::descriptor() const
{
    return { "pdf.convert.txt", OperationKind::convert, "TXT", std::nullopt, true, false, false, true, true };
}

std::string PDFToText::recipeSummary() const
{
    return engineString("PDF to TXT \u00B7 Embedded text");
}

std::vector<QUrl> PDFToText::run(const OperationRequest& request, const ProgressFunction& progress)
{
    return engineConvertEachItem(request, progress, [&](const std::filesystem::path& pdf) { return convertDocument(pdf, request.outputDirectory); });
}

std::string PDFToText::documentText(const std::filesystem::path& pdf)
{
    const LoadedPDF loaded = loadPDFDocument(pdf);
    QString text;
    for (int index = 0; index < loaded.pageCount(); ++index) {
        const std::unique_ptr<Poppler::Page> page = loaded.document->page(index);
        if (!page)
            throw PDFConversionError::unreadable(loaded.name);
        // Put before every page but the first, so three pages give two form feeds and a page
        // without text still keeps its position.
        if (index > 0)
            text += QChar(0x000C);
        // A null rectangle asks Poppler for the whole page's text.
        text += page->text(QRectF());
    }
    return text.toStdString();
}

QUrl PDFToText::convertDocument(const std::filesystem::path& pdf, const std::optional<QUrl>& outputDirectory)
{
    // Extraction comes first, so an unreadable PDF throws before any output is staged.
    const std::string text = documentText(pdf);
    const EngineStagedOutput staged(engineFileUrl(pdf), { std::string("txt"), std::nullopt, outputDirectory });
    engineWriteFile(staged.path(), text);
    return staged.place();
}

}
