#pragma once

#include <QObject>

#include <functional>

namespace kivo {

// Lives on the notification thread and hears the session-bus broadcast.
class WorkflowNotificationReceiver : public QObject {
    Q_OBJECT
public:
    explicit WorkflowNotificationReceiver(std::function<void()> onChange) : m_onChange(std::move(onChange)) { }

public slots:
    void changed() { m_onChange(); }

private:
    std::function<void()> m_onChange;
};

}
