#pragma once

#include <QLocale>
#include <QString>

namespace kivo::PlissaMacStrings {

// The kit's own texts ("Search settings…", "Search settings", "No results",
// the sidebar's "Settings")
// from the string tables compiled in at ":/strings/PlissaUI_PlissaMac/".
inline constexpr const char* table = "PlissaUI_PlissaMac";

// The language whose table serves a locale: its language code when a table
// exists for it, else empty (the module's own, English, texts).
QString tableLanguage(const QLocale& locale);

// The text for `key` in the table of the locale's language; the key itself
// when there is no such table or entry.
QString text(const char* key, const QLocale& locale);

}
