/*
 * Exercises the panel that asks the user to pick a folder before a rename, first as a widget and
 * then through the call that returns the choice. The first test builds the panel itself, checks
 * its texts and start folder, then shows it to check the layout. The second lets
 * RenameAction::chooseParent open the panel and answers it from a queued timer. Both need a
 * running QApplication, which neither test creates.
 */
#include "KivoActions/Rename/RenameAction.h"
#include "KivoActions/Rename/RenameFolderPanel.h"
#include "KivoActions/tests/FileActionDisk.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>

#include <cstdlib>

namespace kivo {
namespace {

namespace fs = std::filesystem;

TEST(RenameFolderPanel, SaysWhyItAsksAndStartsInTheFolder)
{
    test::TemporaryFolder folder;
    fs::create_directories(folder / "Holiday Photos/2024");
    const QUrl parent = test::fileActionUrl(folder / "Holiday Photos");
    std::unique_ptr<QFileDialog> panel = makeRenameFolderPanel(parent);
    EXPECT_EQ(panel->windowTitle(), "Allow Rename in \u2068Holiday Photos\u2069");
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), "Allow Rename");
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(QDir::cleanPath(panel->directory().absolutePath()), QString::fromStdString((folder / "Holiday Photos").string()));
    auto* message = panel->findChild<QLabel*>("renameFolderPanelMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text().toStdString(), "Renaming in place requires access to the containing folder. Choose \u2068"
            + (folder / "Holiday Photos").string() + "\u2069.");

    // Laid out as a user sees it: the reason sits below everything else,
    // inside the panel, overlapping nothing.
    panel->resize(640, 420);
    panel->show();
    // Showing only queues layout work; without this the geometry read next could predate the
    // resize.
    QApplication::processEvents();
    const QRect reason = message->geometry();
    EXPECT_TRUE(panel->rect().contains(reason)) << "the reason is clipped";
    // geometry() is relative to the parent widget, so only direct children can be compared with
    // the label's rectangle.
    for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child == message || !child->isVisible())
            continue;
        EXPECT_FALSE(child->geometry().intersects(reason)) << child->metaObject()->className() << " overlaps the reason";
    }
    // Set the variable to a file path to keep an image of the panel; unset, nothing is written.
    if (const char* shot = std::getenv("KIVO_RENAME_PANEL_SHOT"))
        panel->grab().save(shot);
}

TEST(RenameFolderPanel, AnswersTheChosenFolderOrNothing)
{
    test::TemporaryFolder folder;
    const QUrl parent = test::fileActionUrl(folder.path());
    for (const bool accept : { true, false }) {
        SCOPED_TRACE(accept);
        // Queued before chooseParent because that call returns only once the panel is answered;
        // the timer then fires in the event loop that runs meanwhile.
        QTimer::singleShot(0, [accept] {
            // The slot is called by name because QFileDialog declares accept() protected.
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* panel = qobject_cast<QFileDialog*>(window); panel && panel->isVisible())
                    QMetaObject::invokeMethod(panel, accept ? "accept" : "reject");
        });
        const std::optional<QUrl> chosen = RenameAction::chooseParent(parent);
        if (accept) {
            ASSERT_TRUE(chosen.has_value());
            EXPECT_EQ(QDir::cleanPath(chosen->toLocalFile()), QString::fromStdString(folder.path().string()));
        } else {
            EXPECT_FALSE(chosen.has_value());
        }
    }
}

}
}
