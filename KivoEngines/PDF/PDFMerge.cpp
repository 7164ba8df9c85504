#include "KivoEngines/PDF/PDFMerge.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Jobs/OutputNamer.h"
#include "KivoEngines/EngineFileWrite.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/EngineStagedOutput.h"
#include "KivoEngines/PDF/PDFDocumentLoading.h"
#include "KivoEngines/PDF/PDFToolError.h"
#include "KivoEngines/PDF/QpdfDocument.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <map>

namespace kivo {

namespace {

// Bookmark trees deeper than this are cut: a hostile file cannot recurse us
// off the stack.
constexpr int pdfMergeOutlineDepthLimit = 64;

// One bookmark being built in the merged file, before it is linked into the tree.
struct PdfMergeOutlineEntry {
    std::string title;
    mutable QPDFObjectHandle destination; // null: none (mutable: the handle's queries are not const)
    mutable QPDFObjectHandle action; // null: none
    bool open = false;
    std::vector<PdfMergeOutlineEntry> children;
};

// What the copy of one file's bookmarks needs to know.
struct PdfMergeSource {
    QPDF& merged;
    std::map<QPDFObjGen, std::size_t> pageIndex; // source page -> index in its file
    std::vector<QPDFObjectHandle> mergedPages;   // the merged file's pages so far
    std::size_t offset = 0;
};

// A destination array pointing at the page of the merged file that stands
// for `sourcePage`, keeping the view (point and zoom) of `destination`.
QPDFObjectHandle pdfMergeMapDestination(QPDFObjectHandle destination, const PdfMergeSource& source, bool& pageFound)
{
    pageFound = false;
    if (!destination.isArray() || destination.getArrayNItems() < 1)
        return QPDFObjectHandle::newNull();
    QPDFObjectHandle page = destination.getArrayItem(0);
    if (!page.isIndirect())
        return QPDFObjectHandle::newNull();
    pageFound = true;
    const auto found = source.pageIndex.find(page.getObjGen());
    if (found == source.pageIndex.end() || source.offset + found->second >= source.mergedPages.size())
        return QPDFObjectHandle::newNull();
    QPDFObjectHandle mapped = QPDFObjectHandle::newArray();
    mapped.appendItem(source.mergedPages[source.offset + found->second]);
    for (int item = 1; item < destination.getArrayNItems(); ++item) {
        QPDFObjectHandle value = destination.getArrayItem(item);
        // Only the view's names and numbers are kept, as new values: an object
        // of the source file in the merged one would tie the two files'
        // lifetimes together.
        if (value.isName())
            mapped.appendItem(QPDFObjectHandle::newName(value.getName()));
        else if (value.isInteger())
            mapped.appendItem(QPDFObjectHandle::newInteger(value.getIntValue()));
        else if (value.isReal())
            mapped.appendItem(QPDFObjectHandle::newReal(value.getRealValue()));
        else if (value.isNull())
            mapped.appendItem(QPDFObjectHandle::newNull());
    }
    return mapped;
}

PdfMergeOutlineEntry pdfMergeCopyOutline(QPDFOutlineObjectHelper& item, const PdfMergeSource& source, int depth)
{
    CurrentTask::checkCancellation();
    PdfMergeOutlineEntry copy;
    copy.title = item.getTitle();
    bool hasPage = false;
    QPDFObjectHandle mapped = pdfMergeMapDestination(item.getDest(), source, hasPage);
    if (hasPage) {
        copy.destination = mapped; // null when the page is not in its own file
    } else {
        // A bookmark with an action (a web address, say) keeps it; actions
        // that name pages of the old file are left out rather than copied
        // with those pages.
        QPDFObjectHandle action = item.getObjectHandle().getKey("/A");
        if (action.isDictionary() && action.getKey("/S").isName() && action.getKey("/S").getName() == "/URI"
            && action.getKey("/URI").isString()) {
            copy.action = QPDFObjectHandle::parse("<< /S /URI >>");
            copy.action.replaceKey("/URI", QPDFObjectHandle::newString(action.getKey("/URI").getStringValue()));
        }
    }
    copy.open = item.getCount() > 0;
    if (depth < pdfMergeOutlineDepthLimit)
        for (QPDFOutlineObjectHelper& child : item.getKids())
            copy.children.push_back(pdfMergeCopyOutline(child, source, depth + 1));
    return copy;
}

// How many entries stand open below an entry, as /Count wants it.
int pdfMergeVisibleCount(const PdfMergeOutlineEntry& entry)
{
    int count = 0;
    for (const PdfMergeOutlineEntry& child : entry.children)
        count += 1 + (child.open ? pdfMergeVisibleCount(child) : 0);
    return count;
}

// Writes entries as the linked outline items below `parent`.
void pdfMergeLinkOutline(QPDF& merged, QPDFObjectHandle parent, const std::vector<PdfMergeOutlineEntry>& entries)
{
    std::vector<QPDFObjectHandle> items;
    for (const PdfMergeOutlineEntry& entry : entries) {
        QPDFObjectHandle item = merged.makeIndirectObject(QPDFObjectHandle::newDictionary());
        item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(entry.title));
        item.replaceKey("/Parent", parent);
        // A default handle is not even a PDF null: it must never reach the file.
        if (entry.destination.isInitialized() && !entry.destination.isNull())
            item.replaceKey("/Dest", entry.destination);
        else if (entry.action.isInitialized() && !entry.action.isNull())
            item.replaceKey("/A", entry.action);
        if (!entry.children.empty()) {
            pdfMergeLinkOutline(merged, item, entry.children);
            const int visible = pdfMergeVisibleCount(entry);
            item.replaceKey("/Count", QPDFObjectHandle::newInteger(entry.open ? visible : -int(entry.children.size())));
        }
        items.push_back(item);
    }
    for (std::size_t at = 0; at < items.size(); ++at) {
        if (at > 0)
            items[at].replaceKey("/Prev", items[at - 1]);
        if (at + 1 < items.size())
            items[at].replaceKey("/Next", items[at + 1]);
    }
    if (!items.empty()) {
        parent.replaceKey("/First", items.front());
        parent.replaceKey("/Last", items.back());
    }
}

QUrl pdfMergeDocuments(const OperationRequest& request, const ProgressFunction& progress)
{
    CurrentTask::checkCancellation();
    // The source files stay open until the merged file is written and gone:
    // their page contents are copied only then. Declared first, so they are
    // released last (the bytes after the readers on them).
    std::vector<LoadedPDF> loadedFiles;
    std::vector<std::unique_ptr<QPDF>> sources;
    QPDF merged;
    merged.emptyPDF();
    QPDFPageDocumentHelper mergedPages(merged);
    std::vector<QPDFObjectHandle> pagesSoFar;
    std::vector<PdfMergeOutlineEntry> outline;
    const std::size_t count = request.items.size();
    for (std::size_t index = 0; index < count; ++index) {
        loadedFiles.push_back(loadPDFDocument(engineLocalPath(request.items[index].url)));
        const LoadedPDF& loaded = loadedFiles.back();
        sources.push_back(openQpdfDocument(loaded));
        QPDF& source = *sources.back();
        const std::vector<QPDFPageObjectHelper> pages = qpdfDocumentPages(source, loaded);
        if (int(pages.size()) < loaded.pageCount())
            throw PDFToolError::pageUnavailable(loaded.name, std::int64_t(pages.size()) + 1);
        PdfMergeSource mapping { merged, {}, {}, pagesSoFar.size() };
        for (std::size_t page = 0; page < pages.size(); ++page) {
            CurrentTask::checkCancellation();
            mapping.pageIndex.emplace(pages[page].getObjectHandle().getObjGen(), page);
            try {
                mergedPages.addPage(pages[page], false);
            } catch (const std::exception&) {
                throw PDFToolError::pageUnavailable(loaded.name, std::int64_t(page) + 1);
            }
        }
        pagesSoFar.clear();
        for (QPDFPageObjectHelper& page : mergedPages.getAllPages())
            pagesSoFar.push_back(page.getObjectHandle());
        mapping.mergedPages = pagesSoFar;

        QPDFOutlineDocumentHelper sourceOutline(source);
        std::vector<QPDFOutlineObjectHelper> topLevel = sourceOutline.getTopLevelOutlines();
        if (!topLevel.empty()) {
            std::vector<PdfMergeOutlineEntry> copied;
            for (QPDFOutlineObjectHelper& item : topLevel)
                copied.push_back(pdfMergeCopyOutline(item, mapping, 1));
            if (count == 1) {
                for (PdfMergeOutlineEntry& entry : copied)
                    outline.push_back(std::move(entry));
            } else {
                PdfMergeOutlineEntry fileEntry;
                fileEntry.title = loaded.name;
                fileEntry.open = true;
                if (mapping.offset < pagesSoFar.size()) {
                    QPDFObjectHandle destination = QPDFObjectHandle::newArray();
                    destination.appendItem(pagesSoFar[mapping.offset]);
                    destination.appendItem(QPDFObjectHandle::newName("/Fit"));
                    fileEntry.destination = destination;
                }
                fileEntry.children = std::move(copied);
                outline.push_back(std::move(fileEntry));
            }
        }
        if (progress)
            progress(0.9 * double(index + 1) / double(count));
    }

    if (!outline.empty()) {
        QPDFObjectHandle root = merged.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
        pdfMergeLinkOutline(merged, root, outline);
        PdfMergeOutlineEntry top;
        top.children = outline;
        root.replaceKey("/Count", QPDFObjectHandle::newInteger(pdfMergeVisibleCount(top)));
        merged.getRoot().replaceKey("/Outlines", root);
    }

    const QUrl first = request.items.front().url;
    const QUrl namingSource = count == 1 ? first : engineFileUrl(engineLocalPath(first).parent_path() / "Merged.pdf");
    const OutputNamer::Naming naming { std::string("pdf"), std::nullopt, request.outputDirectory };
    const EngineStagedOutput staged(namingSource, naming);
    std::string bytes;
    try {
        bytes = qpdfDocumentBytes(merged);
    } catch (const std::exception&) {
        throw PDFToolError::writeFailed("Merged.pdf");
    }
    // Not a PDF failure: a full disk goes on as it is.
    engineWriteFile(staged.path(), bytes);
    CurrentTask::checkCancellation();
    return staged.place();
}

}

OperationDescriptor PDFMerge::descriptor() const
{
    return { "pdf.merge", OperationKind::tool, engineString("MERGE"), std::string("arrow.triangle.merge"), true, false, true, true, true };
}

std::string PDFMerge::recipeSummary() const
{
    return engineString("Merge PDFs \u00B7 Selection order");
}

std::vector<QUrl> PDFMerge::run(const OperationRequest& request, const ProgressFunction& progress)
{
    if (request.items.empty())
        return {};
    const QUrl merged = pdfMergeDocuments(request, progress);
    if (progress)
        progress(1.0);
    return { merged };
}

}
