#pragma once

#include <QtCore/QPointF>
#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <string>

// Clicks on the headless GNOME session's monitor as a remote desktop does
// (org.gnome.Mutter.RemoteDesktop: a session with a recorded monitor for
// absolute pointer motion), as a user would click the desktop's own dialogs.
// One session from construction to destruction.
class MutterPointer {
public:
    MutterPointer();
    ~MutterPointer();
    MutterPointer(const MutterPointer&) = delete;
    MutterPointer& operator=(const MutterPointer&) = delete;

    // Empty when the session runs; else why not.
    const std::string& failure() const { return m_failure; }
    // Moves to the point (the monitor's pixels) and presses and lets go of the left button.
    bool click(QPointF point);

private:
    bool call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments, QVariantList* reply = nullptr);

    QString m_remoteDesktop;
    QString m_stream;
    std::string m_failure;
};
