// Names set into the app's sentences: isolated from the sentence's direction,
// their own direction controls ended inside, their line breaks and control
// characters shown; and what Qt's text layout makes of such a sentence.

#include "Platform/NameInSentence.h"

#include <QtCore/QString>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The isolate around every name, as the expectations below write it.
std::string nameInSentenceIsolated(const std::string& inside)
{
    return "\u2068" + inside + "\u2069";
}

}

TEST(NameInSentence, IsolatesTheNameEndsItsControlsAndShowsItsBreaks)
{
    struct Case {
        const char* what;
        std::string name;
        std::string shown; // between the isolate's marks
    };
    const Case cases[] = {
        { "German", "Gr\u00f6\u00dfe Notiz.txt", "Gr\u00f6\u00dfe Notiz.txt" },
        { "Vietnamese", "B\u1ea3n \u0111\u1ed3 c\u1ea3ng.png", "B\u1ea3n \u0111\u1ed3 c\u1ea3ng.png" },
        { "Hebrew", "\u05d3\u05d5\u05d7 \u05e9\u05e0\u05ea\u05d9.pdf", "\u05d3\u05d5\u05d7 \u05e9\u05e0\u05ea\u05d9.pdf" },
        { "Arabic", "\u062a\u0642\u0631\u064a\u0631 \u0627\u0644\u0633\u0646\u0629.png", "\u062a\u0642\u0631\u064a\u0631 \u0627\u0644\u0633\u0646\u0629.png" },
        { "an unterminated override, ended inside", "Rechnung \u202efdp.png", "Rechnung \u202efdp.png\u202c" },
        { "an override and an embedding, ended innermost first", "a\u202eb\u202bc", "a\u202eb\u202bc\u202c\u202c" },
        { "an unterminated isolate, ended before the name's own", "x\u2067\u05d0", "x\u2067\u05d0\u2069" },
        { "an isolate's end ends the override inside it", "\u2066a\u202eb\u2069c", "\u2066a\u202eb\u2069c" },
        { "a stray isolate end, which would end the name's isolate", "a\u2069b", "ab" },
        { "a stray formatting end", "a\u202cb", "ab" },
        { "a line break", "Zeile eins\nZeile zwei.png", "Zeile eins\u21b5Zeile zwei.png" },
        { "a carriage return and a tab", "a\r\tb", "a\u240d\u21e5b" },
        { "a line separator and delete", "a\u2028b\x7f", "a\u21b5b\u2421" },
        { "empty", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nameInSentence(c.name), nameInSentenceIsolated(c.shown));
        EXPECT_EQ(nameInSentence(nameInSentence(c.name)), nameInSentence(c.name)) << "a name isolated already stays as it is";
    }
    EXPECT_EQ(nameInSentence("\u2068a\u2069\u2068b\u2069"), nameInSentenceIsolated("\u2068a\u2069\u2068b\u2069"))
        << "two isolates side by side are not one name isolated already";
}
