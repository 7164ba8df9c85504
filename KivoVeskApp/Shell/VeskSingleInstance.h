#pragma once

#include "KivoVeskApp/Shell/VeskShellRequest.h"
#include "KivoVeskApp/Shell/VeskShellVerbs.h"

#include <QtCore/QObject>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>

#include <optional>

namespace kivo {

class VeskApplicationAdaptor;

// One running instance per session: the first start owns the application's
// well-known name on the session bus and answers org.freedesktop.Application;
// a later start hands its request to that owner and exits. The name is taken
// without queueing, so of two starts racing only one ever becomes the owner.
class VeskSingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim { owner, taken, noBus };

    explicit VeskSingleInstance(QDBusConnection connection = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~VeskSingleInstance() override;

    // Takes the name and exports the interface (owner); taken: another
    // process holds it, and requests go there with forward(); noBus: no
    // session bus to ask.
    Claim claim();
    // Gives the name back, so that a new instance started now (a relaunch)
    // can take it. The interface stays exported until this object goes.
    void releaseName();
    bool ownsName() const { return m_ownsName; }

    // Sends a request to the current owner of the name, with this start's
    // platform data (VeskShellVerbs::launchPlatformData); false when it cannot.
    static bool forward(QDBusConnection connection, const VeskShellRequest& request, const QVariantMap& platformData,
        QString* error = nullptr);
    // Whether an instance owns the name on this bus, asked without taking it.
    static bool isRunning(QDBusConnection connection);
    // Platform data as org.freedesktop.Application carries it.
    static QVariantMap platformData(const VeskShellVerbs::PlatformData& data);

signals:
    // A request came with the desktop's activation token of the start that
    // sent it: the permission to raise the window it opens (Wayland).
    void activationTokenReceived(const QString& token);
    void activateRequested();
    void openRequested(const QStringList& uris);
    void actionRequested(const QString& actionName);

private:
    QDBusConnection m_connection;
    bool m_ownsName = false;
    bool m_exported = false;
};

}
