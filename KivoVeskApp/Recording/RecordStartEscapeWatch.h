#pragma once

#include "Platform/Clock.h"

#include <QtCore/QObject>

#include <functional>
#include <optional>

namespace kivo {

// Escape in the moment after Record. The bar that took Record leaves the
// screen at once, and the desktop hands the keyboard to another window, of
// ours or not: an Escape the user pressed right after Record reaches the
// bar's window if it was already on its way, or else whichever window of
// the app the desktop focused in its place (the launcher). Either, as it is
// handed to the app within two seconds of Record (a busy machine hands keys
// late), calls the recording off, as Escape on the countdown does; keys to
// other programs' windows are theirs.
class RecordStartEscapeWatch final : public QObject {
public:
    static constexpr auto span = std::chrono::seconds(2);

    RecordStartEscapeWatch(Clock& clock, std::function<void()> escaped);
    ~RecordStartEscapeWatch() override;

    // From now for `span`, until disarmed.
    void arm();
    void disarm();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Clock* m_clock;
    std::function<void()> m_escaped;
    std::optional<Clock::Instant> m_until;
};

}
