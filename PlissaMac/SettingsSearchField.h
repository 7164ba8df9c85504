#pragma once

#include <QLineEdit>

#include <functional>

namespace kivo {

// The search field at the top of the settings sidebar. Every edit writes
// the whole text into the query; Escape while editing clears both.
class SettingsSearchField : public QLineEdit {
    Q_OBJECT
public:
    using QuerySetter = std::function<void(const QString&)>;

    explicit SettingsSearchField(QWidget* parent = nullptr);

    void setQuerySetter(QuerySetter setter) { m_setQuery = std::move(setter); }
    // Placeholder and accessible name for the locale; the text only when it
    // differs from the query.
    void updateFromShell(const QString& query, const QLocale& locale);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void restyle();
    QuerySetter m_setQuery;
    QAction* m_searchIcon = nullptr;
};

}
