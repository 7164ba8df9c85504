#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class QLabel;

namespace kivo {

class PlissaSurfaceView;

// The frame of the operation interface's dialogs: a header with a round close
// button, the title and an optional subtitle (the first to give up room), the
// caller's content and footer, on the kit's panel surface in a rounded
// rectangle with a hairline border. Escape, Ctrl+W and the close button all
// run `onClose`. Fixed width; as tall as its content needs.
class KivoDialogChrome : public QWidget {
    Q_OBJECT
public:
    KivoDialogChrome(const QString& title, const QString& subtitle, int width, std::function<void()> onClose,
        QWidget* content, QWidget* footer, QWidget* parent = nullptr);

    void setSubtitle(const QString& subtitle);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QString title() const;
    QString subtitle() const;
    QWidget* closeButton() const { return m_closeButton; }
    QWidget* content() const { return m_content; }
    QWidget* footer() const { return m_footer; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> m_onClose;
    int m_width;
    PlissaSurfaceView* m_surface;
    QWidget* m_closeButton;
    QLabel* m_title;
    QLabel* m_subtitle;
    QString m_fullSubtitle;
    QWidget* m_content;
    QWidget* m_footer;
};

}
