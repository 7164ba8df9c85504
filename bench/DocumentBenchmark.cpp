// PDF and document benchmark: a 100-page PDF to PNG pages by our engine (300
// dpi, its fixed resolution) against pdftoppm at the same resolution, once, the same PDF's
// text against pdftotext, a PDF with a large photo compressed by our engine
// against the gs command it runs, and a 50-page Markdown document laid out as
// PDF pages. Median wall time of three runs.
//
//   DocumentBenchmark <output folder> [layout | png [pages]]
//
// With "layout" only the document layout runs. With "png" only the page images
// run (100 pages unless given), each side's wall and processor time (ours in
// this process, pdftoppm's as a child), then where our time goes on the first
// ten pages: poppler's drawing, the copy to opaque pixels, the PNG encoding
// and the file write.

#include "KivoEngines/Document/DocumentConversion.h"
#include "KivoEngines/Document/DocumentFormat.h"
#include "KivoEngines/PDF/PDFCompress.h"
#include "KivoEngines/PDF/PDFDocumentLoading.h"
#include "KivoEngines/PDF/PDFToText.h"
#include "KivoEngines/PDF/PDFToImages.h"
#include "KivoEngines/PDF/PdfPageRenderer.h"
#include "KivoEngines/Image/PngCodec.h"
#include "KivoEngines/tests/PdfPeers.h"

#include <poppler-qt6.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <thread>

#include <sys/resource.h>
#include <time.h>

namespace {

namespace fs = std::filesystem;
constexpr int documentBenchRuns = 3;

double documentBenchMedian(const std::function<void()>& work, int runs = documentBenchRuns)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The tool runs to its end, however long it takes: the tests' peer runner
// stops a program after two minutes, which once cut pdftoppm's 100 pages short
// on a loaded machine and made it look faster than it was.
double documentBenchTool(const std::string& program, const std::vector<std::string>& arguments, int runs = documentBenchRuns)
{
    return documentBenchMedian([&] {
        QStringList list;
        for (const std::string& argument : arguments)
            list << QString::fromStdString(argument);
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QString::fromStdString(program), list);
        const bool ran = process.waitForStarted(-1) && process.waitForFinished(-1);
        if (!ran || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            std::cerr << program << " failed\n";
    }, runs);
}

void documentBenchRow(const std::string& operation, double ours, const std::string& tool, double theirs)
{
    std::printf("| %s | %.0f ms | %s | %.0f ms | %.2f |\n", operation.c_str(), ours, tool.c_str(), theirs, ours / theirs);
}

// Processor time in milliseconds: this thread's, this process's (every
// thread, Qt's pooled image conversions included), or all waited-for children's.
double documentBenchCpu(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double documentBenchThreadCpu() { return documentBenchCpu(CLOCK_THREAD_CPUTIME_ID); }

double documentBenchChildrenCpu()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// A PDF of `count` US Letter pages of 40 text lines each.
fs::path documentBenchTextPdf(const fs::path& folder, int count)
{
    std::vector<kivo::test::HandPdfPage> pages;
    for (int page = 1; page <= count; ++page) {
        std::string content;
        for (int line = 0; line < 40; ++line)
            content += kivo::test::handPdfText("Page " + std::to_string(page) + " line " + std::to_string(line)
                    + " of the benchmark document, with enough words to fill a line.", 72, 740 - line * 16, 11) + " ";
        pages.push_back({ "0 0 612 792", "", 0, content });
    }
    const fs::path pdf = folder / (count == 100 ? "Hundred.pdf" : "Pages" + std::to_string(count) + ".pdf");
    kivo::test::writeHandPdf(pdf, pages);
    return pdf;
}

// The whole conversion against pdftoppm, wall and processor time, then our phases.
void documentBenchPageImages(const fs::path& folder, const fs::path& pdf, int pages)
{
    fs::remove_all(folder / "pages-ours");
    fs::remove_all(folder / "pages-tool");
    fs::create_directories(folder / "pages-ours");
    fs::create_directories(folder / "pages-tool");
    double oursCpu = documentBenchCpu(CLOCK_PROCESS_CPUTIME_ID);
    const double ours = documentBenchMedian([&] {
        kivo::OperationRequest request;
        request.items.emplace_back(QUrl::fromLocalFile(kivo::test::q(pdf)), kivo::FileKind::pdf, std::nullopt);
        request.outputDirectory = QUrl::fromLocalFile(kivo::test::q(folder / "pages-ours"));
        kivo::PDFToImages(kivo::PDFToImages::Format::png).run(request, {});
    }, 1);
    oursCpu = documentBenchCpu(CLOCK_PROCESS_CPUTIME_ID) - oursCpu;
    double toolCpu = documentBenchChildrenCpu();
    const double tool = documentBenchTool("pdftoppm", { "-r", "300", "-png", pdf.string(), (folder / "pages-tool" / "page").string() }, 1);
    toolCpu = documentBenchChildrenCpu() - toolCpu;
    const std::string label = std::to_string(pages) + "-page PDF to PNG, 300 dpi";
    documentBenchRow(label + " (wall)", ours, "`pdftoppm -r 300 -png`", tool);
    documentBenchRow(label + " (processor)", oursCpu, "`pdftoppm -r 300 -png`", toolCpu);

    const kivo::LoadedPDF loaded = kivo::loadPDFDocument(pdf);
    double draw = 0, copy = 0, encode = 0, write = 0;
    const int sampled = std::min(10, loaded.pageCount());
    for (int index = 0; index < sampled; ++index) {
        const std::unique_ptr<Poppler::Page> page = loaded.document->page(index);
        const QSizeF size = kivo::PdfPageRenderer::displayedSize(*page).value();
        const auto scale = kivo::PDFToImages::pageScale(size.width(), size.height(), "bench", index + 1);
        double t = documentBenchThreadCpu();
        const QImage drawn = page->renderToImage(scale.scale * 72, scale.scale * 72, 0, 0, scale.pixels.width(), scale.pixels.height());
        draw += documentBenchThreadCpu() - t;
        t = documentBenchThreadCpu();
        const QImage opaque = kivo::PdfPageRenderer::render(*page, scale.scale * 72, scale.pixels);
        copy += documentBenchThreadCpu() - t;
        t = documentBenchThreadCpu();
        const std::string bytes = kivo::PngCodec::encode(opaque, "bench");
        encode += documentBenchThreadCpu() - t;
        t = documentBenchThreadCpu();
        std::ofstream(folder / "phase.png", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        write += documentBenchThreadCpu() - t;
    }
    // The renderer draws and copies: its time less a bare drawing is the copy.
    copy -= draw;
    std::printf("\nProcessor time per page, first %d pages: drawing %.0f ms, copy to opaque pixels %.0f ms, PNG encoding %.0f ms, "
                "file write %.0f ms\n",
        sampled, draw / sampled, copy / sampled, encode / sampled, write / sampled);
}

}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: DocumentBenchmark <output folder>\n";
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const fs::path folder = fs::absolute(argv[1]);
    fs::create_directories(folder);

    std::printf("| operation | ours | tool | tool time | ratio |\n|---|---|---|---|---|\n");
    if (argc > 2 && std::string(argv[2]) == "png") {
        const int count = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 1000) : 100;
        documentBenchPageImages(folder, documentBenchTextPdf(folder, count), count);
        return 0;
    }
    const fs::path pdf = documentBenchTextPdf(folder, 100);
    const bool layoutOnly = argc > 2 && std::string(argv[2]) == "layout";
    if (!layoutOnly) {

    documentBenchPageImages(folder, pdf, 100);
    std::printf("\n");

    const double text = documentBenchMedian([&] { std::ofstream(folder / "ours.txt") << kivo::PDFToText::documentText(pdf); });
    documentBenchRow("100-page PDF to text", text, "`pdftotext`", documentBenchTool("pdftotext", { pdf.string(), (folder / "tool.txt").string() }));

    // A page with a 2400-pixel photo shown four inches wide.
    const fs::path photo = folder / "Photo.pdf";
    {
        QImage noise(2400, 2400, QImage::Format_RGB32);
        QRandomGenerator random(11);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, qRgb((x / 60) * 6 + int(random.bounded(20)), (y / 60) * 6, 100 + int(random.bounded(40))));
        QPdfWriter writer(kivo::test::q(photo));
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.drawImage(QRectF(36, 36, 288, 288), noise);
    }
    const double compress = documentBenchMedian([&] {
        kivo::OperationRequest request;
        request.items.emplace_back(QUrl::fromLocalFile(kivo::test::q(photo)), kivo::FileKind::pdf, std::nullopt);
        request.outputDirectory = QUrl::fromLocalFile(kivo::test::q(folder / "compressed"));
        fs::create_directories(folder / "compressed");
        kivo::PDFCompress().runResult(request, {});
    });
    documentBenchRow("PDF with a 2400-pixel photo, compress", compress, "`gs` with the same settings",
        documentBenchTool("gs", { "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-dDownsampleColorImages=true",
                                    "-dColorImageResolution=144", "-dColorImageDownsampleThreshold=1.0", "-dAutoFilterColorImages=false",
                                    "-dColorImageFilter=/DCTEncode", "-sOutputFile=" + (folder / "gs.pdf").string(), photo.string() }));

    }

    // 50 pages of Markdown paragraphs laid out as PDF pages, off the main thread as jobs run it.
    std::string markdown;
    for (int paragraph = 0; paragraph < 1150; ++paragraph)
        markdown += (paragraph % 25 == 0 ? "# Section " + std::to_string(paragraph / 25) + "\n\n" : std::string())
            + "Paragraph " + std::to_string(paragraph) + " has **some bold**, some *italic* and plain words that wrap over a few lines of the page.\n\n";
    const fs::path source = folder / "Fifty.md";
    std::ofstream(source) << markdown;
    const double layout = documentBenchMedian([&] {
        std::thread worker([&] {
            kivo::OperationRequest request;
            request.items.emplace_back(QUrl::fromLocalFile(kivo::test::q(source)), kivo::FileKind::document, std::nullopt);
            request.outputDirectory = QUrl::fromLocalFile(kivo::test::q(folder / "pages"));
            fs::create_directories(folder / "pages");
            kivo::DocumentConversion(kivo::DocumentFormat::pdf).run(request, {});
        });
        worker.join();
    });
    std::printf("| Markdown to PDF, %d pages | %.0f ms | (no LibreOffice here) | | |\n",
        kivo::test::pdfinfoPageCount(folder / "pages" / "Fifty.pdf"), layout);
    return 0;
}
