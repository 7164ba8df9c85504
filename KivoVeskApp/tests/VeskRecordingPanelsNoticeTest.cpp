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

// The notice is part of the bar's own window, under the capsule: a compositor
// that places each window itself cannot put it over the bar. The bar keeps its
// place and size; a narrow bar gets a notice wide enough to read.
TEST(VeskRecordingPanelsNotice, TheNoticeSitsUnderTheBarInTheBarsOwnWindow)
{
    const QString notice = VeskRecordingPanels::keepAboveNotice(DesktopSession::fromEnvironment([](const char* name) -> const char* {
        static const std::map<std::string, std::string> gnomeWayland { { "XDG_SESSION_TYPE", "wayland" }, { "WAYLAND_DISPLAY", "wayland-0" },
            { "XDG_CURRENT_DESKTOP", "GNOME" } };
        const auto found = gnomeWayland.find(name);
        return found == gnomeWayland.end() ? nullptr : found->second.c_str();
    }));
    QWidget panel;
    QWidget* box = VeskRecordingPanels::makeNotice(notice, &panel);
    EXPECT_EQ(box->window(), &panel);
    ASSERT_NE(box->findChild<QLabel*>(), nullptr);
    EXPECT_EQ(box->findChild<QLabel*>()->textFormat(), Qt::PlainText);

    for (const QRect& bar : { QRect(400, 600, 500, 44), QRect(400, 600, 301, 44) }) {
        SCOPED_TRACE(bar.width());
        const auto frames = VeskRecordingPanels::barWithNotice(bar, box);
        EXPECT_EQ(frames.bar.translated(frames.panel.topLeft()), bar);
        EXPECT_GT(frames.notice.top(), frames.bar.bottom());
        EXPECT_GE(frames.notice.height(), box->heightForWidth(frames.notice.width()));
        EXPECT_EQ(frames.notice.width(), std::max(bar.width(), 360));
        EXPECT_TRUE(QRect(QPoint(0, 0), frames.panel.size()).contains(frames.notice));
        EXPECT_LE(std::abs(frames.notice.center().x() - frames.bar.center().x()), 1);
    }
    const auto alone = VeskRecordingPanels::barWithNotice(QRect(400, 600, 500, 44), nullptr);
    EXPECT_EQ(alone.panel, QRect(400, 600, 500, 44));
    EXPECT_TRUE(alone.notice.isEmpty());
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR")) {
        box->resize(360, box->heightForWidth(360));
        box->grab().save(QString::fromUtf8(folder) + "/recording-keep-above-notice.png");
    }
}
