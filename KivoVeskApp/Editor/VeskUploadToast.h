#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QUrl;

namespace kivo {

class Clock;
class TimerHandle;

// What an upload copied, shown for five seconds just above the editor's
// bottom bar at its right: "Link copied" with the link to click (it opens in
// the browser), or "Key copied" with the object key. A frameless window over
// the editor that never takes focus and follows the editor when it moves.
class VeskUploadToast : public QWidget {
    Q_OBJECT
public:
    static constexpr int toastWidth = 360;
    static constexpr int toastHeight = 76;
    static constexpr int visibleSeconds = 5;
    using OpenLink = std::function<void(const QUrl&)>;

    // Shows a toast for `text` over `editorWindow` (nothing without one); it
    // closes itself after five seconds on `clock`, or with the window.
    static VeskUploadToast* present(const QString& text, QWidget* editorWindow, Clock& clock, OpenLink openLink = {});

    VeskUploadToast(const QString& text, QWidget* editorWindow, OpenLink openLink = {});
    ~VeskUploadToast() override;

    bool isLink() const { return m_isLink; }
    QString title() const;
    const QString& text() const { return m_text; }
    // The clickable link (none for a key).
    QWidget* linkButton() const { return m_linkButton; }
    // Where the toast goes for an editor frame: 12 points in from its right
    // edge, its bottom 56 points above the editor's bottom edge.
    static QPoint origin(const QRect& editorFrame);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QString m_text;
    bool m_isLink = false;
    QWidget* m_linkButton = nullptr;
    QPointer<QWidget> m_editor;
    std::unique_ptr<TimerHandle> m_closeTimer;
};

}
