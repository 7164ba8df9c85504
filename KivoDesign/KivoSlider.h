#pragma once

#include "KivoDesign/KivoSliderInteraction.h"

#include <QWidget>

namespace kivo {

// The compact horizontal slider: a thin track, a filled part and a round
// thumb, 26 points high, editing the caller's value on a grid of steps.
// Pointer drags report their start and end through onEditingChanged; the
// arrow keys and the accessibility actions step the value without it.
class KivoSlider : public QWidget {
    Q_OBJECT
public:
    KivoSlider(KivoBinding<double> value, double lo, double hi, std::optional<double> step = std::nullopt,
        std::function<void(bool)> onEditingChanged = {}, QWidget* parent = nullptr);
    // Going away in the middle of a drag ends the edit, as hiding does.
    ~KivoSlider() override;

    const KivoSliderInteraction& interaction() const { return m_interaction; }
    double value() const { return m_interaction.value(); }

    // The accessibility actions: +1 increments, -1 decrements.
    void accessibilityAdjust(int direction);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // After every write to the value, also when it did not change.
    void valueWritten(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void afterWrite();

    KivoSliderInteraction m_interaction;
};

}
