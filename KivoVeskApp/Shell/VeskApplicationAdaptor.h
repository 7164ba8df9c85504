#pragma once

#include <QtCore/QVariant>
#include <QtDBus/QDBusAbstractAdaptor>

namespace kivo {

// org.freedesktop.Application on the session bus: what a second start, the
// desktop's launcher (desktop actions) and gdbus use to reach the running
// instance. It only hands each call on as a signal; the application decides.
class VeskApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit VeskApplicationAdaptor(QObject* parent);

public slots:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& actionName, const QVariantList& parameter, const QVariantMap& platformData);

signals:
    void activateRequested();
    void openRequested(const QStringList& uris);
    void actionRequested(const QString& actionName);
};

}
