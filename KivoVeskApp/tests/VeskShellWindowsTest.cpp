#include "KivoDesign/KivoLogo.h"
#include "KivoVeskApp/Shell/VeskLauncherWindow.h"
#include "KivoVeskApp/Shell/VeskShellTray.h"
#include "PlissaMac/MenuBarIcon.h"

#include <QtCore/QDir>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSystemTrayIcon>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace kivo;

namespace {

struct ShellActionLog {
    QStringList asked;
    VeskShellActions actions()
    {
        VeskShellActions a;
        a.activateAction = [this](const QString& name) { asked << name; };
        // The default keys as the app reports them; scrolling has none.
        a.shortcutText = [](const QString& name) {
            if (name == QLatin1String("capture-area"))
                return QStringLiteral("Ctrl+Shift+4");
            if (name == QLatin1String("capture-window"))
                return QStringLiteral("Ctrl+Shift+5");
            if (name == QLatin1String("capture-fullscreen"))
                return QStringLiteral("Ctrl+Shift+3");
            return QString();
        };
        return a;
    }
};

void saveShellScreenshot(const QImage& image, const char* name)
{
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
        image.save(QString(folder) + "/" + name);
}

// The application icon as installed: the family logo in its colours.
QImage renderAppIcon(int size)
{
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    KivoLogo::draw(painter, QSizeF(size, size), KivoLogo::Style::color, Qt::black);
    return icon;
}

}

TEST(VeskLauncherWindow, EveryButtonAsksForItsActionAndShowsItsShortcut)
{
    ShellActionLog log;
    VeskLauncherWindow window(log.actions());
    window.adjustSize();
    for (const char* name : { "capture-area", "capture-window", "capture-fullscreen", "capture-scrolling", "open", "quit" }) {
        QPushButton* button = window.button(name);
        ASSERT_TRUE(button) << name;
        button->click();
    }
    EXPECT_EQ(log.asked,
        QStringList({ "capture-area", "capture-window", "capture-fullscreen", "capture-scrolling", "open", "quit" }));
    EXPECT_EQ(window.button("capture-area")->findChild<QLabel*>("shortcut")->text(), "Ctrl+Shift+4");
    EXPECT_EQ(window.button("capture-window")->findChild<QLabel*>("shortcut")->text(), "Ctrl+Shift+5");
    EXPECT_TRUE(window.button("capture-scrolling")->findChild<QLabel*>("shortcut")->text().isEmpty());
    EXPECT_EQ(window.button("capture-area")->accessibleName(), "Capture Area");
    const QImage shot = window.grab().toImage();
    EXPECT_GE(shot.width(), 300);
    saveShellScreenshot(shot, "launcher-window.png");
}

TEST(VeskShellTray, WithoutATrayHostTheLauncherWindowIsTheWayIn)
{
    ShellActionLog log;
    VeskShellTray noTray(log.actions(), [] { return new QMenu; }, false);
    ASSERT_TRUE(noTray.launcher());
    EXPECT_TRUE(noTray.launcher()->isVisible());
    EXPECT_FALSE(noTray.statusIcon());
    noTray.launcher()->close();
    noTray.activate();
    EXPECT_TRUE(noTray.launcher()->isVisible());

    VeskShellTray tray(log.actions(), [] { return new QMenu; }, true);
    EXPECT_FALSE(tray.launcher());
    ASSERT_TRUE(tray.statusIcon());
    EXPECT_EQ(tray.statusIcon()->trayIcon()->contextMenu(), tray.menu());
    // The status item's title has no place in a tray but its tooltip.
    tray.setTitle(QStringLiteral("\u25CF 01:05"));
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Kivo Vesk \u2014 \u25CF 01:05"));
    tray.setTitle({});
    EXPECT_EQ(tray.toolTip(), "Kivo Vesk");
}

TEST(VeskAppIcons, TheInstalledIconsAreTheLogoAtEverySize)
{
    const QString folder = QStringLiteral(KIVO_SOURCE_DIR "/KivoVeskApp/Shell/desktop/icons/hicolor");
    for (int size : { 16, 24, 32, 48, 64, 128, 256, 512 }) {
        SCOPED_TRACE(size);
        const QImage expected = renderAppIcon(size);
        const QString file = folder + QString("/%1x%1/apps/dev.kivo.KivoVesk.png").arg(size);
        if (const char* out = std::getenv("KIVO_ICON_DIR")) {
            QDir().mkpath(QString(out) + QString("/%1x%1/apps").arg(size));
            expected.save(QString(out) + QString("/%1x%1/apps/dev.kivo.KivoVesk.png").arg(size));
        }
        const QImage installed = QImage(file).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(installed.size(), QSize(size, size)) << file.toStdString();
        int differing = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QRgb a = installed.pixel(x, y), b = expected.pixel(x, y);
                differing += std::abs(qRed(a) - qRed(b)) > 8 || std::abs(qAlpha(a) - qAlpha(b)) > 8;
            }
        EXPECT_LE(differing, size * size / 100);
        // Not blank: the logo covers a good part of the square.
        int opaque = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                opaque += qAlpha(expected.pixel(x, y)) > 128;
        EXPECT_GT(opaque, size * size / 5);
    }
}
