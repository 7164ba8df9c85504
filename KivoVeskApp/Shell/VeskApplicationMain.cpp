#include "KivoVeskApp/Shell/VeskApplicationMain.h"

#include "KivoCore/Family/AppLanguage.h"
#include "KivoEngines/EngineStartSweep.h"
#include "KivoPermissions/AppRelauncher.h"
#include "KivoVeskApp/Shell/AppDelegate.h"
#include "KivoVeskApp/Shell/VeskAppInfo.h"
#include "KivoVeskApp/Shell/VeskIntentImport.h"
#include "KivoVeskApp/Shell/VeskShellRequest.h"
#include "KivoVeskApp/Shell/VeskShellVerbs.h"
#include "KivoVeskApp/Shell/VeskSingleInstance.h"
#include "KivoVeskApp/Shell/VeskTerminationSignals.h"
#include "KivoVeskApp/Shell/VeskAppStrings.h"
#include "KivoVeskApp/Shell/VeskGraphicalSession.h"
#include "KivoVeskApp/Shell/VeskQtTranslations.h"
#include "Platform/Defaults.h"
#include "Platform/Localization.h"
#include "Platform/Log.h"
#include "PlissaCore/PlissaAccessibilitySettings.h"

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtGui/QSessionManager>
#include <QtWidgets/QApplication>

#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kivo {

// Every capture allocates a still of each display (8 MB at 1920 x 1080, 33 MB at
// 4K). Served by mmap, each one arrives as fresh pages that fault in one by one
// while the still is filled, which cost 300 to 700 ms per capture on a loaded
// virtual machine against 10 ms when the memory of the last capture is reused.
// So large blocks stay on the heap and freed ones are kept for the next capture.
// One arena for every thread: malloc_trim gives back the top of the main arena
// only, so stills freed into a worker thread's arena stayed resident for good
// (about 40 MB in an idle tray after the first captures).
void keepCaptureMemoryWarm()
{
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
        mallopt(M_ARENA_MAX, 1);
        return true;
    }();
    (void)done;
}

namespace {

// The session manager asks before logging out: the quit review runs with the
// user's interaction, and a refusal cancels the logout.
void reviewForSessionManager(AppDelegate& delegate, QSessionManager& manager)
{
    if (!manager.allowsInteraction())
        return;
    QEventLoop loop;
    bool mayQuit = true;
    bool answered = false;
    delegate.requestQuit([&](bool answer) {
        mayQuit = answer;
        answered = true;
        loop.quit();
    });
    if (!answered)
        loop.exec();
    manager.release();
    if (!mayQuit)
        manager.cancel();
}

// The image bytes of "annotate --stdin", up to 256 MB.
std::optional<std::string> readStandardInput()
{
    constexpr std::size_t limit = 256u << 20;
    std::string data;
    char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        data.append(buffer, got);
        if (data.size() > limit)
            return std::nullopt;
    }
    if (std::ferror(stdin))
        return std::nullopt;
    return data;
}

// Stages the bytes in the user's private folder and opens them; the staged
// copy is gone once the editor has read it. Errors go to standard error.
bool importStandardInput(const VeskShellRequest& request, const std::string& data, const VeskIntentImport::OpenFiles& open)
{
    VeskIntentFile file;
    file.name = request.dataName.toStdString();
    if (!request.dataType.isEmpty())
        file.declaredType = request.dataType.toStdString();
    file.data = data;
    try {
        VeskIntentImport::importFiles({ file }, open);
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kivo-vesk: %s\n", error.what());
        return false;
    }
}

int forwardToRunningInstance(const VeskShellRequest& request, const std::optional<std::string>& stdinData,
    const QVariantMap& platformData)
{
    QString error;
    if (request.kind == VeskShellRequest::Kind::openData) {
        // The running instance reads the staged file while it answers Open,
        // so the staging folder may go as soon as the call returns.
        const bool imported = importStandardInput(request, *stdinData, [&error, &platformData](const QList<QUrl>& urls) {
            VeskShellRequest open;
            open.kind = VeskShellRequest::Kind::open;
            for (const QUrl& url : urls)
                open.uris << url.toString(QUrl::FullyEncoded);
            if (!VeskSingleInstance::forward(QDBusConnection::sessionBus(), open, platformData, &error))
                throw std::runtime_error(error.toStdString());
        });
        return imported ? 0 : 1;
    }
    if (VeskSingleInstance::forward(QDBusConnection::sessionBus(), request, platformData, &error))
        return 0;
    std::fprintf(stderr, "kivo-vesk: Kivo Vesk is running but did not answer: %s\n", error.toLocal8Bit().constData());
    return 1;
}

// The activation token a later start passed on: Qt's Wayland client hands the
// one in XDG_ACTIVATION_TOKEN to the compositor at the next window activation
// (the capture overlay's) and then clears it, so the window the request opens
// may take the focus as if this process had been started for it.
void adoptActivationToken(const QString& token)
{
    static const Logger logger(VeskAppInfo::applicationID, "shell");
    const bool wayland = QGuiApplication::platformName() == QLatin1String("wayland");
    logger.info(std::string("request with the desktop's activation token") + (wayland ? "" : " (not Wayland: unused)"));
    if (wayland)
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
}

int printVersion()
{
    std::printf("%s %s\n", VeskAppInfo::displayName, VeskAppInfo::version());
    return 0;
}

// What a start answers by itself, with no window and no running instance:
// help, the version, and arguments it cannot read.
std::optional<int> answerWithoutTheApp(const VeskShellRequest& request)
{
    switch (request.kind) {
    case VeskShellRequest::Kind::help:
        std::fputs(VeskShellRequest::usage().toLocal8Bit().constData(), stdout);
        return 0;
    case VeskShellRequest::Kind::version:
        return printVersion();
    case VeskShellRequest::Kind::invalid:
        std::fprintf(stderr, "kivo-vesk: %s\n%s", request.problem.toLocal8Bit().constData(),
            VeskShellRequest::usage().toLocal8Bit().constData());
        return 2;
    default:
        return std::nullopt;
    }
}

// The image of "annotate --stdin", read before anything else; false (and
// said) when it cannot be.
bool readRequestInput(const VeskShellRequest& request, std::optional<std::string>& data)
{
    if (request.kind != VeskShellRequest::Kind::openData)
        return true;
    data = readStandardInput();
    if (data)
        return true;
    std::fputs("kivo-vesk: the image on standard input is larger than 256 MB or unreadable\n", stderr);
    return false;
}

// No display answers (a console, a remote shell): what needs no window still
// works, a running instance (in the desktop session, on the same bus) still
// takes requests, and anything else is refused in words, not by the
// toolkit's abort.
int runWithoutDisplay(int argc, char** argv)
{
    const QVariantMap launchData = VeskSingleInstance::platformData(VeskShellVerbs::launchPlatformData());
    QCoreApplication app(argc, argv);
    const VeskShellRequest request = VeskShellRequest::parse(QCoreApplication::arguments().mid(1), QDir::currentPath());
    if (const auto answered = answerWithoutTheApp(request))
        return *answered;
    applyInterfaceLanguage(Defaults::standard());
    loadVeskAppStrings();
    std::optional<std::string> stdinData;
    if (!readRequestInput(request, stdinData))
        return 1;
    if (VeskSingleInstance::isRunning(QDBusConnection::sessionBus()))
        return forwardToRunningInstance(request, stdinData, launchData);
    // Nothing runs, so nothing is left to quit or stop.
    if (request.kind == VeskShellRequest::Kind::action
        && (request.action == QLatin1String("quit") || request.action == QLatin1String("stop"))) {
        std::fprintf(stderr, "kivo-vesk: %s\n", localized("KivoVeskApp", "Kivo Vesk is not running.").c_str());
        return 0;
    }
    std::fprintf(stderr, "kivo-vesk: %s\n",
        localized("KivoVeskApp",
            "Kivo Vesk needs a graphical session, and no display answers here (DISPLAY and WAYLAND_DISPLAY). "
            "Start it from your desktop's applications menu, or from a terminal in the desktop session.")
            .c_str());
    return 1;
}

}

void applyApplicationIdentity()
{
    // The name only: a display name set here would be appended to every
    // window title under X11 ("Kivo Vesk · Beta — Kivo Vesk"). Alerts that
    // ask for the display name get this name all the same.
    QApplication::setApplicationName(QStringLiteral("Kivo Vesk"));
    // Settings > About shows it.
    QApplication::setApplicationVersion(QString::fromLatin1(VeskAppInfo::version()));
    QApplication::setOrganizationDomain(QStringLiteral("kivo.dev"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(VeskAppInfo::applicationID));
}

namespace {

extern "C" void ignoreClosedOutput(int) { }

// A write to a pipe nobody reads any more fails instead of ending the
// program. A restarted instance keeps the standard output and error of the
// one it replaced, and whatever read those (the terminal or launcher that
// started the old one) may go with it: its first lines there ended the new
// instance, and no app ran after the restart. A handler rather than ignoring
// the signal, so that programs started from here get the default again.
void keepRunningWhenOutputCloses()
{
    struct sigaction action {};
    action.sa_handler = ignoreClosedOutput;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &action, nullptr);
}

}

int runApplication(int argc, char** argv)
{
    keepRunningWhenOutputCloses();
    // The version needs no display: it is answered before the toolkit starts.
    if (argc == 2 && std::string_view(argv[1]) == "--version")
        return printVersion();
    if (!VeskGraphicalSession::prepare())
        return runWithoutDisplay(argc, argv);
    keepCaptureMemoryWarm();
    // Before Qt starts: it takes the X11 startup id out of the environment.
    const QVariantMap launchData = VeskSingleInstance::platformData(VeskShellVerbs::launchPlatformData());
    QApplication app(argc, argv);
    applyApplicationIdentity();
    // The tray app lives on with no window open.
    QApplication::setQuitOnLastWindowClosed(false);

    const VeskShellRequest request = VeskShellRequest::parse(QApplication::arguments().mid(1), QDir::currentPath());
    if (const auto answered = answerWithoutTheApp(request))
        return *answered;
    std::optional<std::string> stdinData;
    if (!readRequestInput(request, stdinData))
        return 1;
    VeskSingleInstance instance;
    switch (instance.claim()) {
    case VeskSingleInstance::Claim::taken:
        return forwardToRunningInstance(request, stdinData, launchData);
    case VeskSingleInstance::Claim::noBus:
        std::fputs("kivo-vesk: no session bus; running without the single-instance check\n", stderr);
        break;
    case VeskSingleInstance::Claim::owner:
        break;
    }

    // Jobs killed in an earlier run left hidden items behind (a batch rename's
    // items, partial copies, work folders): they are put back or removed now,
    // off the main thread; what a live job holds is never touched.
    QThreadPool::globalInstance()->start([] { sweepAbandonedWork(); });

    // The interface language chosen in the settings, before any text is made.
    applyInterfaceLanguage(Defaults::standard());
    loadVeskAppStrings();
    installQtTranslations();
    // Reduce motion and reduce transparency follow the desktop's own settings.
    PlissaAccessibilitySettings::loadFromDesktop();
    AppDelegate delegate(Defaults::standard(), {});
    QObject::connect(&instance, &VeskSingleInstance::activationTokenReceived, &delegate, adoptActivationToken);
    QObject::connect(&instance, &VeskSingleInstance::activateRequested, &delegate, &AppDelegate::activate);
    QObject::connect(&instance, &VeskSingleInstance::openRequested, &delegate, &AppDelegate::openUris);
    QObject::connect(&instance, &VeskSingleInstance::actionRequested, &delegate, &AppDelegate::activateAction);
    // A relaunch (a permission that takes effect at the next start) quits
    // through the review, and gives the bus name up before the new instance
    // starts, or the new one would hand its start back to this one.
    AppRelauncher::shared().setRequestTermination([&delegate] { delegate.requestQuit(); });
    AppRelauncher::shared().setBusName({ [&instance] { instance.releaseName(); }, [&instance] { instance.claim(); } });
    VeskTerminationSignals termination;
    QObject::connect(&termination, &VeskTerminationSignals::terminationRequested, &delegate, [&delegate](int number) {
        // Asked twice while an alert waits: the sender means it.
        if (number == SIGTERM && delegate.isReviewingQuit())
            delegate.quitWithoutReview();
        else
            delegate.requestQuit();
    });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate,
        [&delegate](QSessionManager& manager) { reviewForSessionManager(delegate, manager); });

    delegate.finishLaunching();
    // The request of this very start, once the event loop runs.
    QTimer::singleShot(0, &delegate, [&delegate, request, stdinData] {
        if (request.kind == VeskShellRequest::Kind::open)
            delegate.openUris(request.uris);
        else if (request.kind == VeskShellRequest::Kind::openData)
            importStandardInput(request, *stdinData, [&delegate](const QList<QUrl>& urls) { AppDelegate::openFiles(urls); });
        else if (request.kind == VeskShellRequest::Kind::action && request.action != QLatin1String("restart"))
            delegate.activateAction(request.action); // a restart with nothing running: this start is it
    });
    const int status = QApplication::exec();
    AppRelauncher::shared().setRequestTermination({});
    AppRelauncher::shared().setBusName({});
    return status;
}

}
