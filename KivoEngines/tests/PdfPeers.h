#pragma once

// PDF fixtures for the PDF engines' tests, and the programs that read back
// what the engines wrote (pdfinfo, pdftotext, qpdf).

#include "ImagePeers.h"
#include "KivoCore/Jobs/JobResult.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PrivateMounts.h"
#include "testsupport/ScopedEnvironment.h"

#include <QtCore/QMarginsF>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kivo::test {

// A request of the files, of one kind, with an output folder when given.
// Inside a private mount namespace (runInPrivateMountNamespace): three small
// disks under `folder`, "tmp" (the temporary folder while this lives), "roomy"
// and "full", for what the engines do on a small /tmp and a full output disk.
struct PdfSmallDisks {
    PdfSmallDisks(const std::filesystem::path& folder, std::size_t tmpBytes, std::size_t roomyBytes, std::size_t fullBytes)
    {
        const std::pair<const char*, std::size_t> disks[] = { { "tmp", tmpBytes }, { "roomy", roomyBytes }, { "full", fullBytes } };
        for (const auto& [name, bytes] : disks) {
            std::filesystem::create_directories(folder / name);
            mountPrivateTmpfs(folder / name, bytes, false);
        }
        environment.set("TMPDIR", (folder / "tmp").string());
    }
    ScopedEnvironment environment;
};

inline OperationRequest engineRequest(const std::vector<std::filesystem::path>& files, FileKind kind = FileKind::pdf,
    std::optional<std::filesystem::path> output = std::nullopt)
{
    OperationRequest request;
    for (const auto& file : files)
        request.items.emplace_back(QUrl::fromLocalFile(q(file)), kind, std::nullopt);
    if (output)
        request.outputDirectory = QUrl::fromLocalFile(q(*output));
    return request;
}

inline bool pdfPeersAvailable()
{
    return programIsAvailable(QStringLiteral("qpdf")) && programIsAvailable(QStringLiteral("pdfinfo"))
        && programIsAvailable(QStringLiteral("pdftotext"));
}

// One page of a hand-written PDF: boxes as "llx lly urx ury", content as page operators.
struct HandPdfPage {
    std::string mediaBox = "0 0 612 792";
    std::string cropBox; // none when empty
    int rotate = 0;
    std::string content; // e.g. "1 0 0 rg 0 692 100 100 re f"
    std::string extra;   // more entries of the page dictionary
};

// Writes a PDF whose objects are given literally, with a correct cross-reference
// table: object 1 is the catalogue. Used for structures no writer makes on
// purpose (a page tree that loops, boxes and rotation set exactly).
inline void writePdfObjects(const std::filesystem::path& file, const std::vector<std::string>& objects, const std::string& header = "%PDF-1.4\n")
{
    std::string pdf = header;
    std::vector<std::size_t> offsets;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(file, std::ios::binary) << pdf;
}

// A PDF of the pages, each with its own content stream and Helvetica as /F1.
// `catalogExtra` goes into the catalogue (an /Outlines entry, say);
// `moreObjects` are numbered after the pages' objects.
inline void writeHandPdf(const std::filesystem::path& file, const std::vector<HandPdfPage>& pages,
    const std::string& catalogExtra = {}, const std::vector<std::string>& moreObjects = {})
{
    // 1 catalogue, 2 page tree, 3 font, then per page: page, contents.
    std::vector<std::string> objects(3);
    std::string kids;
    for (std::size_t index = 0; index < pages.size(); ++index)
        kids += std::to_string(4 + 2 * index) + " 0 R ";
    objects[0] = "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (std::size_t index = 0; index < pages.size(); ++index) {
        const HandPdfPage& page = pages[index];
        std::string dictionary = "<< /Type /Page /Parent 2 0 R /MediaBox [" + page.mediaBox + "]";
        if (!page.cropBox.empty())
            dictionary += " /CropBox [" + page.cropBox + "]";
        if (page.rotate != 0)
            dictionary += " /Rotate " + std::to_string(page.rotate);
        dictionary += " /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(5 + 2 * index) + " 0 R " + page.extra + " >>";
        objects.push_back(dictionary);
        objects.push_back("<< /Length " + std::to_string(page.content.size()) + " >>\nstream\n" + page.content + "\nendstream");
    }
    for (const std::string& object : moreObjects)
        objects.push_back(object);
    writePdfObjects(file, objects);
}

// A page's content that writes one line of text at (x, y) in Helvetica.
inline std::string handPdfText(const std::string& text, int x = 72, int y = 700, int size = 12)
{
    return "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text + ") Tj ET";
}

// A PDF made by Qt's PDF writer: one A4 page per text.
inline void writeQtTextPdf(const std::filesystem::path& file, const std::vector<QString>& pages)
{
    QPdfWriter writer(q(file));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
    for (std::size_t index = 0; index < pages.size(); ++index) {
        if (index > 0)
            writer.newPage();
        painter.drawText(QPointF(72, 100), pages[index]);
    }
}

// Runs a peer to its end; the result's exit code is -1 when it did not start.
inline ToolResult runPeer(const std::string& program, const std::vector<std::string>& arguments)
{
    QStringList list;
    for (const std::string& argument : arguments)
        list << QString::fromStdString(argument);
    return runTool(QString::fromStdString(program), list);
}

// The page count pdfinfo reports, or -1.
inline int pdfinfoPageCount(const std::filesystem::path& file)
{
    const ToolResult result = runTool(QStringLiteral("pdfinfo"), { q(file) });
    for (const QByteArray& line : result.output.split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// pdftotext's text of the whole file, layout kept as reading order.
inline std::string pdftotextOf(const std::filesystem::path& file)
{
    return runTool(QStringLiteral("pdftotext"), { q(file), QStringLiteral("-") }).output.toStdString();
}

// The one output file of a run.
inline std::filesystem::path engineTextOutput(const std::vector<QUrl>& outputs)
{
    return outputs.size() == 1 ? std::filesystem::path(outputs[0].toLocalFile().toStdString()) : std::filesystem::path();
}

inline std::string readWholeFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}
