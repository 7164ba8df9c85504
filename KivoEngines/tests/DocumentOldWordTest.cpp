// Old Word files through LibreOffice itself: the fixture is a Word 97 file
// that LibreOffice writes from a small HTML page inside the test, and our
// conversion reads it back through LibreOffice to PDF, TXT and DOCX, three
// conversions at once, each checked by another tool (pdftotext, pandoc).

#include "KivoEngines/Document/DocumentConversion.h"
#include "KivoEngines/Document/DocumentConversionError.h"
#include "KivoEngines/Document/DocumentOfficeRun.h"

#include "DocumentPeers.h"
#include "KivoEngines/tests/EngineScratchCheck.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QUrl>
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <sstream>

namespace kivo {
namespace {

using test::TemporaryFolder;

std::string oldWordLower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// What a text says once its runs of white space are one space each.
std::string oldWordFlattened(const std::string& text)
{
    std::string flat;
    for (char c : text) {
        const bool space = std::isspace(static_cast<unsigned char>(c));
        if (!space)
            flat += c;
        else if (!flat.empty() && flat.back() != ' ')
            flat += ' ';
    }
    return flat;
}

}

TEST(DocumentOldWordTest, WordFilesConvertThroughLibreOfficeAtOnceEachInAProfileOfItsOwn)
{
    const std::filesystem::path office = DocumentConversion::officePath();
    SKIP_OR_FAIL_WITHOUT_PEER(!office.empty(), "LibreOffice (soffice, Debian package libreoffice-writer-nogui)");
    SKIP_OR_FAIL_WITHOUT_PEER(test::pdfPeersAvailable() && test::pandocAvailable(), "pdftotext and pandoc");
    TemporaryFolder folder;
    TemporaryFolder out;
    TemporaryFolder home;
    // LibreOffice's work goes in the app's private state, here under a path
    // with a space in it; the temporary folder is left alone, and so is the
    // results' folder.
    const std::filesystem::path scratch = folder / "scratch space";
    const std::filesystem::path results = out / "converted files";
    std::filesystem::create_directories(scratch);
    std::filesystem::create_directories(results);

    // The fixture, written by LibreOffice with a profile of the test's own.
    const auto page = folder.write("Harbour Minutes.html",
        "<html><body><h1>Harbour Minutes</h1><p>The tide table was approved unanimously.</p></body></html>");
    test::ScopedEnvironment environment;
    environment.set("HOME", home.path().string());
    environment.set("XDG_STATE_HOME", (home / "state space").string());
    const std::filesystem::path workArea = documentOfficeWorkArea();
    const std::string fixtureProfile = QUrl::fromLocalFile(QString::fromStdString((folder / "fixture profile").string())).toString(QUrl::FullyEncoded).toStdString();
    const auto made = test::runPeer(office.string(), { "-env:UserInstallation=" + fixtureProfile, "--headless", "--norestore",
        "--convert-to", "doc:MS Word 97", "--outdir", folder.path().string(), page.string() });
    ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
    const auto word = folder / "Harbour Minutes.doc";
    const std::string bytes = test::readWholeFile(word);
    ASSERT_EQ(bytes.substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) << "a compound file, as Word 97 files are";
    // An HTML page named .doc, asking for a remote picture: LibreOffice would open it.
    const auto disguised = folder.write("Disguised.doc", "<html><body><img src=\"http://127.0.0.1:9/x.png\">Hello</body></html>");

    // LibreOffice behind a gate that lets the runs go only once three have
    // started, so that the three conversions certainly run at once.
    const auto log = folder / "office.log";
    const auto temporaryLog = folder / "office-tmpdir.log";
    const auto gate = folder.write("soffice-gate",
        "#!/bin/sh\n"
        "printf 'start %s\\n' \"$1\" >> '" + log.string() + "'\n"
        "printf '%s\\n' \"$TMPDIR\" >> '" + temporaryLog.string() + "'\n"
        "tries=0\n"
        "while [ \"$(grep -c '^start' '" + log.string() + "')\" -lt 3 ]; do\n"
        "  tries=$((tries + 1)); [ $tries -gt 1200 ] && exit 3\n"
        "  sleep 0.05\n"
        "done\n"
        "'" + office.string() + "' \"$@\"\n"
        "status=$?\n"
        "echo end >> '" + log.string() + "'\n"
        "exit $status\n");
    std::filesystem::permissions(gate, std::filesystem::perms::owner_all);
    environment.set("KIVO_SOFFICE", gate.string());
    environment.set("TMPDIR", scratch.string());

    const DocumentFormat targets[] = { DocumentFormat::pdf, DocumentFormat::txt, DocumentFormat::docx };
    std::vector<std::filesystem::path> outputs(3);
    std::vector<std::string> failures(3);
    {
        std::vector<std::thread> workers;
        for (std::size_t index = 0; index < 3; ++index) {
            workers.emplace_back([&, index] {
                try {
                    OperationRequest request = test::engineRequest({ word }, FileKind::document);
                    request.outputDirectory = QUrl::fromLocalFile(QString::fromStdString(results.string()));
                    const std::vector<QUrl> urls = DocumentConversion(targets[index]).run(request, {});
                    outputs[index] = urls.size() == 1 ? std::filesystem::path(urls[0].toLocalFile().toStdString()) : std::filesystem::path();
                } catch (const std::exception& error) {
                    failures[index] = error.what();
                }
            });
        }
        for (std::thread& worker : workers)
            worker.join();
    }
    for (std::size_t index = 0; index < 3; ++index)
        ASSERT_EQ(failures[index], "") << rawValue(targets[index]);

    // Three starts before any end, each with a profile of its own inside the
    // private state (an encoded file URL).
    std::istringstream lines(test::readWholeFile(log));
    std::vector<std::string> events;
    std::set<std::string> profiles;
    for (std::string line; std::getline(lines, line);) {
        events.push_back(line.substr(0, line.find(' ')));
        if (line.rfind("start ", 0) == 0)
            profiles.insert(line.substr(6));
    }
    EXPECT_EQ(events, std::vector<std::string>({ "start", "start", "start", "end", "end", "end" }));
    EXPECT_EQ(profiles.size(), 3u);
    const std::string workAreaUrl = QUrl::fromLocalFile(QString::fromStdString(workArea.string())).toString(QUrl::FullyEncoded).toStdString();
    ASSERT_NE(workAreaUrl.find("state%20space"), std::string::npos);
    for (const std::string& profile : profiles)
        EXPECT_EQ(profile.rfind("-env:UserInstallation=" + workAreaUrl + "/.kivo-work-", 0), 0u) << profile;
    // LibreOffice's own temporary files (lu*.tmp) go in the private state too.
    std::istringstream temporaryFolders(test::readWholeFile(temporaryLog));
    int temporaryCount = 0;
    for (std::string line; std::getline(temporaryFolders, line); ++temporaryCount)
        EXPECT_EQ(line.rfind((workArea / ".kivo-work-").string(), 0), 0u) << line;
    EXPECT_EQ(temporaryCount, 3);

    const std::string sentence = "the tide table was approved unanimously.";
    EXPECT_EQ(outputs[0], results / "Harbour Minutes.pdf");
    const std::string pdfText = oldWordLower(oldWordFlattened(test::pdftotextOf(outputs[0])));
    EXPECT_NE(pdfText.find("harbour minutes"), std::string::npos) << pdfText;
    EXPECT_NE(pdfText.find(sentence), std::string::npos) << pdfText;
    EXPECT_EQ(outputs[1], results / "Harbour Minutes.txt");
    const std::string plain = oldWordLower(oldWordFlattened(test::readWholeFile(outputs[1])));
    EXPECT_NE(plain.find("harbour minutes " + sentence), std::string::npos) << plain;
    EXPECT_EQ(outputs[2], results / "Harbour Minutes.docx");
    const std::string docxText = oldWordLower(oldWordFlattened(test::pandocPlainText(outputs[2], "docx")));
    EXPECT_NE(docxText.find("harbour minutes " + sentence), std::string::npos) << docxText;

    // An RTF named .doc (as several editors save it) is read as RTF; the
    // disguised page is refused. Neither reaches LibreOffice.
    const std::string logBefore = test::readWholeFile(log);
    const auto rtf = folder / "Wordpad.rtf";
    ASSERT_TRUE(test::pandocWrite("# Ferry Notes\n\nThe late boat runs on Sundays.\n", "markdown", rtf));
    std::filesystem::copy_file(rtf, folder / "Wordpad.doc");
    OperationRequest request = test::engineRequest({ folder / "Wordpad.doc" }, FileKind::document);
    request.outputDirectory = QUrl::fromLocalFile(QString::fromStdString(results.string()));
    std::vector<QUrl> fromRtf;
    test::runOffMainThread([&] { fromRtf = DocumentConversion(DocumentFormat::txt).run(request, {}); });
    ASSERT_EQ(fromRtf.size(), 1u);
    EXPECT_EQ(oldWordFlattened(test::readWholeFile(fromRtf[0].toLocalFile().toStdString())), "Ferry Notes The late boat runs on Sundays. ");
    request.items = test::engineRequest({ disguised }, FileKind::document).items;
    try {
        test::runOffMainThread([&] { DocumentConversion(DocumentFormat::txt).run(request, {}); });
        ADD_FAILURE() << "an HTML page named .doc was converted";
    } catch (const DocumentConversionError& error) {
        EXPECT_EQ(error, DocumentConversionError::unreadable("Disguised.doc"));
    }
    EXPECT_EQ(test::readWholeFile(log), logBefore) << "LibreOffice was not started again";
    EXPECT_TRUE(test::nothingLeftIn(scratch)) << "nothing in the temporary folder";
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(results))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string> { "Harbour Minutes.pdf", "Harbour Minutes.txt", "Harbour Minutes.docx", "Wordpad.txt" }))
        << "nothing of LibreOffice's beside the results";
    EXPECT_TRUE(test::nothingLeftIn(workArea)) << "the profiles go with the private folders";
}

}
