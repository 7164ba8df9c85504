#pragma once

#include <QtCore/QVariant>
#include <QtDBus/QDBusAbstractAdaptor>

#include <functional>

namespace kivo {

// org.freedesktop.Application on the session bus: what a second start, the
// desktop's launcher (desktop actions) and gdbus use to reach the running
// instance. It only hands each call on; the application decides. It declares
// no signals of its own: every signal of an adaptor is exported on its
// interface, which has none.
class VeskApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    struct Handlers {
        std::function<void()> activate;
        std::function<void(const QStringList& uris)> open;
        std::function<void(const QString& actionName)> activateAction;
        // Each call's platform data (the desktop's launch token), before the call itself.
        std::function<void(const QVariantMap& platformData)> platformData;
    };

    VeskApplicationAdaptor(QObject* parent, Handlers handlers);

public slots:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& actionName, const QVariantList& parameter, const QVariantMap& platformData);

private:
    void takePlatformData(const QVariantMap& platformData);

    Handlers m_handlers;
};

}
