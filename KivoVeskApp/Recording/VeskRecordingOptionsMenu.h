#pragma once

#include "KivoVesk/Recording/RecordingOptions.h"

#include <QtCore/QPointer>
#include <QtWidgets/QMenu>

#include <variant>

namespace kivo {

class VeskRecordingControlModel;

// The menu behind the bar's Options control: format, frame rate, resolution
// and the countdown switch, the current choice of each ticked. Built anew each
// time it opens; it holds the model weakly, so a pick after the preparation
// ended changes nothing.
class VeskRecordingOptionsMenu : public QMenu {
    Q_OBJECT
public:
    struct Countdown {
        bool operator==(const Countdown&) const = default;
    };
    using Choice = std::variant<RecordingCodec, RecordingFrameRate, RecordingResolution, Countdown>;

    explicit VeskRecordingOptionsMenu(VeskRecordingControlModel& model, QWidget* parent = nullptr);

    void selectChoice(QAction* item);

private:
    QAction* addChoice(QMenu* menu, const QString& title, Choice choice, bool ticked, bool enabled);

    QPointer<VeskRecordingControlModel> m_session;
};

}

Q_DECLARE_METATYPE(kivo::VeskRecordingOptionsMenu::Choice)
