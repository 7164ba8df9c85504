/*
 * Carries a relaunch through a small state machine: a request moves idle to requested and asks the
 * app to quit, and the quit path then launches the new instance. That path either waits for the
 * outcome through performPendingRelaunch, passing through preparing, or launches without an answer
 * through relaunchIfRequested. Both give up the bus name first. A failed awaited launch returns to
 * idle, takes the name back and answers false, so a later request can try again.
 */
#include "KivoPermissions/AppRelauncher.h"

#include "KivoPermissions/AppInstallLocation.h"
#include "Platform/Log.h"
#include "Platform/MainThread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

namespace kivo {

namespace {

const Logger& relaunchLog()
{
    static const Logger logger("KivoPermissions", "relaunch");
    return logger;
}

}

AppRelauncher::AppRelauncher(
    std::function<void()> requestTermination, std::function<void()> launch, LaunchAndWait launchAndWait, BusName busName)
    : m_requestTermination(std::move(requestTermination))
    , m_launch(std::move(launch))
    , m_launchAndWait(std::move(launchAndWait))
    , m_busName(std::move(busName))
{
    if (!m_launchAndWait) {
        // Reads m_launch when the launch happens and reports success whatever it did, as it
        // returns no result.
        m_launchAndWait = [this](LaunchCompletion completion) {
            if (m_launch)
                m_launch();
            completion(std::nullopt);
        };
    }
}

std::optional<std::string> AppRelauncher::startDetached(const std::string& program, const std::vector<std::string>& arguments)
{
    QProcess process;
    process.setProgram(QString::fromStdString(program));
    QStringList list;
    for (const auto& argument : arguments)
        list << QString::fromStdString(argument);
    process.setArguments(list);
    if (!process.startDetached())
        return process.errorString().toStdString();
    // Success means the process was started, not that the new instance finished starting up.
    return std::nullopt;
}

AppRelauncher& AppRelauncher::shared()
{
    // Allocated once and not deleted, so it stays usable while other static objects are destroyed
    // at exit.
    static AppRelauncher* relauncher = [] {
        const auto launchNow = [] { return startDetached(AppInstallLocations::applicationPath().string(), {}); };
        return new AppRelauncher(
            [] { QCoreApplication::quit(); },
            [launchNow] {
                if (auto error = launchNow())
                    relaunchLog().error("Relaunch failed: " + *error);
            },
            [launchNow](LaunchCompletion completion) { completion(launchNow()); });
    }();
    return *relauncher;
}

void AppRelauncher::setRequestTermination(std::function<void()> requestTermination)
{
    m_requestTermination = std::move(requestTermination);
}

void AppRelauncher::setBusName(BusName busName)
{
    m_busName = std::move(busName);
}

void AppRelauncher::requestRelaunch()
{
    if (m_state != State::idle)
        return;
    // Set before the callback, which may reach the launch methods within the same call and must
    // find the request pending.
    m_state = State::requested;
    if (m_requestTermination)
        m_requestTermination();
}

void AppRelauncher::cancelPendingRelaunch()
{
    // Once a launch is preparing or done, cancelling has no effect.
    if (m_state == State::requested)
        m_state = State::idle;
}

void AppRelauncher::releaseName()
{
    if (m_busName.release)
        m_busName.release();
}

void AppRelauncher::relaunchIfRequested()
{
    if (m_state != State::requested)
        return;
    // No outcome is awaited here, so the state stays launched even if the start fails.
    m_state = State::launched;
    releaseName();
    if (m_launch)
        m_launch();
}

void AppRelauncher::performPendingRelaunch(std::function<void(bool)> reply)
{
    // With nothing requested, or the new instance already started, the quit may go on at once.
    // During preparing the reply joins the queue: two calls give one launch and two answers.
    switch (m_state) {
    case State::idle:
    case State::launched:
        reply(true);
        return;
    case State::preparing:
        m_waiting.push_back(std::move(reply));
        return;
    case State::requested:
        break;
    }
    m_state = State::preparing;
    m_waiting.push_back(std::move(reply));
    releaseName();
    // The weak pointer expires with the relauncher, so a completion arriving after its destruction
    // is dropped without touching it.
    std::weak_ptr<int> alive = m_alive;
    m_launchAndWait([this, alive](std::optional<std::string> error) {
        // The completion may come from any thread; the state lives on the main one.
        MainThread::post([this, alive, error = std::move(error)]() mutable {
            if (alive.lock())
                finishLaunch(std::move(error));
        });
    });
}

void AppRelauncher::finishLaunch(std::optional<std::string> error)
{
    // The first completion leaves preparing, so a repeated one is ignored rather than reclaiming
    // the name or answering again.
    if (m_state != State::preparing)
        return;
    const bool launched = !error;
    if (launched) {
        m_state = State::launched;
    } else {
        m_state = State::idle;
        relaunchLog().error("Relaunch failed: " + *error);
        if (m_busName.reclaim)
            m_busName.reclaim();
    }
    // The queue is emptied before any reply runs, because a reply may call back into this object
    // and add to m_waiting during the loop.
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto& reply : waiting)
        reply(launched);
}

}
