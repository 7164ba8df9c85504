#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <map>

namespace kivo {

// What the parts of a sheet's content tell the sheet: a hint to show under
// the content and whether the sheet may apply. Each part reports under its
// own number (in view order): the last non-empty hint wins, and the sheet is
// ready only while every part that reported is ready.
class ToolSheetReport : public QObject {
    Q_OBJECT
public:
    void setHint(int part, const QString& hint);
    void setEnabled(int part, bool enabled);

    QString hint() const;
    bool isEnabled() const;

signals:
    void hintChanged(const QString& hint);
    void enabledChanged(bool enabled);

private:
    std::map<int, QString> m_hints;
    std::map<int, bool> m_enabled;
};

}
