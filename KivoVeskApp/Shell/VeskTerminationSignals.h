#pragma once

#include <QtCore/QObject>

class QSocketNotifier;

namespace kivo {

// SIGTERM and SIGINT as a Qt signal on the main thread (a self-pipe read by
// the event loop), so that a termination asked by the session or a service
// manager goes through the quit review like any other quit.
class VeskTerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit VeskTerminationSignals(QObject* parent = nullptr);
    ~VeskTerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier* m_notifier = nullptr;
};

}
