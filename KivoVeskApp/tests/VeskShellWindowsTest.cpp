#include "KivoDesign/KivoLogo.h"
#include "KivoVeskApp/Shell/VeskAppStrings.h"
#include "KivoVeskApp/Shell/VeskLauncherWindow.h"
#include "KivoVeskApp/Shell/VeskShellTray.h"
#include "KivoDesign/KivoProductMark.h"
#include "PlissaMac/MenuBarIcon.h"
#include "Platform/Localization.h"
#include "Platform/VirtualClock.h"

#include <QtCore/QDir>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>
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

// Without a tray (stock GNOME) the launcher is the only way to the jobs that
// the wheel and the shelf start: it opens their window and undoes the newest.
TEST(VeskLauncherWindow, OffersTheJobsWindowAndTheNewestJobsUndo)
{
    ShellActionLog log;
    VeskShellActions actions = log.actions();
    int jobsOpened = 0;
    int undone = 0;
    std::optional<QString> undoTitle;
    actions.openJobs = [&] { ++jobsOpened; };
    actions.undoTitle = [&] { return undoTitle; };
    actions.undoLast = [&] { ++undone; };
    VeskLauncherWindow window(actions);
    window.adjustSize();
    QPushButton* jobs = window.button("jobs");
    QPushButton* undo = window.button("undo");
    ASSERT_TRUE(jobs);
    ASSERT_TRUE(undo);
    EXPECT_EQ(jobs->findChild<QLabel*>("title")->text(), QStringLiteral("Jobs\u2026"));
    EXPECT_EQ(undo->findChild<QLabel*>("title")->text(), "Undo");
    EXPECT_FALSE(undo->isEnabled()) << "nothing to undo yet";

    undoTitle = QStringLiteral("Undo Move To\u2026");
    window.refresh();
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->findChild<QLabel*>("title")->text(), *undoTitle);
    jobs->click();
    undo->click();
    EXPECT_EQ(jobsOpened, 1);
    EXPECT_EQ(undone, 1);
    EXPECT_TRUE(log.asked.isEmpty()) << "neither goes through the shell's verbs";
    saveShellScreenshot(window.grab().toImage(), "launcher-window-jobs.png");

    // Without the host's jobs, no such rows.
    VeskLauncherWindow bare(log.actions());
    EXPECT_FALSE(bare.button("jobs"));
    EXPECT_FALSE(bare.button("undo"));
}

// Every text the launcher shows, and every name it gives a screen reader, in
// the order its widgets were made.
QStringList launcherTexts(const char* language)
{
    setLanguageOverride(language);
    ShellActionLog log;
    VeskShellActions actions = log.actions();
    actions.openJobs = [] { };
    actions.undoTitle = [] { return std::optional<QString>(); };
    actions.undoLast = [] { };
    VeskLauncherWindow window(actions);
    setLanguageOverride("");
    QStringList texts;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            texts << label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            texts << button->text();
        texts << widget->accessibleName();
    }
    return texts;
}

// With the system in Vietnamese the launcher reads in Vietnamese: no text it
// shows is the English one, but for the program's name and the keys.
TEST(VeskLauncherWindow, SpeaksTheUsersLanguage)
{
    loadVeskAppStrings();
    const QStringList english = launcherTexts("en");
    const QStringList vietnamese = launcherTexts("vi");
    ASSERT_EQ(english.size(), vietnamese.size());
    const QStringList same { "", "Kivo Vesk", "Ctrl+Shift+3", "Ctrl+Shift+4", "Ctrl+Shift+5" };
    int translated = 0;
    for (qsizetype i = 0; i < english.size(); ++i) {
        if (same.contains(english[i]))
            continue;
        EXPECT_NE(vietnamese[i], english[i]) << "left in English";
        ++translated;
    }
    EXPECT_GE(translated, 12) << "every row, the subtitle, the note and Quit";
    EXPECT_TRUE(vietnamese.contains(QStringLiteral("Chụp vùng")));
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

// The panel often starts after the app at login: the launcher stands in
// until a tray host is there, then the icon takes its place.
TEST(VeskShellTray, ATrayHostThatComesLaterTakesTheLaunchersPlace)
{
    ShellActionLog log;
    VirtualClock clock;
    bool host = false;
    int probes = 0;
    VeskShellTray tray(
        log.actions(), [] { return new QMenu; }, std::nullopt, nullptr,
        [&] {
            ++probes;
            return host;
        },
        clock);
    ASSERT_TRUE(tray.launcher());
    EXPECT_FALSE(tray.statusIcon());
    clock.advance(VeskShellTray::hostPollInterval * 3);
    EXPECT_EQ(probes, 4);
    EXPECT_TRUE(tray.launcher());
    host = true;
    clock.advance(VeskShellTray::hostPollInterval);
    EXPECT_FALSE(tray.launcher());
    ASSERT_TRUE(tray.statusIcon());
    EXPECT_EQ(tray.statusIcon()->trayIcon()->contextMenu(), tray.menu());
    EXPECT_TRUE(tray.statusIcon()->trayIcon()->isVisible());
    // Found once: no more looking.
    clock.advance(VeskShellTray::hostPollInterval * 5);
    EXPECT_EQ(probes, 5);
}

// The tray icon carries a theme name the panel recolours (light on a dark
// panel), with the drawn mark behind it; a badge exists only as drawn.
TEST(VeskShellTray, TheIdleIconIsTheInstalledSymbolicIconByName)
{
    ShellActionLog log;
    VeskShellTray tray(log.actions(), [] { return new QMenu; }, true);
    ASSERT_TRUE(tray.statusIcon());
    const QIcon icon = tray.statusIcon()->trayIcon()->icon();
    EXPECT_EQ(icon.name(), QString::fromLatin1(VeskShellTray::themeIconName));
    EXPECT_FALSE(icon.pixmap(22, 22).isNull());
    tray.statusIcon()->setState(MenuBarIconState::attention());
    EXPECT_TRUE(tray.statusIcon()->trayIcon()->icon().name().isEmpty());

    // The installed symbolic icon is the same mark: drawn at 32 px, their
    // coverage matches pixel for pixel (within antialiasing).
    QSvgRenderer svg(QStringLiteral(KIVO_SOURCE_DIR "/KivoVeskApp/Shell/desktop/icons/hicolor/scalable/apps/")
        + QString::fromLatin1(VeskShellTray::themeIconName) + QStringLiteral(".svg"));
    ASSERT_TRUE(svg.isValid());
    QImage installed(32, 32, QImage::Format_ARGB32_Premultiplied);
    installed.fill(Qt::transparent);
    QPainter painter(&installed);
    svg.render(&painter, QRectF(0, 0, 32, 32));
    painter.end();
    QImage mark(32, 32, QImage::Format_ARGB32_Premultiplied);
    mark.fill(Qt::transparent);
    QPainter markPainter(&mark);
    markPainter.setRenderHint(QPainter::Antialiasing);
    markPainter.fillPath(KivoProductMarks::path(KivoProductMark::vesk, QRectF(0, 0, 32, 32)), Qt::black);
    markPainter.end();
    int differing = 0, covered = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            covered += qAlpha(mark.pixel(x, y)) > 128;
            differing += std::abs(qAlpha(installed.pixel(x, y)) - qAlpha(mark.pixel(x, y))) > 64;
        }
    EXPECT_GT(covered, 100);
    EXPECT_EQ(differing, 0);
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
