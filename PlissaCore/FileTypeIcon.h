#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QIcon>

class QMimeType;

namespace kivo {

// The icon of a file's type for a file shown without a thumbnail: from the
// desktop's icon theme; where the desktop sets none that has file icons (a
// bare X session, openbox), from the first installed theme that does; and
// at the last the kit's own generic file. Never null. Safe on any thread;
// on the main thread it first makes sure of the stand-in theme.
QIcon fileTypeIcon(const QMimeType& type);

// Where the desktop's icon theme has no file-type icons, makes the first
// installed theme that has them the application's fallback (or its theme,
// when the desktop names none). Main thread only.
void useInstalledFileIconThemeIfNeeded();

// The installed icon theme with file-type icons, in the order of the themes
// most desktops ship (Adwaita first), found under the given icon folders;
// empty when none holds one.
QString installedFileIconTheme(const QStringList& searchPaths);

}
