#pragma once

#include "Platform/Error.h"

#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>

#include <string>
#include <vector>

namespace kivo {

// A phone or computer paired with this one through KDE Connect.
struct NearbyDevice {
    std::string id;
    std::string name;
    bool operator==(const NearbyDevice&) const = default;
};

// KDE Connect refused or failed a request; the text is its own.
class KdeConnectError : public Error {
public:
    using Error::Error;
};

// The KDE Connect service on the session bus (org.kde.kdeconnect): its paired
// devices that can be reached now, and sending files to one of them. Blocking
// calls with a time limit; safe from a worker thread.
class KdeConnectDevices {
public:
    explicit KdeConnectDevices(QDBusConnection bus = QDBusConnection::sessionBus()) : m_bus(std::move(bus)) { }

    // By name. Throws FileActionError::unavailable("KDE Connect") when the
    // service is not running, KdeConnectError for another failure.
    std::vector<NearbyDevice> reachablePairedDevices() const;
    // Each file URL in turn to the device's share plugin; throws KdeConnectError.
    void share(const std::string& deviceID, const std::vector<QUrl>& urls) const;

    static constexpr int callTimeoutMilliseconds = 10000;

private:
    QDBusConnection m_bus;
};

}
