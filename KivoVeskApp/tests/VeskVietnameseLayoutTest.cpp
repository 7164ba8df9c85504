/*
 * Builds windows and bars offscreen or on a test display in Vietnamese, gives them a size, and
 * measures whether their texts fit. A shared checker walks the widget tree of a root and returns
 * one line of text per problem, so an empty list means a pass. The window tests follow one order:
 * build with stub inputs, show, let pending events run, optionally save a picture, then check.
 * Settling comes before measuring because the checker reads the geometry as it stands. A last test
 * feeds the checker a known bad layout and a good one.
 */
#include "KivoVeskApp/Recording/VeskRecordingControlBar.h"
#include "KivoVeskApp/Recording/VeskRecordingControlModel.h"
#include "KivoVeskApp/Recording/VeskRecordingMicrophonePermission.h"
#include "KivoVeskApp/Review/RecordingEditBar.h"
#include "KivoVeskApp/Review/RecordingReviewBar.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "KivoVeskApp/Review/RecordingReviewWindowSizing.h"
#include "KivoVeskApp/Shell/VeskAppStrings.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsTab.h"
#include "Platform/Defaults.h"
#include "Platform/Localization.h"
#include "Platform/MainThread.h"
#include "Platform/VirtualClock.h"
#include "PlissaMac/SettingsShellMetrics.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>

namespace kivo::test {
namespace {

// Vietnamese runs a third longer than English: every text of a window must
// still show whole at the window's smallest size, and no control may lie over
// another.
std::vector<std::string> vietnameseLayoutProblems(QWidget* root)
{
    std::vector<std::string> problems;
    // Holds only widgets that passed the filters below, with their rectangles in root coordinates;
    // the overlap pass compares nothing else.
    std::vector<std::pair<QWidget*, QRect>> controls;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        // isVisibleTo asks whether the widget would show if root did, so the check also works on a
        // root that was never shown. Pages hidden inside root are left out.
        if (!widget->isVisibleTo(root) || widget->width() <= 0)
            continue;
        QString text;
        int needed = 0;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->text().isEmpty())
                continue;
            text = label->text();
            // A wrapping label may be narrower than its whole text, so only its minimum width
            // counts here; the height test below catches lines that no longer fit. A label without
            // wrapping needs its full one-line width.
            needed = label->wordWrap() ? label->minimumSizeHint().width() : label->sizeHint().width();
            if (label->wordWrap() && label->heightForWidth(label->width()) > label->height())
                problems.push_back("cut off at the bottom: " + text.toStdString());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (button->text().isEmpty())
                continue;
            text = button->text();
            needed = button->sizeHint().width();
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            text = combo->currentText();
            needed = combo->minimumSizeHint().width();
        } else {
            continue;
        }
        if (widget->width() < needed)
            problems.push_back("clipped (" + std::to_string(widget->width()) + " < " + std::to_string(needed)
                + " px): " + text.toStdString());
        // Controls can have different parents, so positions are mapped to root before they are
        // compared.
        controls.emplace_back(widget, QRect(widget->mapTo(root, QPoint(0, 0)), widget->size()));
    }
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const auto& [a, aRect] = controls[i];
            const auto& [b, bRect] = controls[j];
            // A control nested in another lies over it by design.
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            const QRect shared = aRect.intersected(bRect);
            // Both sides must exceed one pixel: a shared strip 1 px wide and 30 px high passes, a
            // shared 2 by 2 corner is reported.
            if (shared.width() > 1 && shared.height() > 1)
                problems.push_back("overlap: \"" + a->property("text").toString().toStdString()
                    + "\" and \"" + b->property("text").toString().toStdString() + "\"");
        }
    return problems;
}

void vietnameseLayoutSettle()
{
    // Work drained from MainThread can post new Qt events, which the next round then handles.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        MainThread::drainForTesting();
    }
}

// Kept as a picture to look at when KIVO_SCREENSHOT_DIR is set.
void vietnameseLayoutKeep(QWidget* widget, const QString& name)
{
    // The result of save is ignored, so a folder that cannot be written fails no test.
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
        widget->grab().save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
}

class VeskVietnameseLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Strings and language are set before a test body builds its widgets, so the texts are
        // Vietnamese from construction on.
        loadVeskAppStrings();
        setLanguageOverride("vi");
    }
    void TearDown() override { setLanguageOverride(""); }
    // GoogleTest makes a new fixture for each test, so settings do not carry over between tests,
    // though the panes of one test share this store.
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
};

// The settings window at its smallest: the detail column beside the widest
// sidebar the user may drag it to.
TEST_F(VeskVietnameseLayout, SettingsPanesShowEveryTextAtTheSmallestWindow)
{
    const int detailWidth = 680 - int(SettingsShellMetrics::sidebarMinWidth) - 1;
    for (const auto pane : VeskSettingsPanes::allCases) {
        if (pane == VeskSettingsPane::uploads)
            continue; // the upload module's own view
        VeskSettingsTab::Environment environment;
        environment.defaults = defaults.get();
        environment.capabilities = RecordingCapabilities { true, true, true, "libx264", "libx265" };
        environment.permissionGranted = true;
        environment.microphonePermission = [] { return std::make_shared<VeskRecordingMicrophonePermission>([] { return 3; }, nullptr); };
        VeskSettingsTab tab(pane, environment);
        tab.resize(detailWidth, 900);
        tab.show();
        vietnameseLayoutSettle();
        // Only the width is under test, so the height grows to what the pane asks for: a hint of
        // 1200 gives 1200, a hint of 700 stays at 900. The new size needs another settle.
        tab.resize(detailWidth, std::max(900, tab.sizeHint().height()));
        vietnameseLayoutSettle();
        vietnameseLayoutKeep(&tab, QStringLiteral("settings-vi-%1").arg(QString::fromStdString(VeskSettingsPanes::rawValue(pane))));
        // Qt can hold a top-level widget at its layout's minimum, so a pane needing more room
        // could end up wider than asked and pass the text check. This catches that case.
        EXPECT_LE(tab.minimumSizeHint().width(), detailWidth) << VeskSettingsPanes::rawValue(pane);
        for (const auto& problem : vietnameseLayoutProblems(&tab))
            ADD_FAILURE() << VeskSettingsPanes::rawValue(pane) << ": " << problem;
    }
}

TEST_F(VeskVietnameseLayout, ReviewBarsShowEveryTextAtTheSmallestWindow)
{
    RecordingReviewModel::Setup setup;
    setup.url = "/nonexistent/layout.mp4";
    setup.ownsSource = true;
    setup.defaults = defaults.get();
    setup.source = VideoSourceInfo(MediaTime(65, 1), QSizeF(1280, 720), MediaTime(1, 30), true, fourCharCode("avc1"),
        50'000'000, 4'000'000);
    RecordingReviewModel model(std::move(setup));
    const int width = int(RecordingReviewWindowSizing::minimumWidth);
    // Declared after the model, so both bars are destroyed before it.
    RecordingEditBar edit(model, {});
    RecordingReviewBar review(model, {});
    for (QWidget* bar : std::initializer_list<QWidget*> { &edit, &review }) {
        bar->resize(width, bar->sizeHint().height());
        bar->show();
    }
    vietnameseLayoutSettle();
    vietnameseLayoutKeep(&edit, QStringLiteral("review-edit-bar-vi"));
    vietnameseLayoutKeep(&review, QStringLiteral("review-bar-vi"));
    for (QWidget* bar : std::initializer_list<QWidget*> { &edit, &review }) {
        EXPECT_LE(bar->minimumSizeHint().width(), width);
        for (const auto& problem : vietnameseLayoutProblems(bar))
            ADD_FAILURE() << bar->metaObject()->className() << ": " << problem;
    }
}

// The recording bar keeps its fixed size: its texts must fit it in Vietnamese.
TEST_F(VeskVietnameseLayout, RecordingBarShowsEveryText)
{
    // The model gets a pointer to this clock, so the clock is declared first and outlives it.
    VirtualClock clock;
    VeskRecordingControlModel::Setup setup;
    setup.capabilities.supportsMicrophone = true;
    setup.capabilities.supportsClickHighlight = true;
    setup.permission = std::make_shared<VeskRecordingMicrophonePermission>(
        [] { return 3; }, [](std::function<void(bool)> done) { done(false); });
    // An optional holding false is an answer, unlike an empty optional.
    setup.refreshCamera = [] { return std::optional<bool>(false); };
    setup.clock = &clock;
    VeskRecordingControlModel model(std::move(setup));
    VeskRecordingControlBar bar(model);
    // No resize here: the texts are measured against the size the bar takes by itself.
    bar.show();
    vietnameseLayoutSettle();
    vietnameseLayoutKeep(&bar, QStringLiteral("recording-bar-vi"));
    for (const auto& problem : vietnameseLayoutProblems(&bar))
        ADD_FAILURE() << problem;
}

// The check itself: a label narrower than its text and a button lying over
// another are both reported; the same controls given room are not.
TEST(VeskVietnameseLayoutCheck, FindsClippedTextAndOverlap)
{
    QWidget root;
    root.resize(600, 100);
    auto* label = new QLabel(QStringLiteral("Tốc độ khung hình"), &root);
    auto* first = new QPushButton(QStringLiteral("Lưu"), &root);
    auto* second = new QPushButton(QStringLiteral("Hủy"), &root);
    // At 20 px wide the label ends far left of the buttons at 300, so it adds a clipping problem
    // and no overlap.
    label->setGeometry(0, 0, 20, 20);
    first->setGeometry(QRect(QPoint(300, 0), first->sizeHint()));
    second->setGeometry(QRect(QPoint(310, 10), second->sizeHint()));
    // One clipped label plus one overlapping pair; the buttons have their hinted size and are not
    // clipped.
    EXPECT_EQ(vietnameseLayoutProblems(&root).size(), 2u);
    // Exactly the needed width passes, since only a smaller one is reported.
    label->setGeometry(0, 0, label->sizeHint().width(), 20);
    // right() is the last pixel inside the rectangle: a button from 300 with width 80 ends at 379,
    // so the other starts at 389 with 9 px free between them.
    second->move(first->geometry().right() + 10, 10);
    const auto problems = vietnameseLayoutProblems(&root);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();
}

}
}
