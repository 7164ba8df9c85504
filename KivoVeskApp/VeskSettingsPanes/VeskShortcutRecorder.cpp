/*
 * Records a key combination on a button that draws nothing itself and shows its text in a child
 * KeyCap. setRecording takes and releases the keyboard grab, event keeps shortcuts from firing,
 * and keyPressEvent passes each key to HotKeyRecording and ends the recording on a result or a
 * cancel. Text changes go through refresh, which also places the cap again.
 */
#include "KivoVeskApp/VeskSettingsPanes/VeskShortcutRecorder.h"

#include "KivoInteraction/HotKeyRecording.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsPane.h"
#include "PlissaSettings/KeyCap.h"
#include "Platform/Localization.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

namespace kivo {

namespace {

QString recorderText(const char* english)
{
    return QString::fromStdString(localized(VeskSettingsBundleKey, english));
}

}

VeskShortcutRecorder::VeskShortcutRecorder(const QString& title, QWidget* parent)
    : QAbstractButton(parent)
    , m_title(title)
    , m_cap(new KeyCap(QString(), this))
{
    // Clicks fall through the cap to the button beneath it.
    m_cap->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(28);
    refresh();
}

VeskShortcutRecorder::~VeskShortcutRecorder()
{
    if (m_recording)
        releaseKeyboard();
}

void VeskShortcutRecorder::setDisplayText(const QString& text)
{
    m_displayText = text;
    refresh();
}

void VeskShortcutRecorder::setRecording(bool recording, OnRecord onRecord)
{
    // Stored before the early return, so a call while already recording swaps the handler, and a
    // call without one clears it.
    m_onRecord = std::move(onRecord);
    if (recording == m_recording)
        return;
    m_recording = recording;
    if (recording) {
        setFocus(Qt::OtherFocusReason);
        grabKeyboard();
    } else {
        releaseKeyboard();
    }
    refresh();
}

QString VeskShortcutRecorder::capText() const
{
    return m_cap->text();
}

void VeskShortcutRecorder::refresh()
{
    m_cap->setText(m_recording ? recorderText("Type keys…") : m_displayText);
    setToolTip(m_recording ? recorderText("Type shortcut… (Esc to cancel)") : m_title);
    m_cap->adjustSize();
    updateGeometry();
    // A new text can change the cap's size while the button keeps its own, and Qt then sends no
    // resize event. The handler ignores its argument, so null is fine.
    resizeEvent(nullptr);
}

QSize VeskShortcutRecorder::sizeHint() const
{
    const QSize cap = m_cap->sizeHint();
    return { std::max(cap.width(), 60), std::max(cap.height(), 28) };
}

void VeskShortcutRecorder::resizeEvent(QResizeEvent*)
{
    const QSize cap = m_cap->sizeHint();
    m_cap->setGeometry(QRect(QPoint((width() - cap.width()) / 2, (height() - cap.height()) / 2), cap));
}

bool VeskShortcutRecorder::event(QEvent* event)
{
    // While recording, every key is the recorder's: no window or menu
    // shortcut takes it first.
    if (m_recording && event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as an ordinary press, which reaches
        // keyPressEvent.
        event->accept();
        return true;
    }
    return QAbstractButton::event(event);
}

void VeskShortcutRecorder::keyPressEvent(QKeyEvent* event)
{
    if (!m_recording) {
        QAbstractButton::keyPressEvent(event);
        return;
    }
    event->accept();
    const auto result = HotKeyRecording::fromKeyPress(event->key(), int(event->modifiers()), event->nativeScanCode());
    switch (result.outcome) {
    case HotKeyRecording::Outcome::waiting:
        return;
    case HotKeyRecording::Outcome::refused:
        ++m_refused;
        QApplication::beep();
        return;
    case HotKeyRecording::Outcome::cancelled:
    case HotKeyRecording::Outcome::recorded:
        break;
    }
    // The handler may rebuild the row and delete this button.
    auto onRecord = m_onRecord;
    // This clears m_onRecord through the default argument, hence the copy above. The grab is also
    // released before the handler runs, and no member may be touched after it.
    setRecording(false);
    if (onRecord)
        onRecord(result.key);
}

// The base class leaves this pure virtual, so an override is required; the cap paints itself.
void VeskShortcutRecorder::paintEvent(QPaintEvent*) { }

}
