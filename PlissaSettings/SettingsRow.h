#pragma once

#include "PlissaSettings/SettingsRowHighlight.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QVariantAnimation;

namespace kivo {

class SettingsSearchQuery;

// The one row type of every settings pane: a title, an optional subtitle
// under it, and a trailing accessory control. When the settings search
// matches its title the row lights up with a brand-coloured wash for 1.5 s.
// Title and subtitle are shown as given (callers localise them).
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString& title, const std::optional<QString>& subtitle, QWidget* accessory,
        QWidget* parent = nullptr);
    ~SettingsRow() override;

    QString title() const;
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QWidget* accessory() const { return m_accessory; }

    bool highlighted() const { return m_highlight->highlighted(); }
    bool holding() const { return m_highlight->holding(); }
    // The wash's current strength, 0 ... 1 (times 0.18 of the brand colour).
    double washOpacity() const { return m_washOpacity; }

    // Tests hand in a virtual clock; the app uses the system clock.
    void setClock(Clock& clock);
    // Process-wide: whether the user asked for reduced motion (the kits' flag,
    // which the application takes from the desktop at start-up).
    static void setReduceMotion(bool reduce);
    static bool reduceMotion();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void attachQuery();
    void runHighlight();
    void applyHighlight(bool highlighted, bool animated);

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_accessory = nullptr;
    QPointer<SettingsSearchQuery> m_query;
    QMetaObject::Connection m_queryConnection;
    std::unique_ptr<SettingsRowHighlight> m_highlight;
    QVariantAnimation* m_fade = nullptr;
    double m_washOpacity = 0;
};

}
