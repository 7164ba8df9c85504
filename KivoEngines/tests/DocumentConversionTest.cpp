#include "KivoEngines/Document/DocumentConversion.h"
#include "KivoEngines/Document/DocumentConversionError.h"
#include "KivoEngines/Document/DocumentFormat.h"
#include "KivoEngines/Document/DocumentOfficeRun.h"
#include "KivoEngines/Document/DocumentPageOutput.h"
#include "KivoEngines/Document/DocumentZipBudget.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "Platform/CancelledError.h"

#include "DocumentPeers.h"
#include "KivoEngines/tests/EngineScratchCheck.h"
#include "KivoEngines/tests/SleepingStandIn.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/PythonInterpreter.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kivo {
namespace {

using test::runPeer;
using test::TemporaryFolder;

// Converts on a worker thread, as jobs do.
std::vector<QUrl> documentConvert(DocumentFormat format, const OperationRequest& request, const ProgressFunction& progress = {})
{
    std::vector<QUrl> outputs;
    test::runOffMainThread([&] { outputs = DocumentConversion(format).run(request, progress); });
    return outputs;
}

std::filesystem::path documentOutput(const std::vector<QUrl>& outputs)
{
    return outputs.size() == 1 ? std::filesystem::path(outputs[0].toLocalFile().toStdString()) : std::filesystem::path();
}

const char* const documentSampleMarkdown = "# Quarterly Report\n\nSales rose **sharply** this *quarter*.\n\n- north\n- south\n";

TEST(DocumentFormatTest, RawValuesLabelsAndMessages)
{
    EXPECT_EQ(documentFormatFromRawValue("md"), DocumentFormat::md);
    EXPECT_EQ(documentFormatFromRawValue("MD"), std::nullopt);
    EXPECT_EQ(documentFormatFromRawValue("htm"), std::nullopt);
    std::string labels;
    for (DocumentFormat format : allDocumentFormats) {
        EXPECT_EQ(documentFormatFromRawValue(rawValue(format)), format);
        labels += label(format) + " ";
    }
    EXPECT_EQ(labels, "PDF DOCX MD TXT HTML RTF ODT PNG ");
    EXPECT_EQ(DocumentConversionError::unreadable("notes.md").message(), "Could not read document \"\u2068notes.md\u2069\".");
    EXPECT_EQ(DocumentConversionError::encodeFailed("a.docx").message(), "Could not encode document \"\u2068a.docx\u2069\".");
}

TEST(DocumentConversionTest, AcceptsDocumentsOtherThanItsOwnTarget)
{
    struct Case {
        DocumentFormat target;
        const char* name;
        FileKind kind;
        std::optional<std::int64_t> size;
        bool accepted;
    };
    const std::vector<Case> cases {
        { DocumentFormat::html, "page.html", FileKind::document, 10, false },
        { DocumentFormat::html, "page.htm", FileKind::document, 10, false },
        { DocumentFormat::html, "notes.md", FileKind::document, 10, true },
        { DocumentFormat::html, "letter.RTF", FileKind::document, 10, true },
        { DocumentFormat::md, "notes.md", FileKind::document, 10, false },
        { DocumentFormat::pdf, "notes.markdown", FileKind::document, 10, false },
        { DocumentFormat::pdf, "empty.docx", FileKind::document, 0, false },
        { DocumentFormat::pdf, "unknown.docx", FileKind::document, std::nullopt, true },
        { DocumentFormat::docx, "scan.pdf", FileKind::pdf, 10, false },
        { DocumentFormat::docx, "shot.png", FileKind::image, 10, false },
        { DocumentFormat::pdf, "old.doc", FileKind::document, 10, true },
    };
    for (const Case& c : cases) {
        const FileItem item(QUrl::fromLocalFile(QStringLiteral("/tmp/") + QString::fromUtf8(c.name)), c.kind, c.size);
        EXPECT_EQ(DocumentConversion(c.target).isAvailable(item), c.accepted) << c.name << " to " << rawValue(c.target);
    }
    EXPECT_EQ(DocumentConversion(DocumentFormat::docx).descriptor().id, "document.convert.docx");
    EXPECT_EQ(DocumentConversion(DocumentFormat::docx).descriptor().title, "DOCX");
    EXPECT_EQ(DocumentConversion(DocumentFormat::pdf).recipeSummary(), "Document to PDF");
}

TEST(DocumentConversionTest, WordDocumentsBecomeEveryTextFormatThatPandocReadsBack)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::pandocAvailable() && test::programIsAvailable("unzip"), "pandoc and unzip");
    TemporaryFolder folder;
    const auto report = folder / "Report.docx";
    ASSERT_TRUE(test::pandocWrite(documentSampleMarkdown, "markdown", report));

    const auto markdown = documentOutput(documentConvert(DocumentFormat::md, test::engineRequest({ report }, FileKind::document)));
    EXPECT_EQ(markdown, folder / "Report.md");
    // The list items come through HTML, whose line breaks may leave a space at an item's end.
    const QString written = QString::fromStdString(test::readWholeFile(markdown)).replace(QStringLiteral(" \n"), QStringLiteral("\n"));
    EXPECT_EQ(written.toStdString(), "# Quarterly Report\n\nSales rose **sharply** this *quarter*.\n\n- north\n\n- south\n");

    std::filesystem::create_directory(folder / "out");
    struct Case {
        DocumentFormat target;
        const char* pandocReader; // how pandoc reads our output back
        bool zip;
    };
    for (const Case& c : { Case { DocumentFormat::docx, "docx", true }, Case { DocumentFormat::odt, "odt", true },
             Case { DocumentFormat::rtf, "rtf", false }, Case { DocumentFormat::html, "html", false } }) {
        const auto converted = documentOutput(documentConvert(c.target, test::engineRequest({ markdown }, FileKind::document, folder / "out")));
        ASSERT_FALSE(converted.empty()) << rawValue(c.target);
        EXPECT_EQ(converted.filename().string(), "Report." + std::string(rawValue(c.target)));
        if (c.zip)
            EXPECT_EQ(runPeer("unzip", { "-tq", converted.string() }).exitCode, 0) << converted;
        const QString text = QString::fromStdString(test::pandocPlainText(converted, c.pandocReader)).simplified();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Quarterly Report"))) << rawValue(c.target) << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Sales rose sharply this quarter."))) << rawValue(c.target) << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("north"))) << rawValue(c.target);
    }
    // The bold survives the trip through our Word file.
    const auto docx = folder / "out" / "Report.docx";
    const std::string back = runPeer("pandoc", { "-f", "docx", "-t", "markdown", docx.string() }).output.toStdString();
    EXPECT_NE(back.find("**sharply**"), std::string::npos) << back;

    const auto text = documentOutput(documentConvert(DocumentFormat::txt, test::engineRequest({ report }, FileKind::document)));
    EXPECT_EQ(QString::fromStdString(test::readWholeFile(text)).simplified(), QStringLiteral("Quarterly Report Sales rose sharply this quarter. north south"));
}

TEST(DocumentConversionTest, PdfPagesAreA4WithTextInsideTheMargins)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::pdfPeersAvailable(), "pdfinfo and pdftotext");
    TemporaryFolder folder;
    // Enough lines for three pages of 698 points.
    std::string lines;
    for (int line = 1; line <= 100; ++line)
        lines += "Line " + std::to_string(line) + "\n";
    const auto source = folder.write("Long.txt", lines);
    const auto pdf = documentOutput(documentConvert(DocumentFormat::pdf, test::engineRequest({ source }, FileKind::document)));
    EXPECT_EQ(pdf, folder / "Long.pdf");
    EXPECT_EQ(test::pdfinfoPageCount(pdf), 3);
    const std::string info = runPeer("pdfinfo", { pdf.string() }).output.toStdString();
    EXPECT_NE(info.find("Page size:       595 x 842 pts (A4)"), std::string::npos) << info;
    // The first line starts 72 points from the left and top edges.
    const auto box = runPeer("pdftotext", { "-bbox", "-f", "1", "-l", "1", pdf.string(), "-" }).output;
    const qsizetype word = box.indexOf(">Line<");
    ASSERT_GE(word, 0);
    const QByteArray tag = box.left(word).mid(box.left(word).lastIndexOf("<word"));
    const auto attribute = [&](const char* name) {
        const qsizetype at = tag.indexOf(QByteArray(name) + "=\"") + qsizetype(std::strlen(name)) + 2;
        return tag.mid(at, tag.indexOf('"', at) - at).toDouble();
    };
    EXPECT_NEAR(attribute("xMin"), 72, 1.5) << tag.toStdString();
    EXPECT_NEAR(attribute("yMin"), 72, 4) << tag.toStdString();
    const QString all = QString::fromStdString(test::pdftotextOf(pdf)).simplified();
    EXPECT_TRUE(all.startsWith(QStringLiteral("Line 1 Line 2 "))) << all.toStdString();
    EXPECT_TRUE(all.endsWith(QStringLiteral("Line 100"))) << all.toStdString();

    EXPECT_EQ(documentOutput(documentConvert(DocumentFormat::pdf, test::engineRequest({ source }, FileKind::document))), folder / "Long 2.pdf");
}

TEST(DocumentConversionTest, PngIsTheFirstPageAt144DpiOnWhite)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::programIsAvailable("convert"), "ImageMagick");
    TemporaryFolder folder;
    const auto source = folder.write("Note.md", "# Heading\n\nBody text.\n");
    const auto png = documentOutput(documentConvert(DocumentFormat::png, test::engineRequest({ source }, FileKind::document)));
    EXPECT_EQ(png, folder / "Note.png");
    EXPECT_EQ(test::identify(png), "PNG 1190 1684");
    const auto density = runPeer("identify", { "-format", "%x %U", png.string() }).output.toStdString();
    EXPECT_NEAR(std::stod(density), 56.69, 0.01) << density; // 144 dpi in pixels per centimetre
    const QImage page = test::decodeWithImageMagick(png, QSize(1190, 1684));
    ASSERT_FALSE(page.isNull());
    // The margins stay white; the heading stands inside the top left corner of the text area.
    int inkInMargin = 0;
    int inkInHeading = 0;
    for (int y = 0; y < 1684; y += 2)
        for (int x = 0; x < 1190; x += 2) {
            const bool ink = qGray(page.pixel(x, y)) < 128;
            if (x < 140 || y < 140 || x > 1050)
                inkInMargin += ink;
            else if (y < 144 + 80 && x < 144 + 400)
                inkInHeading += ink;
        }
    EXPECT_EQ(inkInMargin, 0);
    EXPECT_GT(inkInHeading, 100);
}

TEST(DocumentConversionTest, UnreadableSourcesAreNamedAndEarlierOutputsStay)
{
    TemporaryFolder folder;
    const auto first = folder.write("first.txt", "fine\n");
    const auto bad = folder.write("notes.md", std::string("caf\xE9\n"));
    const auto third = folder.write("third.txt", "never reached\n");
    std::vector<double> progress;
    try {
        documentConvert(DocumentFormat::html, test::engineRequest({ first, bad, third }, FileKind::document), [&](double value) { progress.push_back(value); });
        ADD_FAILURE() << "invalid UTF-8 was read";
    } catch (const DocumentConversionError& error) {
        EXPECT_EQ(error, DocumentConversionError::unreadable("notes.md"));
    }
    EXPECT_TRUE(std::filesystem::exists(folder / "first.html"));
    EXPECT_FALSE(std::filesystem::exists(folder / "third.html"));
    EXPECT_EQ(progress, std::vector<double>({ 1.0 / 3 }));

    std::vector<double> none;
    EXPECT_TRUE(documentConvert(DocumentFormat::pdf, test::engineRequest({}, FileKind::document), [&](double value) { none.push_back(value); }).empty());
    EXPECT_TRUE(none.empty());
}

// Only LibreOffice reads the old Word format, and it is too large to be every
// machine's peer; no small program writes the format either (AbiWord's ".doc"
// is RTF inside), so the stand-in is the format's container signature: what
// the path under test sees of a real file before it hands it to LibreOffice.
std::string documentOldWordContainer()
{
    std::string container("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    container.resize(1536, '\0');
    return container;
}

TEST(DocumentConversionTest, OldWordFilesWithoutLibreOfficeAreUnreadableAndWriteNothing)
{
    TemporaryFolder folder;
    TemporaryFolder scratch;
    TemporaryFolder out;
    const std::string container = documentOldWordContainer();
    const auto old = folder.write("Old Minutes.doc", container);
    test::ScopedEnvironment environment;
    environment.set("TMPDIR", scratch.path().string());
    // Not found among the usual places, then named but not there.
    for (const std::string& office : { std::string(), (folder / "no-office" / "soffice").string() }) {
        SCOPED_TRACE(office);
        environment.set("KIVO_SOFFICE", office);
        for (const DocumentFormat target : { DocumentFormat::pdf, DocumentFormat::txt, DocumentFormat::docx }) {
            OperationRequest request = test::engineRequest({ old }, FileKind::document);
            request.outputDirectory = QUrl::fromLocalFile(QString::fromStdString(out.path().string()));
            try {
                documentConvert(target, request);
                ADD_FAILURE() << "an old Word file was converted without LibreOffice";
            } catch (const DocumentConversionError& error) {
                EXPECT_EQ(error, DocumentConversionError::unreadable("Old Minutes.doc"));
                EXPECT_STREQ(error.what(), "Could not read document \"\u2068Old Minutes.doc\u2069\".");
            }
        }
    }
    EXPECT_TRUE(test::nothingLeftIn(out.path()));
    EXPECT_TRUE(test::nothingLeftIn(scratch.path()));
    EXPECT_EQ(test::readWholeFile(old), container) << "the source is left as it was";
}

// A LibreOffice that runs past its time limit (a busy machine, a document it
// chokes on) is stopped, and the user is told the conversion of their file
// took too long, not that the file could not be read.
TEST(DocumentConversionTest, AnOldWordFileLibreOfficeTakesTooLongOverIsSaidToTakeTooLong)
{
    TemporaryFolder folder;
    TemporaryFolder out;
    TemporaryFolder home;
    const auto old = folder.write("Протокол 1997.doc", documentOldWordContainer());
    const auto office = test::writeSleepingStandIn(folder / "soffice");
    test::ScopedEnvironment environment;
    environment.set("HOME", home.path().string());
    environment.set("XDG_STATE_HOME", (home / "state").string());
    environment.set("KIVO_SOFFICE", office.string());
    environment.set("KIVO_SOFFICE_SECONDS", "1");
    OperationRequest request = test::engineRequest({ old }, FileKind::document);
    request.outputDirectory = QUrl::fromLocalFile(QString::fromStdString(out.path().string()));
    const auto started = std::chrono::steady_clock::now();
    try {
        documentConvert(DocumentFormat::txt, request);
        ADD_FAILURE() << "converted by a LibreOffice that never ends";
    } catch (const DocumentConversionError& error) {
        EXPECT_EQ(error, DocumentConversionError::tookTooLong("Протокол 1997.doc"));
        EXPECT_STREQ(error.what(), "Converting document \"\u2068Протокол 1997.doc\u2069\" took too long.");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "stopped at its limit";
    EXPECT_TRUE(test::sleepingStandInStopped(office)) << "LibreOffice is stopped";
    EXPECT_TRUE(test::nothingLeftIn(out.path()));
    EXPECT_TRUE(test::nothingLeftIn(documentOfficeWorkArea())) << "its work folder goes with it";
}

TEST(DocumentConversionTest, ZipBombsAreRefusedBeforeAnyConverterRuns)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::programIsAvailable("python3"), "python3");
    TemporaryFolder folder;
    const auto bomb = folder / "Bomb.docx";
    // 12 MB of one repeated paragraph, packed hundreds of times smaller.
    const auto made = runPeer(test::pythonInterpreter().toStdString(), { "-c",
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('[Content_Types].xml', '<Types/>')\n"
        "    with z.open('word/document.xml', 'w', force_zip64=False) as f:\n"
        "        f.write(b'<w:document><w:body>')\n"
        "        chunk = b'<w:p><w:r><w:t>x</w:t></w:r></w:p>' * 30000\n"
        "        for _ in range(12): f.write(chunk)\n"
        "        f.write(b'</w:body></w:document>')\n",
        bomb.string() });
    ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
    ASSERT_LT(std::filesystem::file_size(bomb), 2u << 20);
    // pandoc itself would unpack it; the budget refuses it first.
    try {
        documentConvert(DocumentFormat::txt, test::engineRequest({ bomb }, FileKind::document));
        ADD_FAILURE() << "the bomb was converted";
    } catch (const DocumentConversionError& error) {
        EXPECT_EQ(error, DocumentConversionError::unreadable("Bomb.docx"));
    }
    const auto bytes = test::readWholeFile(bomb);
    EXPECT_FALSE(documentZipWithinBudget({ bytes.begin(), bytes.end() }, 256u << 20, 100));
    EXPECT_FALSE(documentZipWithinBudget({ bytes.begin(), bytes.end() }, 4u << 20, 100000)) << "over the total";
    if (test::pandocAvailable()) {
        const auto word = folder / "Word.docx";
        ASSERT_TRUE(test::pandocWrite("Some words.\n", "markdown", word));
        const auto wordBytes = test::readWholeFile(word);
        EXPECT_TRUE(documentZipWithinBudget({ wordBytes.begin(), wordBytes.end() }, 256u << 20, 100));
    }
}

TEST(DocumentConversionTest, CancellingDuringPageOutputLeavesNoFile)
{
    TemporaryFolder folder;
    const auto source = folder.write("Draft.txt", "words\n");
    CancellationToken token;
    token.cancel();
    test::runOffMainThread([&] {
        const auto document = DocumentConversion::readDocument(source);
        CurrentTask::Binding binding(token);
        EXPECT_THROW(DocumentConversion::writeDocument(*document, source, std::nullopt, DocumentFormat::pdf), CancelledError);
    });
    EXPECT_FALSE(std::filesystem::exists(folder / "Draft.pdf"));
    QTextDocument document;
    EXPECT_THROW(renderPages(document, folder / "main.pdf", DocumentFormat::pdf), std::logic_error) << "never on the main thread";
}

}
}

namespace kivo {
namespace {

TEST(DocumentConversionTest, EverySourceFormatIsReadToItsText)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::pandocAvailable(), "pandoc");
    test::TemporaryFolder folder;
    const std::string sample = "Alpha **beta** gamma.\n\nSecond paragraph.\n";
    std::filesystem::create_directory(folder / "Package.rtfd");
    struct Case {
        std::filesystem::path file;
        const char* pandocWriter; // none: written by hand
    };
    // pandocWriter says only that pandoc makes the file; it picks the format by the extension.
    const std::vector<Case> cases {
        { folder / "Word.docx", "docx" }, { folder / "Open.odt", "odt" }, { folder / "Rich.rtf", "rtf" },
        { folder / "Page.html", "html" }, { folder / "Page2.htm", "html" }, { folder / "Package.rtfd" / "TXT.rtf", "rtf" },
        { folder / "Notes.md", nullptr }, { folder / "Plain.txt", nullptr },
    };
    for (const Case& c : cases) {
        if (c.pandocWriter)
            ASSERT_TRUE(test::pandocWrite(sample, "markdown", c.file)) << c.file;
        else
            std::ofstream(c.file) << (c.file.extension() == ".md" ? sample : "Alpha beta gamma.\n\nSecond paragraph.\n");
    }
    for (const Case& c : cases) {
        const std::filesystem::path source = c.file.parent_path().extension() == ".rtfd" ? c.file.parent_path() : c.file;
        const auto document = DocumentConversion::readDocument(source);
        EXPECT_EQ(document->toPlainText().simplified(), QStringLiteral("Alpha beta gamma. Second paragraph.")) << source;
    }
}

}
}

namespace kivo {
namespace {

TEST(DocumentConversionTest, AnEmptyDocumentIsOneBlankPage)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::pdfPeersAvailable() && test::programIsAvailable("convert"), "pdfinfo and ImageMagick");
    test::TemporaryFolder folder;
    const auto source = folder.write("Empty.txt", "");
    std::filesystem::path pdf;
    std::filesystem::path png;
    test::runOffMainThread([&] {
        auto document = DocumentConversion::readDocument(source);
        pdf = DocumentConversion::writeDocument(*document, source, std::nullopt, DocumentFormat::pdf).toLocalFile().toStdString();
        png = DocumentConversion::writeDocument(*document, source, std::nullopt, DocumentFormat::png).toLocalFile().toStdString();
    });
    EXPECT_EQ(test::pdfinfoPageCount(pdf), 1);
    EXPECT_EQ(QString::fromStdString(test::pdftotextOf(pdf)).simplified(), QString());
    // Every pixel white: the mean and the darkest value of the grey image are both full.
    const auto stats = test::runPeer("convert", { png.string(), "-colorspace", "Gray", "-format", "%[fx:minima.r] %[fx:mean.r]", "info:" });
    EXPECT_EQ(stats.output.toStdString(), "1 1");
}

}
}

namespace kivo {
namespace {

// The picture's pixels (64 x 48: the left half blue, the right half red) as
// drawn on the PDF's first page at 72 dpi by pdftoppm: how many are red.
int documentRedPixelsOnFirstPage(const std::filesystem::path& pdf, const std::filesystem::path& folder)
{
    const std::filesystem::path prefix = folder / "page";
    runPeer("pdftoppm", { "-r", "72", "-f", "1", "-l", "1", "-singlefile", "-png", pdf.string(), prefix.string() });
    const QImage page(QString::fromStdString(prefix.string() + ".png"));
    int red = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor pixel = page.pixelColor(x, y);
            red += pixel.red() > 200 && pixel.green() < 60 && pixel.blue() < 60;
        }
    return red;
}

TEST(DocumentConversionTest, WordAndOpenDocumentPicturesReachThePdf)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::pandocAvailable() && test::programIsAvailable("pdfimages") && test::programIsAvailable("pdftoppm"),
        "pandoc, pdfimages and pdftoppm");
    test::TemporaryFolder folder;
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 32; ++x)
            picture.setPixel(x, y, qRgb(0, 0, 255));
    ASSERT_TRUE(picture.save(QString::fromStdString((folder / "bild-ü.png").string())));
    const auto markdown = folder.write("source.md", "Vor dem Bild.\n\n![Bild](bild-ü.png){width=64px height=48px}\n\nNach dem Bild.\n");
    for (const char* extension : { "docx", "odt" }) {
        const std::filesystem::path source = folder / (std::string("Bericht-ü.") + extension);
        const auto made = runPeer("pandoc", { "--resource-path=" + folder.path().string(), "-o", source.string(), markdown.string() });
        ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
        const auto pdf = documentOutput(documentConvert(DocumentFormat::pdf, test::engineRequest({ source }, FileKind::document)));
        ASSERT_TRUE(std::filesystem::exists(pdf)) << extension;
        // pdfimages lists: page num type width height color comp bpc enc ...
        const QList<QByteArray> rows = runPeer("pdfimages", { "-list", pdf.string() }).output.split('\n');
        ASSERT_GE(rows.size(), 3) << extension << ": the PDF holds no picture";
        const QList<QByteArray> columns = rows[2].simplified().split(' ');
        ASSERT_GE(columns.size(), 5) << rows[2].toStdString();
        EXPECT_EQ(columns[3].toInt(), 64) << extension << ": " << rows[2].toStdString();
        EXPECT_EQ(columns[4].toInt(), 48) << extension << ": " << rows[2].toStdString();
        EXPECT_GT(documentRedPixelsOnFirstPage(pdf, folder.path()), 300) << extension << ": the picture's red half is drawn";
        const QString text = QString::fromStdString(test::pdftotextOf(pdf)).simplified();
        EXPECT_TRUE(text.contains(QStringLiteral("Vor dem Bild.")) && text.contains(QStringLiteral("Nach dem Bild."))) << text.toStdString();
        std::filesystem::remove(pdf);
    }
}

}
}
