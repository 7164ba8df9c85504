#pragma once

#include <QtGui/QFont>

#include <cstring>
#include <initializer_list>
#include <string>

// Keys for caches of drawn pieces. A key holds numbers bit for bit (a rounded
// decimal would let two sizes a hair apart share a drawing) and strings behind
// their length (so no two sequences of fields read the same).
namespace kivo::VeskCacheKey {

inline void appendNumbers(std::string& key, std::initializer_list<double> numbers)
{
    for (const double number : numbers) {
        char bytes[sizeof number];
        std::memcpy(bytes, &number, sizeof number);
        key.append(bytes, sizeof bytes);
    }
}

inline void appendString(std::string& key, const QString& text)
{
    appendNumbers(key, { double(text.size()) });
    key.append(reinterpret_cast<const char*>(text.utf16()), std::size_t(text.size()) * sizeof(char16_t));
}

// Everything of a font that changes its glyphs: its families in order (the
// description names only the first), its description and its exact size.
inline void appendFont(std::string& key, const QFont& font)
{
    appendString(key, font.families().join(QLatin1Char('\n')));
    appendString(key, font.toString());
    appendNumbers(key, { font.pointSizeF(), double(font.hintingPreference()), double(font.styleStrategy()) });
}

}
