#pragma once

// What the X11 clipboard tests share: waiting for other clients, starting the
// owners that play other applications, and taking the clipboard back after.

#include "Platform/MainThread.h"
#include "Platform/QtPasteboard.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtGui/QGuiApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace kivo::test {

// Processes events (other clients' notices reach us through them) until the
// condition holds; false when it has not within the deadline. Waits on the
// event loop, never on a fixed sleep.
template<class Condition>
bool waitFor(Condition condition, int milliseconds = 15000)
{
    return waitWithEvents(std::move(condition), milliseconds);
}

inline bool offers(const std::vector<std::string>& types, const std::string& type)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

class X11ClipboardFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_PEER(qGuiApp && QGuiApplication::platformName() == "xcb", "an X display (DISPLAY unset)");
        SKIP_OR_FAIL_WITHOUT_PEER(kivo::test::programIsAvailable("xclip"), "xclip");
        m_pasteboard = std::make_unique<QtPasteboard>();
    }

    void TearDown() override
    {
        if (!m_pasteboard)
            return;
        // Taking the selection back ends the owners.
        PasteboardItem item;
        item.setData("text/plain", "done");
        (void)m_pasteboard->writeItem(item);
        for (auto& process : m_owners) {
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
    }

    // Starts an owner and waits until it owns the clipboard and its offer can
    // be read: a change of owner alone is not enough, the new owner may not
    // answer yet. `expectedType` is one type the offer must list.
    QProcess* startOwner(const QString& program, const QStringList& arguments, const std::string& expectedType)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const auto before = m_pasteboard->changeCount();
        // xclip forks into the background by default; its child would outlive
        // the test holding CTest's output pipe. In the foreground it is ours to end.
        QStringList argumentsToRun = arguments;
        if (program == "xclip")
            argumentsToRun.prepend("-quiet");
        process->start(program, argumentsToRun);
        QProcess* started = process.get();
        m_owners.push_back(std::move(process));
        EXPECT_TRUE(started->waitForStarted(5000)) << program.toStdString();
        const bool visible = waitFor([&] {
            return m_pasteboard->changeCount() != before && offers(m_pasteboard->availableTypes(), expectedType);
        });
        EXPECT_TRUE(visible) << program.toStdString() << " never offered " << expectedType;
        return visible ? started : nullptr;
    }

    // This binary again, as one of the owners of X11ClipboardOwners.h.
    QProcess* startSelfOwner(const QStringList& arguments, const std::string& expectedType)
    {
        return startOwner(QCoreApplication::applicationFilePath(), arguments, expectedType);
    }

    QProcess* startXclip(const std::filesystem::path& file, const std::string& type)
    {
        return startOwner("xclip", { "-selection", "clipboard", "-t", QString::fromStdString(type), "-i",
                                       QString::fromStdString(file.string()) },
            type);
    }

    // The next line an owner prints, waiting for it on the event loop.
    static std::string nextLine(QProcess& process)
    {
        std::string line;
        if (waitFor([&] { return process.canReadLine(); }))
            line = process.readLine().trimmed().toStdString();
        return line;
    }

    std::unique_ptr<QtPasteboard> m_pasteboard;
    std::vector<std::unique_ptr<QProcess>> m_owners;
    TemporaryFolder m_folder;
};

}
