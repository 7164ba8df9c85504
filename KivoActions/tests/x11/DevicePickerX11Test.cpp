#include "KivoActions/Upload/AirDropAction.h"

#include "../KdeConnectStandIn.h"
#include "ActionsDesktop.h"
#include "testsupport/PeerRequirement.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QInputDialog>

#include <gtest/gtest.h>

#include <thread>

using namespace kivo;

namespace {

// The first visible input dialog, or null while there is none, so it can be polled.
QInputDialog* devicePickerDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QInputDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

}

TEST(DevicePickerOnX11, TheUserPicksTheSecondDeviceWithTheKeyboardAndTheFilesGoThere)
{
    SKIP_OR_FAIL_WITHOUT_PEER(QGuiApplication::platformName() == QLatin1String("xcb") && test::programIsAvailable("xdotool"),
        "an X display with a window manager (scripts/test-session) and xdotool");
    test::NearbyStandIn standIn({ { "phone1", "Pixel" }, { "tablet2", "Galaxy Tab" } });
    SKIP_OR_FAIL_WITHOUT_PEER(standIn.started, "dbus-daemon and python3-dbusmock");
    AirDropAction action(KdeConnectDevices(standIn.bus.connection()), &AirDropAction::pickWithDialog);
    std::optional<JobResult> result;
    std::thread job([&] { result = action.perform({ { FileItem(QUrl::fromLocalFile("/tmp/slides.pdf"), FileKind::pdf, 10) } }, {}); });

    QInputDialog* dialog = nullptr;
    // Keys go to the active window, so being visible is not enough.
    ASSERT_TRUE(test::chooserWaitFor([&] { return (dialog = devicePickerDialog()) && dialog->isActiveWindow(); }));
    QComboBox* devices = dialog->findChild<QComboBox*>();
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->count(), 2);
    EXPECT_EQ(devices->itemText(0), "Galaxy Tab");
    EXPECT_EQ(devices->itemText(1), "Pixel");
    ASSERT_TRUE(test::chooserXdotool({ "key", "Down" }));
    // Return confirms the current row, so it is sent only after the move down has taken effect.
    ASSERT_TRUE(test::chooserWaitFor([&] { return devices->currentIndex() == 1; }));
    ASSERT_TRUE(test::chooserXdotool({ "key", "Return" }));
    ASSERT_TRUE(test::chooserWaitFor([&] { return result.has_value(); }));
    job.join();
    EXPECT_EQ(result->total, 1);
    EXPECT_EQ(standIn.sharedUrls("phone1"), std::vector<std::string> { "file:///tmp/slides.pdf" });
    EXPECT_TRUE(standIn.sharedUrls("tablet2").empty());
}
