#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace kivo {

// The settings search text as typed, handed down a widget tree: the shell
// installs one on the page's container and every row below it finds it by
// walking up its parents, so a pane never passes the query by hand.
class SettingsSearchQuery : public QObject {
    Q_OBJECT
public:
    explicit SettingsSearchQuery(QObject* parent = nullptr) : QObject(parent) { }

    const QString& text() const { return m_text; }
    void setText(const QString& text)
    {
        if (text == m_text)
            return;
        m_text = text;
        emit changed(m_text);
    }

    // Makes `query` visible to `root` and everything below it.
    static void install(QWidget* root, SettingsSearchQuery* query);
    // The nearest query installed on `widget` or an ancestor; none gives nullptr
    // (the empty query).
    static SettingsSearchQuery* find(const QWidget* widget);

signals:
    void changed(const QString& text);

private:
    QString m_text;
};

}
