#include "KivoEngines/Document/DocumentConversion.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Jobs/OutputNamer.h"
#include "KivoEngines/Document/DocumentConversionError.h"
#include "KivoEngines/Document/HTML/MarkdownReader.h"
#include "KivoEngines/Document/HTML/MarkdownWriter.h"
#include "KivoEngines/Document/HTML/OfflineHTMLResources.h"
#include "KivoEngines/Document/DocumentOfficeRun.h"
#include "KivoEngines/Document/DocumentPageOutput.h"
#include "KivoEngines/Document/DocumentZipBudget.h"
#include "KivoEngines/EngineFileWrite.h"
#include "KivoEngines/EngineStagedOutput.h"
#include "KivoEngines/EngineStringFormat.h"
#include "KivoEngines/EngineToolProcess.h"
#include "KivoEngines/EngineWorkFolder.h"
#include "KivoEngines/PDF/PDFOptionlessOperation.h"
#include "Platform/CancelledError.h"
#include "KivoCore/Jobs/FileWriteError.h"
#include "Platform/RegularFile.h"

#include <QtCore/QFile>
#include <QtCore/QStringDecoder>
#include <QtCore/QUrl>
#include <QtGui/QTextDocument>

#include <cstdlib>
#include <exception>
#include <fstream>

namespace kivo {

namespace {

// Whether the failure is a converter program (LibreOffice, pandoc) that ran
// past its time limit: that says nothing of the document, and the user is
// told it took too long.
bool documentToolTimedOut(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const EngineToolError& error) {
        return error.errorCase() == EngineToolError::Case::timedOut;
    } catch (...) {
        return false;
    }
}

// Sources are read whole; a text document beyond this is not one to convert.
constexpr std::int64_t documentSourceLimit = 64 << 20;
// What a converter may write back (HTML grows from a packed DOCX).
constexpr std::int64_t documentConvertedLimit = 256 << 20;
// A DOCX or ODT may unpack to this much, and no member more than 100 times its packed size.
constexpr std::uint64_t documentPackageExpandedLimit = 256ull << 20;
constexpr std::uint64_t documentPackageRatioLimit = 100;
constexpr std::chrono::milliseconds documentToolTimeLimit { 120'000 };
// pandoc's heap is capped so a document that unpacks to far more than it
// declared ends the converter, not the machine.
constexpr const char* documentPandocHeapLimit = "-M1024m";

const std::vector<std::string> documentSourceExtensions { "doc", "docx", "rtf", "rtfd", "html", "htm", "txt", "odt", "md" };

std::filesystem::path documentToolOverride(const char* variable, std::initializer_list<const char*> candidates)
{
    if (const char* overridden = std::getenv(variable))
        return overridden;
    return findEngineTool(candidates);
}

std::vector<std::uint8_t> documentReadSource(const std::filesystem::path& file)
{
    return readRegularFile(file, documentSourceLimit);
}

// The bytes as UTF-8 text; none when they are not valid UTF-8.
std::optional<QString> documentStrictUtf8(const std::vector<std::uint8_t>& bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void documentWriteFile(const std::filesystem::path& file, const char* data, std::size_t size)
{
    engineWriteFile(file, std::string_view(data, size));
}

// pandoc turns a staged source into a document, reading nothing but the files
// it is given (--sandbox) and with its heap capped. The document's own
// pictures come out as files in a folder of their own (run from there, their
// addresses are relative to it); the document keeps those and nothing else.
// The copy, the HTML and the pictures can be as large as the source or
// larger, so they are put in the run's work folder beside the results.
std::unique_ptr<QTextDocument> documentFromPandoc(const std::vector<std::uint8_t>& bytes, const std::string& from, const EngineWorkFolder& run)
{
    const std::filesystem::path pandoc = DocumentConversion::pandocPath();
    if (pandoc.empty())
        throw std::runtime_error("pandoc is not installed");
    const std::filesystem::path work = run.newFolder();
    const std::filesystem::path input = work / ("input." + from);
    const std::filesystem::path output = work / "output.html";
    const std::filesystem::path pictures = work / "pictures";
    std::filesystem::create_directory(pictures);
    documentWriteFile(input, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    runEngineTool({ pandoc, { "+RTS", documentPandocHeapLimit, "-RTS", "--sandbox", "-f", from, "-t", "html5", "--extract-media=.",
                                "-o", output.string(), input.string() },
        pictures, documentToolTimeLimit });
    const std::vector<std::uint8_t> html = readRegularFile(output, documentConvertedLimit);
    std::unique_ptr<OfflineHTMLResources> document
        = importOfflineHTML(QByteArray(reinterpret_cast<const char*>(html.data()), qsizetype(html.size())), pictures);
    return std::unique_ptr<QTextDocument>(document.release());
}

std::unique_ptr<QTextDocument> documentFromPlainText(const std::vector<std::uint8_t>& bytes)
{
    const std::optional<QString> text = documentStrictUtf8(bytes);
    if (!text)
        throw std::runtime_error("not UTF-8");
    auto document = std::make_unique<QTextDocument>();
    document->setPlainText(*text);
    return document;
}

std::unique_ptr<QTextDocument> documentFromHtml(const QByteArray& html)
{
    std::unique_ptr<OfflineHTMLResources> document = importOfflineHTML(html);
    return std::unique_ptr<QTextDocument>(document.release());
}

// A ".doc" is a Word 97 file (a compound file) or, as several editors save
// it, RTF. Only the first goes to LibreOffice, which would otherwise open
// whatever it recognises inside, HTML with remote pictures included.
std::unique_ptr<QTextDocument> documentFromOldWord(const std::vector<std::uint8_t>& bytes, const EngineWorkFolder& work)
{
    static constexpr std::uint8_t compoundFile[] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };
    static constexpr char rtf[] = "{\\rtf";
    if (bytes.size() >= sizeof compoundFile && std::equal(std::begin(compoundFile), std::end(compoundFile), bytes.begin()))
        return documentFromHtml(documentOfficeToHtml(DocumentConversion::officePath(), bytes));
    if (bytes.size() >= sizeof rtf - 1 && std::equal(rtf, rtf + sizeof rtf - 1, bytes.begin()))
        return documentFromPandoc(bytes, "rtf", work);
    throw std::runtime_error("not a Word file");
}

std::unique_ptr<QTextDocument> documentReadByExtension(const std::filesystem::path& source, const std::string& extension,
    const EngineWorkFolder& work)
{
    if (extension == "rtfd") {
        // An RTF package is a folder whose text is TXT.rtf.
        const std::filesystem::path text = source / "TXT.rtf";
        if (RegularFile::isLink(text))
            throw std::runtime_error("link in package");
        return documentFromPandoc(documentReadSource(text), "rtf", work);
    }
    const std::vector<std::uint8_t> bytes = documentReadSource(source);
    if (extension == "md") {
        const std::optional<QString> text = documentStrictUtf8(bytes);
        if (!text)
            throw std::runtime_error("not UTF-8");
        return readMarkdown(*text);
    }
    if (extension == "html" || extension == "htm")
        return documentFromHtml(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    if (extension == "txt")
        return documentFromPlainText(bytes);
    if (extension == "docx" || extension == "odt") {
        if (!documentZipWithinBudget(bytes, documentPackageExpandedLimit, documentPackageRatioLimit))
            throw std::runtime_error("package expands too far");
        return documentFromPandoc(bytes, extension, work);
    }
    if (extension == "rtf")
        return documentFromPandoc(bytes, "rtf", work);
    if (extension == "doc")
        return documentFromOldWord(bytes, work);
    // Anything else: HTML when it says so, else UTF-8 text.
    const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    if (raw.left(1024).toLower().contains("<html"))
        return documentFromHtml(raw);
    return documentFromPlainText(bytes);
}

// pandoc writes Word, OpenDocument and RTF from the document's Markdown form,
// which carries what these targets keep of it: headings, emphasis, links and
// numbered or bulleted lists. The Markdown names no file or address to fetch
// (no pictures, and every "<" escaped), so the Word and OpenDocument writers,
// which cannot find their own templates inside pandoc's sandbox, run without it.
// The Markdown goes beside the output, in the caller's work folder, and goes
// with it.
void documentPandocFromMarkdown(QTextDocument& document, const std::filesystem::path& output, const std::string& to)
{
    const std::filesystem::path pandoc = DocumentConversion::pandocPath();
    if (pandoc.empty())
        throw std::runtime_error("pandoc is not installed");
    std::filesystem::path input = output;
    input.replace_extension(".source.md");
    const std::string markdown = writeMarkdown(document);
    try {
        documentWriteFile(input, markdown.data(), markdown.size());
    } catch (const std::filesystem::filesystem_error& error) {
        // The user knows the output's name, not this one's.
        throw FileWriteError(output, error.code());
    }
    std::vector<std::string> arguments { "+RTS", documentPandocHeapLimit, "-RTS", "-s", "-f", "commonmark", "-t", to, "-o", output.string(), input.string() };
    if (to == "rtf")
        arguments.insert(arguments.begin() + 3, "--sandbox");
    runEngineTool({ pandoc, arguments, output.parent_path(), documentToolTimeLimit });
}

void documentEncode(QTextDocument& document, const std::filesystem::path& output, DocumentFormat format)
{
    switch (format) {
    case DocumentFormat::docx:
    case DocumentFormat::rtf:
    case DocumentFormat::odt:
        documentPandocFromMarkdown(document, output, std::string(rawValue(format)));
        return;
    case DocumentFormat::html: {
        const QByteArray html = document.toHtml().toUtf8();
        documentWriteFile(output, html.constData(), std::size_t(html.size()));
        return;
    }
    case DocumentFormat::txt: {
        const QByteArray text = document.toPlainText().toUtf8();
        documentWriteFile(output, text.constData(), std::size_t(text.size()));
        return;
    }
    case DocumentFormat::md: {
        const std::string text = writeMarkdown(document);
        documentWriteFile(output, text.data(), text.size());
        return;
    }
    case DocumentFormat::pdf:
    case DocumentFormat::png:
        renderPages(document, output, format);
        return;
    }
}

}

void DocumentConversion::writeDocumentFile(QTextDocument& document, const std::filesystem::path& file, DocumentFormat format)
{
    documentEncode(document, file, format);
}

std::filesystem::path DocumentConversion::pandocPath()
{
    return documentToolOverride("KIVO_PANDOC", { "/usr/bin/pandoc", "/usr/local/bin/pandoc" });
}

std::filesystem::path DocumentConversion::officePath()
{
    return documentToolOverride("KIVO_SOFFICE", { "/usr/bin/soffice", "/usr/bin/libreoffice", "/usr/local/bin/soffice" });
}

OperationDescriptor DocumentConversion::descriptor() const
{
    return { "document.convert." + std::string(rawValue(m_format)), OperationKind::convert, label(m_format), std::nullopt,
        true, false, false, true, true };
}

bool DocumentConversion::isAvailable(const FileItem& item) const
{
    const std::string extension = item.fileExtension();
    if (item.isKnownEmpty() || item.kind != FileKind::document)
        return false;
    if (std::find(documentSourceExtensions.begin(), documentSourceExtensions.end(), extension) == documentSourceExtensions.end())
        return false;
    if (extension == rawValue(m_format))
        return false;
    return !(m_format == DocumentFormat::html && extension == "htm");
}

RecipeCapabilities DocumentConversion::recipeCapabilities() const
{
    return RecipeCapabilities::of({ RecipeCapabilities::fileTransform, RecipeCapabilities::headless });
}

std::string DocumentConversion::recipeSummary() const
{
    return engineStringFormatted("Document to %@", { label(m_format) });
}

std::vector<QUrl> DocumentConversion::run(const OperationRequest& request, const ProgressFunction& progress)
{
    return engineConvertEachItem(request, progress, [&](const std::filesystem::path& source) {
        CurrentTask::checkCancellation();
        std::unique_ptr<QTextDocument> document = readDocument(source, request.outputDirectory, m_format);
        return writeDocument(*document, source, request.outputDirectory, m_format);
    });
}

std::unique_ptr<QTextDocument> DocumentConversion::readDocument(const std::filesystem::path& source, const std::optional<QUrl>& outputDirectory,
    std::optional<DocumentFormat> target)
{
    const std::string name = source.filename().string();
    std::string extension = source.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // Made before the reading: a destination that takes no folder is not an
    // unreadable source, and neither is one that fills up with the work.
    const std::filesystem::path results = engineResultFolder(source, outputDirectory);
    const std::filesystem::path reported = target
        ? engineOutputTarget(engineFileUrl(source), { std::string(rawValue(*target)), std::nullopt, outputDirectory })
        : results / name;
    const EngineWorkFolder work(results, reported);
    try {
        return documentReadByExtension(source, extension, work);
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception&) {
        if (documentToolTimedOut(std::current_exception()))
            throw DocumentConversionError::tookTooLong(name);
        engineThrowIfNoRoom(reported);
        throw DocumentConversionError::unreadable(name);
    }
}

QUrl DocumentConversion::writeDocument(QTextDocument& document, const std::filesystem::path& source,
    const std::optional<QUrl>& outputDirectory, DocumentFormat format)
{
    const std::string name = source.filename().string();
    const std::string extension(rawValue(format));
    const EngineStagedOutput staged(engineFileUrl(source), { extension, std::nullopt, outputDirectory });
    engineEncodeFile(staged.path(), [&] { documentEncode(document, staged.path(), format); },
        [&] {
            return documentToolTimedOut(std::current_exception()) ? DocumentConversionError::tookTooLong(name)
                                                                  : DocumentConversionError::encodeFailed(name);
        });
    return staged.place();
}

}
