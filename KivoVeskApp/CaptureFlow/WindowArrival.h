#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <functional>
#include <vector>

class QWidget;
class QWindow;

namespace kivo {

// Windows of ours just shown, until each has drawn its first picture. GNOME
// maps a window when its first picture comes and gives the keyboard to each
// new window it maps: a window that must have the keyboard (the editor a
// capture opens) is shown after the others have drawn, or theirs, mapped
// after it, take the keys.
class WindowArrival final : public QObject {
    Q_OBJECT
public:
    // The longest wait for the desktop to let them draw.
    static constexpr int limitMilliseconds = 1000;

    explicit WindowArrival(QObject* parent = nullptr);

    // Waits for these too, those not on the screen yet.
    void await(const std::vector<QWidget*>& shown);
    // Runs `next` once every window awaited has drawn (or at the limit); at
    // once, inside this call, when none is awaited.
    void then(std::function<void()> next);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool allDrawn() const; // a window gone meanwhile is not waited for
    void arrive();

    std::vector<QPointer<QWindow>> m_awaited;
    std::vector<std::function<void()>> m_next;
    QTimer m_limit;
};

}
