#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kivo {

// What one start of the program asks of the running instance: come forward,
// open files and URLs, or run one of the application's actions (the capture
// modes, the open panel, quit, restart). The desktop entry's actions, the command-line
// verbs and org.freedesktop.Application's ActivateAction share the action names.
struct VeskShellRequest {
    enum class Kind { activate, open, openData, action, help, version, invalid };
    Kind kind = Kind::activate;
    QStringList uris; // open: absolute file URLs and other URLs
    QString action;   // action: one of actionNames()
    QString problem;  // invalid: what was wrong
    QString dataName; // openData: the image's bytes come on standard input under this name
    QString dataType; // openData: its MIME type, when given

    static const QStringList& actionNames();
    static bool isAction(const QString& name);

    // Reads the arguments after the program's name. A desktop's %U hands local
    // files as plain paths and other URLs as they stand: both are accepted, and
    // a path is made absolute against `workingFolder` before it leaves the
    // process that was started.
    static VeskShellRequest parse(const QStringList& arguments, const QString& workingFolder);
    // One argument as a URI: a URL with a scheme stays as it is; anything else
    // (including an existing file whose name holds a colon) is a local path.
    static QString argumentToUri(const QString& argument, const QString& workingFolder);

    static QString usage();
};

}
