#include "KivoVeskApp/Recording/VeskRecordingPanels.h"

#include "Platform/DesktopSession.h"

#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

using namespace kivo;

// Only GNOME on Wayland keeps no app window above the others: there the
// recording bar says so; everywhere else it stays above and says nothing.
TEST(VeskRecordingPanelsNotice, OnlyGnomeOnWaylandGetsTheNotice)
{
    struct Case {
        std::map<std::string, std::string> environment;
        bool notice;
    };
    const Case cases[] = {
        { { { "XDG_SESSION_TYPE", "wayland" }, { "WAYLAND_DISPLAY", "wayland-0" }, { "XDG_CURRENT_DESKTOP", "GNOME" } }, true },
        { { { "XDG_SESSION_TYPE", "wayland" }, { "WAYLAND_DISPLAY", "wayland-0" }, { "XDG_CURRENT_DESKTOP", "ubuntu:GNOME" } }, true },
        { { { "XDG_SESSION_TYPE", "wayland" }, { "WAYLAND_DISPLAY", "wayland-0" }, { "XDG_CURRENT_DESKTOP", "KDE" } }, false },
        { { { "XDG_SESSION_TYPE", "x11" }, { "XDG_CURRENT_DESKTOP", "GNOME" } }, false },
    };
    for (const auto& [variables, notice] : cases) {
        const auto session = DesktopSession::fromEnvironment([&variables](const char* name) -> const char* {
            const auto found = variables.find(name);
            return found == variables.end() ? nullptr : found->second.c_str();
        });
        const QString text = VeskRecordingPanels::keepAboveNotice(session);
        EXPECT_EQ(!text.isEmpty(), notice) << variables.at("XDG_CURRENT_DESKTOP");
        if (notice)
            EXPECT_TRUE(text.contains(QStringLiteral("kivo-vesk stop"))) << text.toStdString();
    }
}

TEST(VeskRecordingPanelsNotice, TheNoticeSitsUnderTheBarAndTakesNoClicks)
{
    const QRect bar(400, 600, 300, 44);
    const QString notice = VeskRecordingPanels::keepAboveNotice(DesktopSession::fromEnvironment([](const char* name) -> const char* {
        static const std::map<std::string, std::string> gnomeWayland { { "XDG_SESSION_TYPE", "wayland" }, { "WAYLAND_DISPLAY", "wayland-0" },
            { "XDG_CURRENT_DESKTOP", "GNOME" } };
        const auto found = gnomeWayland.find(name);
        return found == gnomeWayland.end() ? nullptr : found->second.c_str();
    }));
    std::unique_ptr<QWidget> panel(VeskRecordingPanels::makeNoticePanel(notice, bar));
    EXPECT_GT(panel->y(), bar.bottom());
    EXPECT_EQ(panel->x() + panel->width() / 2, bar.center().x());
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    ASSERT_NE(panel->findChild<QLabel*>(), nullptr);
    EXPECT_EQ(panel->findChild<QLabel*>()->textFormat(), Qt::PlainText);
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
        panel->grab().save(QString::fromUtf8(folder) + "/recording-keep-above-notice.png");
}
