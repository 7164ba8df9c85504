// Add image through the real file dialog on the editor window.

#include "KivoVeskApp/Editor/VeskToolbar.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"

#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>

namespace kivo::test {
namespace {

// Hidden dialogs are passed over, so an earlier one that is closed but not yet deleted is not
// mistaken for an open one. Null means none is showing.
QFileDialog* visibleFileDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

TEST_F(EditorWindowTest, AddImageWithAFileThatIsNotAnImageShowsAnAlertOnTheEditorAndInsertsNothing)
{
    auto& controller = openFile({ 300, 200 });
    const std::size_t layers = controller.model().document().layers.size();
    const auto good = writeImage("good.png", { 40, 30 });
    // Named like a PNG but holding plain text, so only reading its content can reveal it.
    const auto notAnImage = folder.write("notes.png", "not an image");

    controller.toolbar().choose(VeskToolKind::addImage);
    QFileDialog* dialog = visibleFileDialog();
    ASSERT_TRUE(dialog);
    dialog->setDirectory(QString::fromStdString(folder.path().string()));
    // The object name of the name field in Qt's own dialog; a native dialog has no such child.
    auto* names = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(names);
    // Qt's dialog takes several files as quoted names, here "good.png" "notes.png", looked up in
    // the directory set above.
    names->setText(QStringLiteral("\"%1\" \"%2\"").arg(QString::fromStdString(good.filename().string()),
        QString::fromStdString(notAnImage.filename().string())));
    ASSERT_EQ(dialog->selectedFiles().size(), 2);
    // QFileDialog makes accept protected, so it is called through QDialog, where it is public;
    // being virtual, it still runs the file dialog's version.
    static_cast<QDialog*>(dialog)->accept();
    settle();

    EXPECT_FALSE(visibleFileDialog());
    const auto alerts = visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u) << "the failure is shown";
    EXPECT_EQ(alerts.front()->parentWidget(), controller.window()) << "on the editor window, as its sheet";
    EXPECT_EQ(controller.model().document().layers.size(), layers) << "neither file is inserted";
    click(*alerts.front(), "OK");
    settle();

    // A good file alone is inserted.
    controller.toolbar().choose(VeskToolKind::addImage);
    dialog = visibleFileDialog();
    ASSERT_TRUE(dialog);
    dialog->selectFile(QString::fromStdString(good.string()));
    static_cast<QDialog*>(dialog)->accept();
    settle();
    EXPECT_TRUE(visibleAlerts().empty());
    // Exactly one more than at the start, so nothing from the failed attempt was added late.
    EXPECT_EQ(controller.model().document().layers.size(), layers + 1);
}

}
}
