/*
 * Drives the editor's bottom bar against an editor model and records what the bar asks of its
 * surroundings. The callbacks given to the bar write into members of the fixture, share output
 * goes to a temporary folder, and the launcher fails on purpose. The tests set model state or
 * trigger buttons and menu actions, then compare the recorded values, the document or the files on
 * disk; the last one checks layout and painted pixels. The editor hook is shared by all tests, so
 * each one hands it back empty.
 */
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskBarMenu.h"
#include "KivoVeskApp/Editor/VeskBarText.h"
#include "KivoVeskApp/Editor/VeskBottomBar.h"
#include "KivoVeskApp/Editor/VeskDragHandleView.h"
#include "KivoVeskApp/Editor/VeskOpenEditorHook.h"
#include "KivoVeskApp/Editor/VeskShareSession.h"
#include "KivoVeskApp/EditorModel/VeskOutputSnapshot.h"
#include "KivoVeskApp/tests/EditorModelFixture.h"
#include "PlissaCore/PlissaChrome.h"
#include "Platform/ProcessLauncher.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>

#include <cstdlib>
#include <fstream>

using namespace kivo;
using namespace kivo::test;

namespace veskBottomBarTestLocal {

namespace fs = std::filesystem;

// Each start throws with the application's name, so no process runs and the error path can be
// recognised by its message.
class NoLauncher final : public ProcessLauncher {
public:
    void start(const std::string& application, const std::string&, const std::vector<std::string>&, EndHandler) override
    {
        throw ProcessLaunchError(application);
    }
};

// The ampersand in the last name is there for the menu's escaping, and the entry without arguments
// for mail shows that plain applications get just the file.
std::vector<VeskShareTarget> menuTargets(const fs::path& file)
{
    return { { QStringLiteral("Email..."), QStringLiteral("mail-send"), "xdg-email", { "--attach", file.string() } },
        { QStringLiteral("Image Viewer"), {}, "viewer", { file.string() } },
        { QStringLiteral("Draw & Paint"), {}, "draw", { file.string() } } };
}

class BottomBarTest : public EditorModelTest {
protected:
    void SetUp() override
    {
        EditorModelTest::SetUp();
        // Set before the bar exists, so that whatever a test shares lands in the fixture's folder.
        VeskOutputSnapshot::setOutputTemporaryFolderForTesting(folder.path() / "outputs");
        bar = std::make_unique<VeskBottomBar>(*model,
            VeskBottomBar::Actions { [this](std::optional<double> zoom) { zooms.push_back(zoom); }, [this] { ++copies; },
                [this](const std::exception& error) { errors.push_back(error.what()); } });
        bar->setShareLauncher(launcher, menuTargets);
        bar->resize(900, VeskBottomBar::height);
    }
    void TearDown() override
    {
        // The hook outlives the test, and a test may have left a lambda in it that refers to its
        // own local vector.
        openEditorHook() = nullptr;
        // Members are destroyed in reverse order, so the vectors below the bar would go before it;
        // resetting here keeps them alive for callbacks that reach them through the fixture.
        bar.reset();
    }

    // Builds a new menu on each call, so the check marks follow the model's present zoom. The
    // flags are appended in the order of the titles without clearing, so callers pass an empty
    // vector.
    std::vector<QString> zoomMenuTitles(std::vector<bool>* checked = nullptr)
    {
        auto menu = bar->zoomMenu()->buildMenu();
        std::vector<QString> titles;
        for (QAction* action : menu->actions()) {
            titles.push_back(action->text());
            if (checked)
                checked->push_back(action->isChecked());
        }
        return titles;
    }

    TemporaryFolder folder;
    NoLauncher launcher;
    std::unique_ptr<VeskBottomBar> bar;
    std::vector<std::optional<double>> zooms;
    int copies = 0;
    std::vector<std::string> errors;
};

}
using namespace veskBottomBarTestLocal;

TEST_F(BottomBarTest, ThePercentLabelTruncatesAndTheCheckedZoomItemAllowsATinyDifference)
{
    struct Case {
        double zoom;
        const char* label;
        int checkedRow; // -1: none
    };
    // The label cuts off the fraction: 1.4999 is 149.99 percent and reads 149 %, yet it still
    // checks the 150 % row, being only 0.0001 away. The 1.0009 and 1.002 cases bracket the
    // tolerance: 0.0009 off is still checked, 0.002 off is not, though both read 100 %.
    const Case cases[] = { { 1.0, "100 %", 2 }, { 1.0009, "100 %", 2 }, { 1.002, "100 %", -1 }, { 0.3339, "33 %", -1 },
        { 0.5, "50 %", 1 }, { 4.0, "400 %", 6 }, { 1.4999, "149 %", 3 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        model->setZoom(c.zoom);
        EXPECT_EQ(bar->zoomMenu()->text(), QString::fromUtf8(c.label));
        std::vector<bool> checked;
        const auto titles = zoomMenuTitles(&checked);
        ASSERT_EQ(titles, (std::vector<QString> { "Fit", "50 %", "100 %", "150 %", "200 %", "300 %", "400 %" }));
        // Comparing each row also catches a second check mark, or one left where none belongs.
        for (int row = 0; row < int(checked.size()); ++row)
            EXPECT_EQ(checked[row], row == c.checkedRow) << row;
    }
}

TEST_F(BottomBarTest, ZoomItemsAskTheWindowForAFactorOrAFit)
{
    auto menu = bar->zoomMenu()->buildMenu();
    menu->actions()[0]->trigger();
    menu->actions()[4]->trigger();
    // A fit has no factor of its own, so it arrives as an empty optional; row 4 is 200 % and
    // arrives as 2.0.
    EXPECT_EQ(zooms, (std::vector<std::optional<double>> { std::nullopt, 2.0 }));
}

TEST_F(BottomBarTest, TheControlsSayWhatTheyDo)
{
    EXPECT_EQ(bar->shareButton()->toolTip(), QStringLiteral("Share"));
    EXPECT_EQ(bar->duplicateButton()->accessibleName(), QStringLiteral("Duplicate shot"));
    EXPECT_EQ(bar->copyButton()->accessibleName(), QStringLiteral("Copy"));
    EXPECT_EQ(bar->copyButton()->toolTip(), QStringLiteral("Copy (Ctrl+C) \u00b7 Hold Alt to keep open"));
    bar->copyButton()->click();
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(bar->dragHandle()->title(), QStringLiteral("Drag Me"));
    // The title's width and room for the grips, never narrower than 120 points.
    EXPECT_EQ(bar->dragHandle()->width(),
        std::max(120, int(std::ceil(measuredTextWidth(QStringLiteral("Drag Me"), 12, QFont::Medium))) + 58));
    EXPECT_EQ(bar->dragHandle()->height(), 28);
    // Two letters and the 58 points for the grips stay below 120, so this one shows the minimum
    // width.
    VeskDragHandleView shortTitle(*model, {}, QStringLiteral("Go"));
    EXPECT_EQ(shortTitle.sizeHint(), QSize(120, 28));
}

TEST_F(BottomBarTest, DuplicateEndsTheEditFirstAndDoesNothingWithoutTheHook)
{
    const VeskDocument before = model->document();
    bar->duplicateButton()->click();
    EXPECT_EQ(model->document(), before);

    std::vector<VeskDocument> opened;
    openEditorHook() = [&opened](const VeskDocument& document) { opened.push_back(document); };
    int finished = 0;
    // Ending the text edit changes the document, which makes the order visible: a copy taken
    // before the edit ended would have no annotation.
    model->setFinishTextSession([this, &finished] {
        ++finished;
        add(rectangle({ 1, 1, 30, 30 }));
    });
    model->setIsEditingText(true);
    bar->duplicateButton()->click();
    EXPECT_EQ(finished, 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], model->document());
    EXPECT_EQ(opened[0].annotations.size(), 1u);
}

TEST_F(BottomBarTest, AFailedShareShowsTheErrorAndTheBarStaysUsable)
{
    // A plain file where the output folder should be makes the share fail; the stream is a
    // temporary, so the file is closed by the next line.
    std::ofstream(folder.path() / "in-the-way") << "x";
    VeskOutputSnapshot::setOutputTemporaryFolderForTesting(folder.path() / "in-the-way");
    bar->shareButton()->click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(bar->shareButton()->openState());

    VeskOutputSnapshot::setOutputTemporaryFolderForTesting(folder.path() / "outputs");
    // Sharing through the session and building the menu directly gives the test the actions
    // without a popup waiting for input.
    const fs::path file = bar->shareSession().share(*model);
    auto menu = bar->buildShareMenu(file);
    menu->actions()[2]->trigger(); // the first application, after the separator
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], "The application \u201cImage Viewer\u201d could not be started.");
    // A launch that failed must not count as output, or the model would take the picture as
    // delivered.
    EXPECT_FALSE(model->hasCompletedOutput());
}

TEST_F(BottomBarTest, TheShareMenuListsEmailThenTheApplicationsAndClosingRemovesItsFiles)
{
    const fs::path file = bar->shareSession().share(*model);
    auto menu = bar->buildShareMenu(file);
    std::vector<QString> texts;
    for (QAction* action : menu->actions())
        texts.push_back(action->isSeparator() ? QStringLiteral("--") : action->text());
    // Qt menus read a single ampersand as the mark of a shortcut letter, so a literal one has to
    // be doubled.
    EXPECT_EQ(texts, (std::vector<QString> { "Email...", "--", "Image Viewer", "Draw && Paint" }));

    bar->editorWindowWillClose();
    // The parent folder is checked, since removing just the file would leave an empty folder
    // behind for each share.
    EXPECT_FALSE(fs::exists(file.parent_path()));
}

TEST_F(BottomBarTest, TheIdleBarDrawsItsSurfaceZoomTileHandleAndUploadPlace)
{
    auto* upload = new QWidget;
    upload->setObjectName(QStringLiteral("upload"));
    bar->setUploadControl(upload);
    bar->resize(760, VeskBottomBar::height);
    bar->show();
    // Lets the pending layout and paint events run before geometry and pixels are read.
    QCoreApplication::processEvents();
    const QImage shot = bar->grab().toImage();
    const QRect handle = bar->dragHandle()->geometry();
    const QRect zoom = bar->zoomMenu()->geometry();
    // Left to right, 12 points apart; the upload control takes the last place.
    EXPECT_EQ(zoom.left(), 12);
    // QRect::right() is the last pixel inside, one less than left plus width, hence the extra 1
    // before the 12-point gap.
    EXPECT_EQ(handle.left(), zoom.right() + 1 + 12);
    EXPECT_EQ(upload->geometry().right(), 760 - 12 - 1);
    EXPECT_GE(upload->width(), VeskBottomBar::uploadControlMinimumWidth);
    EXPECT_EQ(bar->copyButton()->geometry().right() + 1 + 12, upload->geometry().left());
    const QColor surface = PlissaChrome::surface().color();
    EXPECT_EQ(shot.pixelColor(handle.center().x(), 2).rgb(), surface.rgb());
    // The pill's fill between the grip and the title, and the zoom tile.
    EXPECT_NE(shot.pixelColor(handle.left() + 6, handle.center().y()).rgb(), surface.rgb());
    EXPECT_NE(shot.pixelColor(zoom.left() + 3, zoom.center().y()).rgb(), surface.rgb());
}
