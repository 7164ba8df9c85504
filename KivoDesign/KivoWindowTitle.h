#pragma once

#include <QtCore/QString>

namespace kivo {

// A window title that shows `name` as it is, followed by the place where Qt
// puts the window's unsaved mark ("[*]"). A "[*]" in the name itself (a file
// called "clip [*].mp4") is doubled, which Qt shows as one, so that it is
// neither removed nor taken for the mark.
QString kivoMarkableWindowTitle(const QString& name);

}
