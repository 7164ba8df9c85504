/*
 * Collects size, type icon and count for a list of dragged files, and can do so on a pool thread.
 * The result returns through the main thread, where a shared flag decides whether it is still
 * wanted.
 */
#include "KivoInteraction/Wheel/WheelCenterInfo.h"

#include "KivoInteraction/InteractionStrings.h"
#include "KivoInteraction/Wheel/WheelTypeIconCache.h"
#include "Platform/MainThread.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QMimeDatabase>
#include <QtCore/QThreadPool>

#include <cstdint>

namespace kivo {

bool WheelCenterInfo::operator==(const WheelCenterInfo& other) const
{
    // typeName is left out, so two values that look the same are equal even if their types differ.
    return thumbnail == other.thumbnail && sizeText == other.sizeText && countText == other.countText;
}

WheelCenterInfo WheelCenterInfo::make(const QList<QUrl>& urls)
{
    WheelCenterInfo info;
    std::int64_t total = 0;
    // Tells an empty file, whose total of 0 is shown, from a selection with nothing to measure,
    // which gets no size text.
    bool anySize = false;
    for (const QUrl& url : urls) {
        const QFileInfo file(url.toLocalFile());
        // Folders and missing files have no size of their own.
        if (!url.isLocalFile() || !file.exists() || file.isDir())
            continue;
        total += file.size();
        anySize = true;
    }
    QMimeDatabase types;
    QMimeType type = types.mimeTypeForName(QStringLiteral("application/octet-stream"));
    if (!urls.isEmpty()) {
        // Only the first entry's name decides the type; contents are not read. An unknown
        // extension keeps the generic type set above.
        const QMimeType byName = types.mimeTypeForFile(urls.first().path(), QMimeDatabase::MatchExtension);
        if (byName.isValid() && !byName.isDefault())
            type = byName;
    }
    info.typeName = type.name().toStdString();
    info.thumbnail = WheelTypeIconCache::shared().icon(info.typeName);
    // SI units count in thousands: 1500000 bytes read as 1.5 MB, written in the user's locale.
    if (anySize)
        info.sizeText = QLocale().formattedDataSize(total, 1, QLocale::DataSizeSIFormat).toStdString();
    if (urls.size() >= 2)
        info.countText = interactionLocalizedFormat("%lld files", { std::to_string(urls.size()) });
    return info;
}

WheelCenterInfo::Task WheelCenterInfo::load(const QList<QUrl>& urls, std::function<void(WheelCenterInfo)> completion)
{
    Task task;
    // The lambda shares the flag with the returned handle, so cancelling works even after the
    // handle's other copies are gone.
    QThreadPool::globalInstance()->start([urls, completion = std::move(completion), cancelled = task.m_cancelled]() mutable {
        WheelCenterInfo info = make(urls);
        MainThread::post([info = std::move(info), completion = std::move(completion), cancelled]() mutable {
            // Tested on the main thread just before delivery, so a cancel made there earlier
            // reliably holds the result back.
            if (!cancelled->load())
                completion(std::move(info));
        });
    });
    return task;
}

}
