#pragma once

#include "KivoCore/Files/SecurityScopeLease.h"

#include <QtCore/QUrl>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kivo::test {

// Records every start and stop, so a test sees that access pairs up; URLs
// listed in `refused` fail to start.
struct CountingScopeAccess {
    struct Log {
        std::mutex mutex;
        std::vector<std::string> calls; // "start a", "stop a"
        std::vector<QUrl> refused;
    };
    std::shared_ptr<Log> log = std::make_shared<Log>();

    ScopeAccess access() const
    {
        auto shared = log;
        return {
            [shared](const QUrl& url) {
                std::lock_guard lock(shared->mutex);
                shared->calls.push_back("start " + url.fileName().toStdString());
                return std::find(shared->refused.begin(), shared->refused.end(), url) == shared->refused.end();
            },
            [shared](const QUrl& url) {
                std::lock_guard lock(shared->mutex);
                shared->calls.push_back("stop " + url.fileName().toStdString());
            },
        };
    }
    std::vector<std::string> calls() const
    {
        std::lock_guard lock(log->mutex);
        return log->calls;
    }
    // Starts that succeeded minus stops: zero when every open scope was closed.
    int openCount() const
    {
        std::lock_guard lock(log->mutex);
        int open = 0;
        for (const std::string& call : log->calls) {
            if (call.starts_with("stop "))
                --open;
            else if (std::none_of(log->refused.begin(), log->refused.end(), [&](const QUrl& url) { return call == "start " + url.fileName().toStdString(); }))
                ++open;
        }
        return open;
    }
};

}
