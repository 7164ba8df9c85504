#pragma once

#include <QWidget>

namespace kivo {

// A capsule label for a key name or combination, digits of equal width.
class KeyCap : public QWidget {
    Q_OBJECT
public:
    explicit KeyCap(const QString& text, QWidget* parent = nullptr);
    const QString& text() const { return m_text; }
    void setText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The width the text takes with every digit as wide as the widest one.
    static double textWidth(const QString& text, const QFont& font);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

}
