/*
 * Runs the QR reading job on pictures made by qrencode and ImageMagick and looks at what reaches
 * an in-memory clipboard. The pictures are made once for the suite and shared through a static
 * folder, while each test gets its own pasteboard, which starts empty. Most tests go through
 * read() or failure(), which turn file names into a request and run it. The last test needs no
 * tools: it feeds made-up positions straight to the sorting step.
 */
#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/Image/ImageQRCode.h"
#include "KivoEngines/Image/ImageToolError.h"
#include "KivoEngines/tests/ImagePeers.h"
#include "KivoEngines/tests/MetadataFixtures.h"
#include "Platform/CancelledError.h"
#include "Platform/MemoryPasteboard.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

#include <thread>

namespace kivo {
namespace {

using test::q;

class ImageQRCodeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without the tools shared stays null, and SetUp() takes that as the sign to skip or fail
        // each test before it touches a picture.
        if (QStandardPaths::findExecutable("qrencode").isEmpty() || !QFileInfo::exists(test::imageMagickConvert))
            return;
        shared = new test::TemporaryFolder;
        // A white page with codes pasted at given places (left, top in pixels).
        auto page = [](const std::string& name, std::vector<std::pair<std::string, QPoint>> codes) {
            QStringList arguments { "-size", "640x480", "xc:white" };
            for (std::size_t i = 0; i < codes.size(); ++i) {
                // The page name is part of the code's file name, giving "rows.png0.png" and
                // "rows.png1.png", so pages don't overwrite each other's codes.
                const QString code = q(*shared / (name + std::to_string(i) + ".png"));
                test::runTool("qrencode", { "-s", "4", "-m", "2", "-o", code, QString::fromStdString(codes[i].first) });
                // Every code is followed by its own offset and -composite, which merges it into
                // the page before the next one is loaded. The point (20, 330) becomes "+20+330".
                arguments << code << "-geometry" << QStringLiteral("+%1+%2").arg(codes[i].second.x()).arg(codes[i].second.y()) << "-composite";
            }
            arguments << q(*shared / name);
            test::runTool(test::imageMagickConvert, arguments);
        };
        page("single.png", { { "A", { 40, 40 } } });
        // B high on the right, C low on the left: rows first.
        page("rows.png", { { "C low left", { 20, 330 } }, { "B high right", { 480, 20 } } });
        // On one line (centres 4 px = 0.8 % apart), the right one a little higher.
        page("line.png", { { "right", { 420, 196 } }, { "left", { 40, 200 } } });
        page("twice.png", { { "same", { 20, 20 } }, { "same", { 400, 300 } } });
        test::runTool(test::imageMagickConvert, { "-size", "200x200", "xc:white", q(*shared / "blank.png") });
        // Forty bytes hold the 8-byte PNG signature and the 25-byte IHDR chunk, then break off 7
        // bytes into the next chunk: the file starts as a PNG but has no complete picture.
        shared->write("cut.png", shared->read("single.png").substr(0, 40));
        shared->write("huge.png", test::hugeDeclaredPng());
        // A code of raw bytes that are no text, and one whose text is empty.
        shared->write("bytes.bin", std::string("\x00\x01\xfe\xff\x80\x81", 6));
        test::runTool("qrencode", { "-8", "-r", q(*shared / "bytes.bin"), "-o", q(*shared / "binary.png") });
    }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }

    void SetUp() override { SKIP_OR_FAIL_WITHOUT_PEER(shared != nullptr, "qrencode and ImageMagick"); }

    FileItem item(const std::string& name) { return FileItem(QUrl::fromLocalFile(q(*shared / name)), FileKind::image, std::nullopt); }

    // The lookup knows a single name and gives null for others. It captures the fixture, so the
    // reader must not outlive the test.
    ImageQRCode reader() { return ImageQRCode("Kivo QR", [this](const std::string& name) { return name == "Kivo QR" ? &pasteboard : nullptr; }); }

    // Runs one job over the named pictures in the given order. Progress values are appended if a
    // vector is passed and dropped otherwise; exceptions go on to the caller.
    JobResult read(std::vector<std::string> names, std::vector<double>* progress = nullptr)
    {
        OperationRequest request;
        for (const auto& name : names)
            request.items.push_back(item(name));
        return reader().runResult(request, [&](double value) {
            if (progress)
                progress->push_back(value);
        });
    }

    // "(empty)" means that no item is on the clipboard, while "" means an item without plain text,
    // so a failed comparison tells the two apart.
    std::string copied() const { return pasteboard.item() ? pasteboard.item()->data("text/plain").value_or("") : "(empty)"; }

    // Returns the ImageToolError that the job threw; other exception types pass through. If the
    // job succeeds, the test is marked failed, and the value returned at the end only satisfies
    // the return type, so even a caller expecting clipboardFailed() can't pass by accident.
    ImageToolError failure(std::vector<std::string> names)
    {
        try {
            read(std::move(names));
        } catch (const ImageToolError& error) {
            return error;
        }
        ADD_FAILURE() << "read";
        return ImageToolError::clipboardFailed();
    }

    static test::TemporaryFolder* shared;
    MemoryPasteboard pasteboard { "Kivo QR" };
};

test::TemporaryFolder* ImageQRCodeTest::shared = nullptr;

// The copied text for a selection: files in order, codes in reading order.
TEST_F(ImageQRCodeTest, TextsFollowTheSelectionAndEachPicturesReadingOrder)
{
    struct Case {
        std::vector<std::string> files;
        std::string text;
    };
    for (const Case& c : { Case { { "rows.png" }, "B high right\nC low left" }, Case { { "line.png" }, "left\nright" },
             Case { { "twice.png" }, "same\nsame" }, Case { { "single.png", "rows.png" }, "A\nB high right\nC low left" } }) {
        SCOPED_TRACE(c.text);
        std::vector<double> progress;
        JobResult result = read(c.files, &progress);
        EXPECT_EQ(result.message, c.text);
        EXPECT_EQ(copied(), c.text);
        EXPECT_TRUE(result.outputs.empty());
        EXPECT_EQ(result.total, int(c.files.size()));
        EXPECT_EQ(result.successfulItemCount, int(c.files.size()));
        // Has to stop the test on a mismatch, since back() on an empty vector is undefined. One
        // value per file is expected, the last being 1.0.
        ASSERT_EQ(progress.size(), c.files.size());
        EXPECT_EQ(progress.back(), 1.0);
    }
}

// A failing job leaves the clipboard as it was.
TEST_F(ImageQRCodeTest, AFailureNamesItsFileAndCopiesNothing)
{
    struct Case {
        std::vector<std::string> files;
        ImageToolError error;
    };
    // In the first case "A" has been readable before blank.png fails, so this also shows that no
    // partial text is copied. An empty selection has no file to name and reports "selection"
    // instead.
    for (const Case& c : { Case { { "single.png", "blank.png", "rows.png" }, ImageToolError::noQRCode("blank.png") },
             Case { {}, ImageToolError::noQRCode("selection") }, Case { { "single.png", "cut.png" }, ImageToolError::unreadable("cut.png") },
             Case { { "huge.png" }, ImageToolError::unreadable("huge.png") },
             Case { { "binary.png" }, ImageToolError::noQRCode("binary.png") } }) {
        SCOPED_TRACE(c.error.message());
        // The count also reveals a write that was cleared again, which looking at the item alone
        // would miss.
        const auto before = pasteboard.changeCount();
        EXPECT_EQ(failure(c.files), c.error);
        EXPECT_EQ(pasteboard.changeCount(), before);
        EXPECT_FALSE(pasteboard.item().has_value());
    }
    EXPECT_EQ(ImageToolError::noQRCode("blank.png").message(), "No QR code was found in \"\u2068blank.png\u2069\".");
}

TEST_F(ImageQRCodeTest, ARefusedClipboardFailsTheJob)
{
    pasteboard.setRefusesWrites(true);
    EXPECT_EQ(failure({ "single.png" }), ImageToolError::clipboardFailed());
    // Here the lookup itself gives null, a different path to failure from a pasteboard that
    // refuses the write.
    ImageQRCode unnamed("Other", [this](const std::string& name) { return name == "Kivo QR" ? &pasteboard : nullptr; });
    EXPECT_THROW(unnamed.runResult(OperationRequest { { item("single.png") }, std::nullopt }, {}), ImageToolError);
}

TEST_F(ImageQRCodeTest, ProcessReturnsNoFilesAndStillCopies)
{
    auto operation = reader();
    EXPECT_TRUE(operation.run(OperationRequest { { item("single.png") }, std::nullopt }, {}).empty());
    EXPECT_EQ(copied(), "A");
}

// The job runs on a worker; the clipboard is written on the main thread.
TEST_F(ImageQRCodeTest, AWorkerJobWritesTheClipboardOnTheMainThread)
{
    std::thread::id writer;
    // The lookup notes the thread it is called on. If it were never called, writer would keep the
    // id that belongs to no thread and the comparison below would fail.
    ImageQRCode operation("Kivo QR", [&](const std::string&) {
        writer = std::this_thread::get_id();
        return &pasteboard;
    });
    std::atomic<bool> done = false;
    std::thread worker([&] {
        operation.runResult(OperationRequest { { item("single.png") }, std::nullopt }, {});
        done = true;
    });
    // The main thread has to keep handling events until the job is done. Joining at once would
    // block it, and the clipboard step meant for it could not run.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    worker.join();
    EXPECT_EQ(writer, std::this_thread::get_id());
    EXPECT_EQ(copied(), "A");
}

TEST_F(ImageQRCodeTest, ACancelledJobNeverWritesTheClipboard)
{
    CancellationToken token;
    token.cancel();
    // The token is cancelled before it is bound, so the job meets the cancellation from its start.
    // The binding must stay in scope during read().
    CurrentTask::Binding binding(token);
    EXPECT_THROW(read({ "single.png" }), CancelledError);
    EXPECT_FALSE(pasteboard.item().has_value());
}

TEST(ImageQRCodeOrder, RowsTopDownThenLeftToRightWithinTwoPercent)
{
    // Positions are fractions of the picture with y growing upwards, so a midY of 0.9 lies above
    // 0.2. Each box is 0.1 wide and high.
    auto code = [](const char* text, double minX, double midY) { return FoundQRCode { text, minX, midY - 0.05, minX + 0.1, midY + 0.05 }; };
    struct Case {
        std::vector<FoundQRCode> codes;
        std::vector<std::string> order;
    };
    // Heights 0.01 and 0.015 apart count as one row, so the left code comes first. At 0.025 apart
    // they are two rows, and the higher code wins although it is on the right.
    for (const Case& c : { Case { { code("low", 0.0, 0.2), code("high", 0.8, 0.9) }, { "high", "low" } },
             Case { { code("right", 0.7, 0.51), code("left", 0.1, 0.50) }, { "left", "right" } },
             Case { { code("right", 0.7, 0.515), code("left", 0.1, 0.50) }, { "left", "right" } },
             Case { { code("right", 0.7, 0.525), code("left", 0.1, 0.50) }, { "right", "left" } } }) {
        auto codes = c.codes;
        ImageQRCode::sortIntoReadingOrder(codes);
        std::vector<std::string> order;
        for (const auto& found : codes)
            order.push_back(found.text);
        EXPECT_EQ(order, c.order);
    }
}

}
}
