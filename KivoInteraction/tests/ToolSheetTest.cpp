// The tool sheet: its key map, the readiness and hints its content reports,
// and the controller's presentations with the answers each caller gets.

#include "KivoCore/Recipes/OperationRegistry.h"
#include "KivoCore/Recipes/RecipeOperation.h"
#include "KivoDesign/KivoButton.h"
#include "KivoDesign/KivoCheckbox.h"
#include "KivoInteraction/Dialog/KivoDialogChrome.h"
#include "KivoInteraction/Dialog/KivoSiteLink.h"
#include "KivoInteraction/ToolSheet/ToolPanel.h"
#include "KivoInteraction/ToolSheet/ToolSheetController.h"
#include "KivoInteraction/ToolSheet/ToolSheetReport.h"
#include "KivoInteraction/ToolSheet/ToolSheetView.h"
#include "Platform/CancelledError.h"
#include "PlissaCore/PlissaChrome.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/TemporaryFolder.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <QtCore/QDir>

#include <gtest/gtest.h>

using namespace kivo;

namespace toolSheetTestLocal {

// An image step with one option and an editor for it.
class ToolSheetQualityStep final : public RecipeOperation, public ToolEditableOperation {
public:
    // With requiresEditor the controller opens a sheet for this step; without it, capture answers
    // at once. One class thus serves both paths.
    explicit ToolSheetQualityStep(bool requiresEditor = true, bool editsForRecipes = false)
        : m_requiresEditor(requiresEditor), m_editsForRecipes(editsForRecipes) { }
    double quality = 0.8;
    OperationDescriptor descriptor() const override
    {
        return { "image.compress", OperationKind::tool, "Compress", std::nullopt, true, m_requiresEditor, false, true, true };
    }
    bool isAvailable(const FileItem&) const override { return true; }
    std::vector<QUrl> run(const OperationRequest&, const ProgressFunction&) override { return {}; }
    // Writes the option as JSON bytes, which configured reads back: 0.42 becomes {"quality":0.42}.
    // The key name has to match in both methods.
    std::vector<std::uint8_t> encodeOptions() const override
    {
        const std::string text = R"({"quality":)" + nlohmann::json(quality).dump() + "}";
        return { text.begin(), text.end() };
    }
    // Returns a new step and leaves this one as it is. Both constructor flags are handed on, and
    // data without a "quality" entry makes at() throw.
    std::shared_ptr<FileOperation> configured(const std::vector<std::uint8_t>& data, std::int64_t) const override
    {
        auto step = std::make_shared<ToolSheetQualityStep>(m_requiresEditor, m_editsForRecipes);
        step->quality = nlohmann::json::parse(data.begin(), data.end()).at("quality").get<double>();
        return step;
    }
    RecipeCapabilities recipeCapabilities() const override { return { 0x007 }; }
    std::string recipeSummary() const override { return "Compress"; }

    // Builds the editor from three parts: the starting value, a function that makes the widget
    // around the shared options box, and a function that turns the box's value into an operation.
    // It also notes the report and the box, so that a test can act as the user or as the editor's
    // content.
    ToolEditor makeToolEditor(const std::vector<FileItem>&, ToolSheetReport& report) const override
    {
        // The last function below works from this copy and so does not depend on the original step
        // staying alive.
        auto self = std::make_shared<ToolSheetQualityStep>(*this);
        lastReport = &report;
        return makeToolOptionsEditor<double>(quality,
            [this](std::shared_ptr<ToolOptions<double>> box) {
                // Keeping the box lets a test call setValue where a user would move a control.
                lastBox = box;
                auto* editor = new QWidget;
                auto* column = new QVBoxLayout(editor);
                column->setContentsMargins(0, 0, 0, 0);
                // The stored fraction is shown as a percentage: 0.8 reads "Quality 80%". The
                // observer below repeats the same formula whenever the box changes.
                auto* label = new QLabel(QStringLiteral("Quality %1%").arg(int(box->value() * 100)), editor);
                box->observe([label, box] { label->setText(QStringLiteral("Quality %1%").arg(int(box->value() * 100))); });
                column->addWidget(label);
                column->addWidget(new KivoCheckbox(QStringLiteral("Keep metadata"), editor));
                return editor;
            },
            [self](const double& value) {
                // Each call makes a fresh step, so the step that opened the sheet keeps its own
                // 0.8 whatever the user chooses.
                auto step = std::make_shared<ToolSheetQualityStep>(*self);
                step->quality = value;
                // The cast gives the function the base pointer type as its return type.
                return std::static_pointer_cast<FileOperation>(step);
            });
    }
    bool showsEditorForRecipes(const OperationDescriptor& descriptor) const override
    {
        return m_editsForRecipes || descriptor.requiresEditor;
    }
    std::string toolPrimaryLabel(const OperationDescriptor&) const override { return "Compress"; }

    // Mutable because makeToolEditor is const and still has to fill these two in. They describe
    // the latest editor made by this step.
    mutable std::shared_ptr<ToolOptions<double>> lastBox;
    // Points to a report the step does not own, so it may be used only while the sheet it came
    // with is open.
    mutable ToolSheetReport* lastReport = nullptr;

private:
    bool m_requiresEditor;
    bool m_editsForRecipes;
};

// Needs an editor, offers none.
class ToolSheetBareOperation final : public FileOperation {
public:
    // The descriptor asks for an editor, but the class does not implement ToolEditableOperation.
    // Capturing it must therefore fail with ToolSheetError.
    OperationDescriptor descriptor() const override { return { "image.crop", OperationKind::tool, "Crop", std::nullopt, true, true, false, true, true }; }
    bool isAvailable(const FileItem&) const override { return true; }
    std::vector<QUrl> run(const OperationRequest&, const ProgressFunction&) override { return {}; }
};

// Records what a capture's caller is told. The completion it hands out captures this, so an answer
// must stay in place and outlive the request; cases that leave a sheet open reset the controller
// before their answer goes out of scope.
struct ToolSheetAnswer {
    std::optional<CapturedToolOperation> captured;
    std::exception_ptr error;
    bool answered = false;
    // Counts the calls, so that a test can tell one answer from a repeated one.
    int times = 0;
    ToolSheetController::CaptureCompletion completion()
    {
        return [this](std::optional<CapturedToolOperation> result, std::exception_ptr failure) {
            captured = std::move(result);
            error = failure;
            answered = true;
            ++times;
        };
    }
    // Tells whether the capture failed with an E or a type derived from it. The stored exception
    // is thrown again and sorted by the catch clauses; no error, or one of another type, gives
    // false.
    template <class E>
    bool failedWith() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const E&) {
            return true;
        } catch (...) {
        }
        return false;
    }
};

class ToolSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry holds the very object the tests keep in editable.
        registry = std::make_shared<OperationRegistry>(std::vector<OperationRegistry::Operation> { editable, std::make_shared<ToolSheetBareOperation>() });
        // The three functions stand for file access and sizes. Opening is refused for names that
        // begin with "locked", each attempt and each close is logged in events, and a file
        // normally counts 1500 bytes.
        controller = std::make_unique<ToolSheetController>(
            [this](const QUrl& url) { events.push_back("start " + url.fileName().toStdString()); return !url.fileName().startsWith("locked"); },
            [this](const QUrl& url) { events.push_back("stop " + url.fileName().toStdString()); },
            [](const QUrl& url) -> std::optional<std::int64_t> { return url.fileName().startsWith("unsized") ? std::nullopt : std::optional<std::int64_t>(1500); });
    }
    // Makes image items from bare names. The paths point into the temporary folder, but no file is
    // created there.
    SelectionSnapshot selection(std::vector<std::string> names)
    {
        std::vector<FileItem> items;
        for (const std::string& name : names)
            items.emplace_back(QUrl::fromLocalFile(QDir::temp().filePath(QString::fromStdString(name))), FileKind::image, 1500);
        return SelectionSnapshot(std::move(items), nullptr);
    }

    std::shared_ptr<ToolSheetQualityStep> editable = std::make_shared<ToolSheetQualityStep>();
    std::shared_ptr<OperationRegistry> registry;
    std::vector<std::string> events;
    // Declared last and so destroyed first, while events, which its functions write to, still
    // exists.
    std::unique_ptr<ToolSheetController> controller;
};

}
using namespace toolSheetTestLocal;

TEST(ToolPanel, KeyMapTable)
{
    // Escape cancels even with Shift, but W needs Control alone. Enter from the keypad arrives
    // with the keypad modifier and must still apply, while Return with Shift or Meta does nothing.
    struct { int key; Qt::KeyboardModifiers modifiers; const char* expected; } cases[] = {
        { Qt::Key_Escape, Qt::NoModifier, "cancel" },
        { Qt::Key_Escape, Qt::ShiftModifier, "cancel" },
        { Qt::Key_W, Qt::ControlModifier, "cancel" },
        { Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, "" },
        { Qt::Key_Return, Qt::NoModifier, "apply" },
        { Qt::Key_Enter, Qt::KeypadModifier, "apply" },
        { Qt::Key_Return, Qt::ShiftModifier, "" },
        { Qt::Key_Return, Qt::MetaModifier, "" },
        { Qt::Key_A, Qt::NoModifier, "" },
    };
    ToolPanel panel;
    std::string last;
    panel.onCancel = [&] { last = "cancel"; };
    panel.onApply = [&] { last = "apply"; };
    for (const auto& item : cases) {
        // Cleared for each row, so a key that runs no function leaves the empty text its row
        // expects.
        last.clear();
        const bool taken = panel.handleKey(item.key, item.modifiers);
        EXPECT_EQ(last, item.expected) << item.key;
        EXPECT_EQ(taken, !std::string(item.expected).empty()) << item.key;
    }
    panel.onApply = nullptr;
    EXPECT_TRUE(panel.handleKey(Qt::Key_Return, Qt::NoModifier)) << "swallowed without a function";
}

// A report collects readiness and hints from numbered parts of an editor. One part that is not
// ready is enough to block the whole, and a report nobody has written to is ready.
TEST(ToolSheetReport, ReadinessAndHintsCombine)
{
    ToolSheetReport report;
    EXPECT_TRUE(report.isEnabled());
    report.setEnabled(0, true);
    report.setEnabled(1, false);
    EXPECT_FALSE(report.isEnabled());
    report.setHint(0, "first");
    report.setHint(1, "");
    report.setHint(2, "!last");
    EXPECT_EQ(report.hint(), "!last");
    // With part 2 emptied and part 1 empty from the start, the hint falls back to part 0.
    report.setHint(2, "");
    EXPECT_EQ(report.hint(), "first");
}

TEST(ToolSheetSubtitle, SelectionTable)
{
    auto item = [](const char* name, FileKind kind) { return FileItem(QUrl::fromLocalFile(name), kind, 1); };
    // One file shows its name, several of one kind show a count of that kind, and mixed kinds are
    // counted as files. An empty selection still gets a text, counted as images.
    struct { std::vector<FileItem> items; QString expected; } cases[] = {
        { { item("/a/photo.png", FileKind::image) }, QStringLiteral("\u00B7 photo.png") },
        { { item("/a/1.png", FileKind::image), item("/a/2.png", FileKind::image), item("/a/3.png", FileKind::image) }, QStringLiteral("\u00B7 3 images") },
        { { item("/a/1.mp4", FileKind::video), item("/a/2.mp4", FileKind::video) }, QStringLiteral("\u00B7 2 videos") },
        { { item("/a/1.png", FileKind::image), item("/a/2.mp4", FileKind::video) }, QStringLiteral("\u00B7 2 files") },
        { {}, QStringLiteral("\u00B7 0 images") },
    };
    for (const auto& entry : cases)
        EXPECT_EQ(ToolSheetController::selectionSubtitle(entry.items), entry.expected);
}

TEST_F(ToolSheetTest, CaptureWithoutAnEditorAnswersAtOnceAndLeavesAnOpenSheet)
{
    ToolSheetAnswer open;
    controller->capture(editable, selection({ "a.png" }), registry, false, open.completion());
    ASSERT_TRUE(controller->isPresenting());

    ToolSheetAnswer direct;
    // Built with requiresEditor false, so the answer arrives inside the capture call and no sheet
    // replaces the open one.
    auto plain = std::make_shared<ToolSheetQualityStep>(false);
    controller->capture(plain, selection({ "a.png" }), registry, false, direct.completion());
    ASSERT_TRUE(direct.answered);
    ASSERT_TRUE(direct.captured);
    EXPECT_EQ(direct.captured->recipe.operationID, "image.compress");
    EXPECT_TRUE(controller->isPresenting()) << "the open sheet stays";
    EXPECT_FALSE(open.answered);

    ToolSheetAnswer missing;
    // A failed capture also leaves the open sheet and its caller alone.
    controller->capture(std::make_shared<ToolSheetBareOperation>(), selection({ "a.png" }), registry, false, missing.completion());
    EXPECT_TRUE(missing.failedWith<ToolSheetError>());
    EXPECT_TRUE(controller->isPresenting());
    EXPECT_FALSE(open.answered);
    controller.reset(); // the open sheet's caller hears of it while it is still there
    EXPECT_TRUE(open.failedWith<CancelledError>());
}

TEST_F(ToolSheetTest, EditorApplyGivesTheEditedOperationThenEndsAccess)
{
    ToolSheetAnswer answer;
    controller->capture(editable, selection({ "a.png", "locked.png" }), registry, false, answer.completion());
    ASSERT_TRUE(controller->isPresenting());
    // The sizes are not in the subtitle yet. They join it once events run, so this check has to
    // come before the wait.
    EXPECT_EQ(controller->currentSubtitle(), QStringLiteral("\u00B7 2 images"));
    ASSERT_TRUE(test::waitWithEvents([&] { return controller->currentSubtitle()->contains("kB"); }));
    // Two files of 1500 bytes make 3000, shown as 3.0 kB. The file whose access was refused is
    // counted too.
    EXPECT_EQ(controller->currentSubtitle(), QStringLiteral("\u00B7 2 images \u00B7 3.0 kB"));

    editable->lastBox->setValue(0.42); // the user's edit
    controller->apply();
    ASSERT_TRUE(answer.answered);
    ASSERT_TRUE(answer.captured);
    EXPECT_DOUBLE_EQ(std::dynamic_pointer_cast<ToolSheetQualityStep>(answer.captured->operation)->quality, 0.42);
    // The recipe carries the edited value, not the 0.8 the step started with.
    EXPECT_EQ(std::string(answer.captured->recipe.optionsData.begin(), answer.captured->recipe.optionsData.end()), R"({"quality":0.42})");
    EXPECT_FALSE(controller->isPresenting());
    // Access opened for the one file that could be, and closed once.
    EXPECT_EQ(events, (std::vector<std::string> { "start a.png", "start locked.png", "stop a.png" }));
}

TEST_F(ToolSheetTest, NotReadyBlocksApplyAndSavePresetKeepsTheSheet)
{
    std::vector<double> presets;
    controller->onSavePreset = [&](std::shared_ptr<FileOperation> operation) {
        presets.push_back(std::dynamic_pointer_cast<ToolSheetQualityStep>(operation)->quality);
    };
    ToolSheetAnswer answer;
    controller->capture(editable, selection({ "a.png" }), registry, false, answer.completion());
    // The getter can return null, so the button is checked before the lines below use it.
    ASSERT_NE(controller->view()->savePresetButton(), nullptr);
    editable->lastReport->setEnabled(0, true);
    editable->lastReport->setEnabled(1, false);
    EXPECT_FALSE(controller->view()->primaryButton()->isEnabled());
    EXPECT_FALSE(controller->view()->savePresetButton()->isEnabled());
    // Return reaches the apply function by way of the panel, past the disabled button, so the
    // block has to hold on that path too.
    controller->panel().handleKey(Qt::Key_Return, Qt::NoModifier);
    // Qt ignores click() on a disabled button, so no preset may be recorded.
    controller->view()->savePresetButton()->click();
    EXPECT_FALSE(answer.answered);
    EXPECT_TRUE(presets.empty());

    editable->lastReport->setEnabled(1, true);
    // A leading exclamation mark turns the hint into a warning, drawn in the danger colour.
    editable->lastReport->setHint(0, "!Too small");
    // isVisibleTo asks whether the label would show if the view did, so it does not depend on the
    // window being on screen.
    EXPECT_TRUE(controller->view()->hintLabel()->isVisibleTo(controller->view()));
    EXPECT_EQ(controller->view()->hintLabel()->palette().color(QPalette::WindowText), PlissaChrome::danger().color());
    editable->lastBox->setValue(0.5);
    controller->view()->savePresetButton()->click();
    EXPECT_EQ(presets, (std::vector<double> { 0.5 }));
    EXPECT_TRUE(controller->isPresenting()) << "saving a preset does not end the capture";
    EXPECT_FALSE(answer.answered);
    // Closes the sheet while answer and presets, which its functions refer to, still exist.
    controller.reset();
}

// Runs five sheets through one controller. A new sheet ends the one before it, whose caller gets
// CancelledError, and a request number can cancel only its own sheet.
TEST_F(ToolSheetTest, ReplacedAndCancelledRequests)
{
    ToolSheetAnswer first;
    const std::uint64_t firstRequest = controller->capture(editable, selection({ "a.png" }), registry, false, first.completion());
    ToolSheetAnswer second;
    controller->capture(editable, selection({ "b.png" }), registry, false, second.completion());
    EXPECT_TRUE(first.failedWith<CancelledError>()) << "replaced by a new sheet";
    // This number belongs to the replaced sheet, so the call must change nothing.
    controller->cancelRequest(firstRequest);
    EXPECT_TRUE(controller->isPresenting()) << "the old request cannot close the newer sheet";
    EXPECT_FALSE(second.answered);

    bool continued = false;
    std::exception_ptr confirmError;
    auto suppress = std::make_shared<bool>(false);
    // The completion gets a null error for Continue and a real one for a cancel. No label is
    // passed for the primary button, which then reads "Continue".
    const std::uint64_t confirmRequest = controller->confirm("Run workflow", "· 2 files", { "Resize", "Compress" }, QString("Replaces files"),
        suppress, std::nullopt, [&](std::exception_ptr error) { continued = !error; confirmError = error; });
    EXPECT_TRUE(second.failedWith<CancelledError>());
    // Being replaced must answer the caller once, not once for the replacement and again for the
    // closing.
    EXPECT_EQ(second.times, 1);
    EXPECT_EQ(controller->view()->primaryButton()->text(), "Continue");
    auto* toggle = controller->view()->findChild<KivoCheckbox*>();
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    // The checkbox writes through the shared flag straight away, before the sheet is answered.
    EXPECT_TRUE(*suppress);
    controller->cancelRequest(confirmRequest);
    EXPECT_FALSE(continued);
    EXPECT_TRUE(confirmError);

    // Without a flag there is no checkbox, and without a warning text no warning label.
    controller->confirm("Run", "", { "One" }, std::nullopt, nullptr, QString("Go"), [&](std::exception_ptr error) { continued = !error; });
    EXPECT_EQ(controller->view()->findChild<KivoCheckbox*>(), nullptr);
    EXPECT_EQ(controller->view()->findChild<QLabel*>("warning"), nullptr);
    controller->panel().handleKey(Qt::Key_Return, Qt::NoModifier);
    EXPECT_TRUE(continued);

    int cancels = 0;
    int applies = 0;
    // Two missing labels give the defaults "Apply" and "Cancel".
    controller->present("Custom", "", std::nullopt, std::nullopt, new QLabel("content"), false, [&] { ++cancels; }, [&] { ++applies; });
    EXPECT_EQ(controller->view()->primaryButton()->text(), "Apply");
    EXPECT_EQ(controller->view()->cancelButton()->text(), "Cancel");
    controller->panel().handleKey(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(applies, 0);
    EXPECT_FALSE(controller->isPresenting());
}

TEST(KivoDialogChrome, CloseRoutesAndFixedWidth)
{
    // The handler just counts, so the button, Escape and Control+W can be tried in turn on one
    // window, each adding one.
    int closes = 0;
    auto* content = new QLabel("Body");
    KivoDialogChrome chrome("A title that is rather long", "", 320, [&] { ++closes; }, content, nullptr);
    chrome.show();
    EXPECT_EQ(chrome.width(), 320);
    static_cast<QAbstractButton*>(chrome.closeButton())->click();
    EXPECT_EQ(closes, 1);
    chrome.activateWindow();
    // The key clicks below are sent once the window is active; the wait reports false if that does
    // not happen in time.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&chrome));
    QTest::keyClick(content, Qt::Key_Escape);
    EXPECT_EQ(closes, 2);
    QTest::keyClick(content, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(closes, 3);
    chrome.setSubtitle(QString(200, QLatin1Char('x')));
    EXPECT_EQ(chrome.width(), 320) << "a long subtitle gives way";
}

// The subtitle sits at the right of the header and gives way first; it was
// cut on its left, so "· 3 files · 17 bytes" read "files · 17 bytes". Where
// it fits it is shown whole; where not, it keeps both its ends.
TEST(KivoDialogChrome, TheSubtitleIsWholeWhereItFitsAndKeepsBothEndsWhereNot)
{
    struct Case {
        const char* title;
        const char* subtitle;
        bool fits;
    };
    const Case cases[] = {
        { "Resize", "\u00B7 3 files \u00B7 17 bytes", true },
        { "Copy Text", "\u00B7 12 images \u00B7 4.2 MB", true },
        { "Resize several images", "\u00B7 3 files \u00B7 17 bytes", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const QString subtitle = QString::fromUtf8(c.subtitle);
        KivoDialogChrome chrome(QString::fromUtf8(c.title), subtitle, 320, [] { }, new QLabel("Body"), nullptr);
        chrome.show();
        // Forces the layout to run now, so that the label has its final width and text before they
        // are read.
        chrome.layout()->activate();
        auto* label = chrome.findChild<QLabel*>("subtitle");
        ASSERT_TRUE(label);
        const QString shown = label->text();
        if (c.fits) {
            EXPECT_EQ(shown, subtitle);
        } else {
            // U+2026 is the ellipsis that stands for the part left out.
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            // The first two characters are the dot and its space, and the last three, checked
            // next, are "tes" of "bytes".
            EXPECT_TRUE(shown.startsWith(subtitle.left(2))) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(subtitle.right(3))) << shown.toStdString();
        }
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width()) << "drawn whole in its label";

        // On screen: the text's first ink lies inside the label, right of its left edge.
        const QImage shot = chrome.grab().toImage();
        // The image is measured in device pixels and the label in logical ones, so the label's
        // rectangle is scaled before pixels are read.
        const qreal scale = shot.devicePixelRatio();
        const QRect area(QPoint(label->geometry().topLeft() * scale), QSize(label->geometry().size() * scale));
        // The label's top right pixel serves as the background colour.
        const QColor ground = shot.pixelColor(area.right(), area.top());
        int firstInk = -1;
        // Searches column by column from the left; the inner break leaves the column and the outer
        // condition then ends the search.
        for (int x = area.left(); x <= area.right() && firstInk < 0; ++x)
            for (int y = area.top(); y <= area.bottom(); ++y) {
                // This c hides the table row's c inside the loop only; further down, &c - cases
                // means the row again.
                const QColor c = shot.pixelColor(x, y);
                // The three channel differences are added, so faint edge pixels do not count as
                // ink: 30 in each channel makes 90 and is still ignored.
                if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) > 90) {
                    firstInk = x;
                    break;
                }
            }
        // With no ink at all firstInk stays -1, which fails here as well.
        EXPECT_GT(firstInk, area.left()) << "no ink at the label's left edge, where a cut would leave it";
        // Pictures are saved only when this variable is set. The row's index, 0 to 2, goes into
        // the name so that they do not overwrite each other.
        if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
            shot.save(QString(folder) + "/dialog-chrome-subtitle-" + QString::number(&c - cases) + ".png");
    }
}

TEST(KivoSiteLink, HoverTintAndPill)
{
    KivoSiteLink link;
    EXPECT_EQ(link.toolTip(), "Open kivo.app");
    EXPECT_EQ(link.labelColor(), PlissaChrome::inkSecondary().color());
    // The hover event is sent straight to the widget, so the test needs no real pointer.
    QEvent enter(QEvent::HoverEnter);
    QApplication::sendEvent(&link, &enter);
    EXPECT_TRUE(link.isHovered());
    EXPECT_EQ(link.labelColor(), PlissaChrome::ink().color());
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    // No leave event comes before this, so being disabled has to win over the hover colour.
    link.setEnabled(false);
    EXPECT_EQ(link.labelColor(), PlissaChrome::inkSecondary().color()) << "disabled: its tint";
    EXPECT_DOUBLE_EQ(link.opacity(), 0.45);
}

TEST_F(ToolSheetTest, SheetLooksRight)
{
    ToolSheetAnswer answer;
    controller->capture(editable, selection({ "photo.png" }), registry, false, answer.completion());
    editable->lastReport->setHint(0, "Smaller files, slightly softer detail.");
    // Gives the panel its size from its content before it is drawn into an image; grab does not
    // need it on screen.
    controller->panel().adjustSize();
    const QImage shot = controller->panel().grab().toImage();
    EXPECT_EQ(controller->panel().width(), 320);
    // The primary button is drawn in the accent colour at its place.
    KivoButton* primary = controller->view()->primaryButton();
    // Half way along the button and 3 below its top edge, in the panel's coordinates.
    const QPoint inside = primary->mapTo(&controller->panel(), QPoint(primary->width() / 2, 3));
    // Scaled to device pixels: at a ratio of 2, the point (100, 20) is read at (200, 40).
    const QColor fill = shot.pixelColor(inside * shot.devicePixelRatio());
    const QColor accent = PlissaChrome::accent().color();
    // A summed difference below 40 over the three channels passes, which leaves room for slight
    // shading.
    EXPECT_LT(std::abs(fill.red() - accent.red()) + std::abs(fill.green() - accent.green()) + std::abs(fill.blue() - accent.blue()), 40)
        << fill.name().toStdString();
    // The button's right edge may reach 304 at most, 16 short of the panel's width of 320.
    EXPECT_LE(primary->mapTo(&controller->panel(), QPoint(primary->width(), 0)).x(), 320 - 16) << "inside the padding";
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
        shot.save(QString(folder) + "/tool-sheet.png");
    // Ends the open capture while its answer is still there to receive the error.
    controller.reset();
}
