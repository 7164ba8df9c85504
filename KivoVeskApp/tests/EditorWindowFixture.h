#pragma once

#include "KivoVeskApp/Editor/VeskEditorCoordinator.h"
#include "KivoVeskApp/Editor/VeskEditorWindow.h"
#include "KivoVeskApp/Editor/VeskEditorWindowController.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/EditorModel/VeskUploadWorkflow.h"
#include "KivoVeskApp/tests/OutputWindowFixture.h"
#include "Platform/Defaults.h"
#include "Platform/MemoryPasteboard.h"
#include "Platform/VirtualClock.h"
#include "testsupport/TemporaryFolder.h"
#include "testsupport/X11WindowPlacement.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtTest/QTest>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <memory>

namespace kivo::test {

// Editors opened through a coordinator of their own, with in-memory
// preferences, a virtual clock and an in-memory clipboard; the quick-save
// folder is a temporary one.
class EditorWindowTest : public OutputWindowTest {
protected:
    void SetUp() override
    {
        saveQuicklyIntoTheTestFolder();
        coordinator = std::make_unique<VeskEditorCoordinator>(
            VeskEditorEnvironment { defaults.get(), &clock, &pasteboard, QSizeF(1920, 1080), false, uploadWorkflow() });
    }

    void TearDown() override
    {
        coordinator.reset();
        for (QWidget* widget : QApplication::topLevelWidgets())
            widget->deleteLater();
        settle();
    }

    // Runs queued steps and releases what was let go.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Uploads keep their shared store in the test's folder, never the user's.
    VeskUploadWorkflow::Factory uploadWorkflow() const
    {
        VeskUploadWorkflow::Setup setup;
        setup.privateFallback = folder.path() / "workflow";
        setup.privateDefaults = Defaults::inMemory();
        return [setup] { return VeskUploadWorkflow::make(setup); };
    }
    std::size_t savedFileCount() const
    {
        return std::size_t(std::distance(std::filesystem::directory_iterator(saves()), std::filesystem::directory_iterator()));
    }

    std::filesystem::path writeImage(const std::string& name, QSize size, QColor colour = QColor(40, 120, 200))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const auto path = folder.path() / name;
        image.save(QString::fromStdString(path.string()));
        return path;
    }

    VeskEditorWindowController& openFile(QSize size = QSize(1200, 800))
    {
        return coordinator->openImage(writeImage("shot.png", size));
    }

    static void edit(VeskEditorWindowController& controller)
    {
        controller.model().addAnnotation({ QUuid::createUuid(), AnnotationKind::shape(ShapeVariant::rect, { 10, 10, 90, 60 }),
            VeskStyle(VeskColor::defaultAnnotationColor, 3, 18, true, 12) });
    }

    // A press of the X server's own pointer (xdotool) at the widget's
    // centre, once the pointer is over it: while a popup is up it holds the
    // pointer, so the press goes where a user's would. Then a moment for the
    // answer (a test waits for the answer it expects).
    static void pointerClick(QWidget& target)
    {
        ASSERT_TRUE(aimPointerAt(target)) << "the pointer never came over the widget (or xdotool failed)";
        const int status = QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("click"), QStringLiteral("1") });
        ASSERT_EQ(status, 0) << "xdotool: not found or failed";
        for (int i = 0; i < 6; ++i) {
            QTest::qWait(50);
            settle();
        }
    }

    VirtualClock clock;
    MemoryPasteboard pasteboard;
    std::unique_ptr<VeskEditorCoordinator> coordinator;
};

}
