#pragma once

#include <QtCore/QString>
#include <QtGui/QImage>

#include <chrono>
#include <filesystem>

namespace kivo {

// One screenshot through the desktop's Screenshot portal
// (org.freedesktop.portal.Screenshot). Non-interactive, the desktop hands back
// the whole desktop at once (after its own permission question the first
// time); interactive, it opens its own screenshot picker, where the user
// chooses a window or an area. The file the portal wrote is read through the
// bounded regular-file reader and, when it lies where the desktop puts a
// screenshot of its own accord (the user's pictures folder, or the home
// folder where none is set) under the desktop's own screenshot name, removed
// once read: it is ours, not something the user saved.
//
// Blocks its caller while the desktop answers: a worker thread's job.
// Throws CaptureServiceError: userDeclined when the user cancelled the
// desktop's dialog or refused the permission, unavailable when the desktop
// has no Screenshot portal, failed otherwise.
class PortalScreenshot {
public:
    static constexpr std::int64_t largestFileBytes = 512ll * 1024 * 1024;

    explicit PortalScreenshot(QString busAddress = {}) : m_busAddress(std::move(busAddress)) { }

    QImage take(bool interactive, std::chrono::milliseconds timeLimit) const;

    // Whether the portal's file is one the desktop made for this request alone
    // (so reading it means it can go): a "Screenshot*.png" in the pictures or
    // home folder.
    static bool isDesktopsOwnFile(const std::filesystem::path& file, const std::filesystem::path& pictures,
        const std::filesystem::path& home);

private:
    QString m_busAddress;
};

}
