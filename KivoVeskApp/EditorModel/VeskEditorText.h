#pragma once

#include <QtCore/QString>

namespace kivo {

// A text of the editor window (its bars, panels, toasts and upload messages)
// in the user's language, from the "KivoVeskApp" table, the English text being
// the key.
QString editorText(const char* english);

}
