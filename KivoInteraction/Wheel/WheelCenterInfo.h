#pragma once

#include <QtCore/QList>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kivo {

// What the wheel's centre tells about the dragged files: their type's icon,
// their total size and, for two or more, their number.
struct WheelCenterInfo {
    std::optional<QImage> thumbnail;
    std::optional<std::string> sizeText;
    std::optional<std::string> countText;
    // The MIME type whose icon the thumbnail is.
    std::string typeName;

    bool isEmpty() const { return !thumbnail && !sizeText && !countText; }
    bool operator==(const WheelCenterInfo& other) const;

    // Reads the files (sizes, type) and renders the icon: blocking, for a worker.
    static WheelCenterInfo make(const QList<QUrl>& urls);

    // A handle on work running elsewhere: cancelling it drops its result.
    class Task {
    public:
        void cancel() { m_cancelled->store(true); }
        bool isCancelled() const { return m_cancelled->load(); }

    private:
        friend struct WheelCenterInfo;
        std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
    };
    // make() on a worker thread; `completion` runs on the main thread with the
    // result unless the task was cancelled first. The work itself runs to its end.
    static Task load(const QList<QUrl>& urls, std::function<void(WheelCenterInfo)> completion);
};

}
