#pragma once

// Helpers of the document engines' tests: documents built run by run, pandoc
// as the peer that makes sources and reads back outputs, and a worker thread
// for what must not run on the main one.

#include "KivoEngines/PDF/PDFPageTextStructure.h"
#include "PdfPeers.h"

#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextList>

#include <exception>
#include <functional>
#include <thread>

namespace kivo::test {

inline bool pandocAvailable()
{
    return programIsAvailable(QStringLiteral("pandoc"));
}

// Runs work on a thread of its own and passes its exception on.
inline void runOffMainThread(const std::function<void()>& work)
{
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

// pandoc converting text given on its standard input into a file.
// A whole document (-s), as RTF needs to be read back.
inline bool pandocWrite(const std::string& text, const std::string& from, const std::filesystem::path& output)
{
    QProcess process;
    process.start(QStringLiteral("pandoc"), { QStringLiteral("-s"), QStringLiteral("-f"), QString::fromStdString(from), QStringLiteral("-o"), q(output) });
    if (!process.waitForStarted(10000))
        return false;
    process.write(QByteArray::fromStdString(text));
    process.closeWriteChannel();
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

// What pandoc reads from a file, written as plain text.
inline std::string pandocPlainText(const std::filesystem::path& file, const std::string& from)
{
    return runPeer("pandoc", { "-f", from, "-t", "plain", "--wrap=none", file.string() }).output.toStdString();
}

// One run of a built document: the same fields as a PDF page's run (a size of
// 0 is built as 12 points).
using DocumentRun = PageTextRun;

// A paragraph of runs, optionally an item of `list` (index into the lists of the build).
struct DocumentParagraph {
    std::vector<DocumentRun> runs;
    int list = -1;
};

// A document of the paragraphs; lists are made from the formats given.
inline std::unique_ptr<QTextDocument> buildDocument(const std::vector<DocumentParagraph>& paragraphs,
    const std::vector<QTextListFormat>& listFormats = {})
{
    auto document = std::make_unique<QTextDocument>();
    QTextCursor cursor(document.get());
    std::vector<QTextList*> lists(listFormats.size(), nullptr);
    for (std::size_t index = 0; index < paragraphs.size(); ++index) {
        if (index > 0)
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        const DocumentParagraph& paragraph = paragraphs[index];
        if (paragraph.list >= 0) {
            QTextList*& list = lists[std::size_t(paragraph.list)];
            if (!list)
                list = cursor.createList(listFormats[std::size_t(paragraph.list)]);
            else
                list->add(cursor.block());
        }
        for (const DocumentRun& run : paragraph.runs) {
            QTextCharFormat format;
            format.setFontPointSize(run.pointSize > 0 ? run.pointSize : 12);
            format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
            format.setFontItalic(run.italic);
            if (!run.link.isEmpty()) {
                format.setAnchor(true);
                format.setAnchorHref(run.link);
            }
            cursor.insertText(run.text, format);
        }
    }
    return document;
}

}
