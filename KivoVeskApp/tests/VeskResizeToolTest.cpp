// A resize picked outside the editor asks for its size in the tool sheet
// first: the real engine then runs with what the user typed (the output's
// size read back by ImageMagick), and a cancelled sheet runs nothing.

#include "KivoCore/KivoPreferences.h"
#include "KivoDesign/KivoButton.h"
#include "KivoDesign/KivoTextField.h"
#include "KivoInteraction/ToolSheet/ToolPanel.h"
#include "KivoInteraction/ToolSheet/ToolSheetController.h"
#include "KivoInteraction/ToolSheet/ToolSheetView.h"
#include "KivoVeskApp/Operations/VeskOperationHost.h"
#include "KivoVeskApp/Operations/VeskResizeTool.h"
#include "Platform/Defaults.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <gtest/gtest.h>

using namespace kivo;

namespace veskResizeToolTestLocal {

namespace fs = std::filesystem;

// Each test gets its own folder, image and host. The host is given no registry here, so
// "image.resize" comes from the operations it brings itself.
class ResizeToolThroughHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come first, since the next step already runs convert.
        SKIP_OR_FAIL_WITHOUT_PEER(test::programIsAvailable(QStringLiteral("convert")), "ImageMagick (convert)");
        // At 200x100 the picture is twice as wide as high, which makes the expected sizes easy to
        // work out: 40 wide gives 20 high, and 25 percent gives 50x25.
        const test::HelperRun made = test::runHelperProcess(QStringLiteral("convert"),
            { "-size", "200x100", "gradient:#3366cc-#ffcc00", QString::fromStdString(png().string()) });
        ASSERT_TRUE(made.succeeded) << made.error;
        // Kept apart from the image but inside the same temporary folder, where the cancel test
        // counts it as one of two entries.
        fs::create_directories(folder.path() / "fallback");
        preferences = std::make_unique<KivoPreferences>(Defaults::inMemory());
        VeskOperationHost::Options options;
        options.preferences = preferences.get();
        options.wheelSystem = [] { return std::optional<WheelController::System>(); };
        options.fallbackFolder = QUrl::fromLocalFile(QString::fromStdString((folder.path() / "fallback").string()));
        host = std::make_unique<VeskOperationHost>(std::move(options));
    }

    fs::path png() const { return folder.path() / "Shot.png"; }
    SelectionSnapshot selection() const { return SelectionSnapshot({ FileItem(QUrl::fromLocalFile(QString::fromStdString(png().string()))) }); }
    // Replaces the whole text of the field with that object name. A failed assertion here leaves
    // only this helper: the test is marked as failed but runs on.
    void type(const char* field, const QString& text)
    {
        auto* found = host->toolSheet().view()->findChild<KivoTextField*>(QString::fromLatin1(field));
        ASSERT_NE(found, nullptr) << field;
        found->lineEdit()->setText(text);
    }

    // Members are destroyed in reverse order, so the host goes before the preferences it points
    // to, and the folder goes last.
    test::TemporaryFolder folder;
    std::unique_ptr<KivoPreferences> preferences;
    std::unique_ptr<VeskOperationHost> host;
};

}
using namespace veskResizeToolTestLocal;

// Tests the static conversion from typed text to options, with no host and no image.
TEST(VeskResizeToolForm, WhatIsTypedBecomesTheOptions)
{
    struct Case {
        VeskResizeTool::Form form;
        bool valid;
        ImageResizeOptions::Mode mode;
        int width;
        int height;
        double percent;
    };
    using Mode = ImageResizeOptions::Mode;
    // Columns of the form are width, height and percent. A typed side beats the percentage: "640"
    // with "50" gives dimensions mode, and percent reads 100. A side left empty becomes 0, and
    // spaces around a number are ignored. A bad side refuses the whole form instead of falling
    // back to the percentage, as "abc" with "50" shows. In the refused rows the mode and numbers
    // are mere fillers.
    const Case cases[] = {
        { { "", "", "50" }, true, Mode::percent, 0, 0, 50 },
        { { "640", "", "50" }, true, Mode::dimensions, 640, 0, 100 },
        { { "", " 90 ", "" }, true, Mode::dimensions, 0, 90, 100 },
        { { "640", "480", "" }, true, Mode::dimensions, 640, 480, 100 },
        { { "", "", "" }, false, Mode::percent, 0, 0, 0 },
        { { "", "", "0" }, false, Mode::percent, 0, 0, 0 },
        { { "abc", "", "50" }, false, Mode::percent, 0, 0, 0 },
        { { "0", "", "50" }, false, Mode::percent, 0, 0, 0 },
        { { "70000", "", "" }, false, Mode::percent, 0, 0, 0 },
        { { "", "-5", "" }, false, Mode::percent, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.form.width + "|" + c.form.height + "|" + c.form.percent).toStdString());
        const std::optional<ImageResizeOptions> options = VeskResizeTool::options(c.form);
        ASSERT_EQ(options.has_value(), c.valid);
        // A refused form has no options to compare, so the round ends here.
        if (!options)
            continue;
        EXPECT_EQ(options->mode, c.mode);
        EXPECT_EQ(options->width, c.width);
        EXPECT_EQ(options->height, c.height);
        EXPECT_EQ(options->percent, c.percent);
    }
}

// Both rounds share one host, so the second also shows that the sheet can be opened again after a
// finished run.
TEST_F(ResizeToolThroughHost, TheSheetsSizeIsWhatTheEngineWrites)
{
    struct Case {
        const char* width;
        const char* percent;
        const char* size; // as identify reads the output
    };
    // The source is 200x100: a width of 40 is a fifth, so the height becomes 20; 25 percent makes
    // 50x25.
    const Case cases[] = { { "40", "", "40x20" }, { "", "25", "50x25" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        host->submitChosen(host->registry().operation("image.resize"), selection());
        ASSERT_TRUE(host->toolSheet().isPresenting()) << "the sheet comes before the run";
        // In the first round the list is empty; in the second it still holds the finished job of
        // the first, which must have its result.
        EXPECT_TRUE(host->jobs().jobs().empty() || host->jobs().jobs().back()->result().has_value()) << "nothing new runs yet";
        // Taken before apply, so that the wait below looks for exactly one more job.
        const std::size_t before = host->jobs().jobs().size();
        // Both fields are set in each round, even to nothing, so the case does not depend on what
        // the sheet opened with.
        type("resizeWidth", QString::fromLatin1(c.width));
        type("resizePercent", QString::fromLatin1(c.percent));
        // The layout does not depend on the numbers typed, so it is looked at in one round only.
        if (std::string(c.width) == "40") {
            // Takes the size the panel asks for, but at least 320 wide; the 0 leaves the height as
            // it is.
            host->toolSheet().panel().resize(host->toolSheet().panel().sizeHint().expandedTo(QSize(320, 0)));
            const QImage shot = host->toolSheet().panel().grab().toImage();
            if (const char* shots = std::getenv("KIVO_SCREENSHOT_DIR"))
                shot.save(QString::fromLocal8Bit(shots) + "/tool-sheet-resize.png");
            KivoButton* primary = host->toolSheet().view()->primaryButton();
            ASSERT_TRUE(primary->isEnabled());
            // Every field sits inside the panel, beside its label.
            for (const char* name : { "resizeWidth", "resizeHeight", "resizePercent" }) {
                auto* field = host->toolSheet().view()->findChild<KivoTextField*>(QString::fromLatin1(name));
                // A field's position is relative to its own parent, so it is translated into the
                // panel's coordinates before comparing.
                const QRect inPanel(field->mapTo(&host->toolSheet().panel(), QPoint(0, 0)), field->size());
                EXPECT_TRUE(QRect(QPoint(0, 0), host->toolSheet().panel().size()).contains(inPanel)) << name;
            }
        }
        QTest::mouseClick(host->toolSheet().view()->primaryButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitWithEvents([&] { return host->jobs().jobs().size() == before + 1; }));
        const auto record = host->jobs().jobs().back();
        EXPECT_EQ(record->operationID(), "image.resize");
        // The real engine runs here, hence the long limit of 60 seconds.
        ASSERT_TRUE(test::waitWithEvents([&] { return record->result().has_value(); }, 60000));
        ASSERT_TRUE(record->result()->failures.empty()) << record->result()->failures.front().message;
        ASSERT_EQ(record->result()->outputs.size(), 1u);
        const QString output = record->result()->outputs.front().toLocalFile();
        // Reads format and pixel size from the file itself, so the check does not rest on what the
        // job says about its output.
        const test::HelperRun read = test::runHelperProcess(QStringLiteral("identify"), { "-format", "%m %wx%h", output });
        ASSERT_TRUE(read.succeeded) << read.error;
        EXPECT_EQ(read.output, std::string("PNG ") + c.size);
        // Puts the folder back as it was, so the second round starts with the same files as the
        // first.
        fs::remove(output.toStdString());
    }
}

TEST_F(ResizeToolThroughHost, ACancelledSheetRunsNothingAndABadSizeCannotApply)
{
    host->submitChosen(host->registry().operation("image.resize"), selection());
    ASSERT_TRUE(host->toolSheet().isPresenting());
    // Not a number, so the form yields no options, just like "abc" in the table above.
    type("resizePercent", QStringLiteral("zero"));
    EXPECT_FALSE(host->toolSheet().view()->primaryButton()->isEnabled()) << "no size, no run";
    QTest::mouseClick(host->toolSheet().view()->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(host->toolSheet().isPresenting());
    // Gives a job that was queued by mistake the chance to appear before the list is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(host->jobs().jobs().empty());
    // Counts the top level only: Shot.png and the fallback folder. A file written inside the
    // fallback folder would not show here.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2) << "only the image and the fallback folder";
}
