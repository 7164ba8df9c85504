#pragma once

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace kivo {

class SettingsRow;

// A titled group of settings rows in a rounded box with hairline dividers:
// the grouped form a settings pane is laid out in.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSection(const std::optional<QString>& title = std::nullopt, QWidget* parent = nullptr);

    void addRow(QWidget* row);
    int rowCount() const { return int(m_rows.size()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_box = nullptr;
    QVBoxLayout* m_boxLayout = nullptr;
    std::vector<QWidget*> m_rows;
};

// A settings page: a vertical stack of sections with the page's padding,
// scrolling when it is taller than the window.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(const QString& title, QWidget* parent = nullptr);
    void addSection(SettingsSection* section);

private:
    QVBoxLayout* m_sections = nullptr;
};

}
