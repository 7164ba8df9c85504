#pragma once

#include "KivoVeskApp/Editor/VeskControlChrome.h"
#include "KivoVeskApp/Editor/VeskControlChromeAnimation.h"
#include "PlissaCore/PlissaSymbol.h"

#include <QtWidgets/QAbstractButton>

#include <functional>
#include <optional>

namespace kivo {

// A control of the editor's bars: a symbol, a title, or both, on the chrome's
// tile. Its selected, open and primary flags come from the bar that owns it.
class VeskBarButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit VeskBarButton(QWidget* parent = nullptr);

    void setSymbol(std::optional<PlissaSymbol> symbol, double size = 15);
    void setTitle(const QString& title, double pointSize = 13, QFont::Weight weight = QFont::Medium);
    void setDisclosure(bool shown);
    void setSelectedState(bool selected);
    void setOpenState(bool open);
    void setPrimary(bool primary);
    // Horizontal padding around a title.
    void setTitlePadding(double padding);
    // Draws the label itself (swatches); the tile is drawn first.
    void setLabelPainter(std::function<void(QPainter&, const QRectF&)> painter);
    // The clock hover and press transitions run on; the system clock unless
    // the bar hands in its own (tests hand in a virtual one).
    void setAnimationClock(Clock& clock);

    bool selectedState() const { return m_state.selected; }
    bool openState() const { return m_state.open; }
    bool primary() const { return m_state.primary; }
    VeskControlState controlState() const;
    // Every bar button below `root` (its bars, popovers and palettes) takes `clock`.
    static void useAnimationClock(QWidget& root, Clock& clock);
    // The clock its transitions run on: the one handed in, else the system's.
    Clock& animationClock() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Tells the transition about a hover or press change when it happens,
    // not at the next paint.
    void noteStateChange();

    VeskControlState m_state;
    bool m_hovering = false;
    Clock* m_clock = nullptr;
    VeskControlChromeAnimation m_animation;
    TimerHandle m_frames;
    std::optional<PlissaSymbol> m_symbol;
    double m_symbolSize = 15;
    QString m_title;
    QFont m_titleFont;
    double m_titlePadding = 12;
    bool m_disclosure = false;
    std::function<void(QPainter&, const QRectF&)> m_labelPainter;
};

// The 1 x 20 line between two groups of controls, centred in its width.
class VeskBarSeparator : public QWidget {
public:
    explicit VeskBarSeparator(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}
