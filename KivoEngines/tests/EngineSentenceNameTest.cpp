/*
 * Builds one error from each of ten engine sentences, with five awkward file names, and compares
 * the whole message. A table holds the fixed words before and after the name, a second one each
 * name beside the form it must be shown in, and the nested loops check every pairing. The expected
 * words are English, so the language is set first.
 */
#include "KivoEngines/Archive/ArchiveCreation.h"
#include "KivoEngines/Archive/ExtractionError.h"
#include "KivoEngines/Document/DocumentConversionError.h"
#include "KivoEngines/Image/ImageToolError.h"
#include "KivoEngines/Media/AudioFormat.h"
#include "KivoEngines/Media/VideoToolError.h"
#include "KivoEngines/PDF/PDFConversionError.h"
#include "KivoEngines/PDF/PDFToolError.h"

#include "Platform/Localization.h"

#include <gtest/gtest.h>

#include <functional>

namespace kivo {
namespace {

// An engine's own sentence reaches the user beside the job list too (a job's
// note, an alert of the editor), so the name in it is set apart from the
// sentence there as well: an override or a right-to-left name must leave the
// sentence's words and its full stop where they are.
TEST(EngineSentenceName, TheUsersNameIsSetApartInEveryEngineSentence)
{
    setLanguageOverride("en");
    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> sentence;
        const char* before;
        const char* after;
    };
    // The words stop at the quotation marks: the marks that set a name apart belong to the second
    // table. A reason such as "no room" follows as plain text, without such marks.
    const Case cases[] = {
        { "PDF unreadable", [](auto& n) { return PDFConversionError::unreadable(n).message(); }, "Could not read PDF \"", "\"." },
        { "PDF page too large", [](auto& n) { return PDFConversionError::pageTooLarge(n, 3).message(); }, "Page 3 of PDF \"",
            "\" exceeds the 100-megapixel image limit." },
        { "PDF not written", [](auto& n) { return PDFToolError::writeFailed(n).message(); }, "Could not write PDF \"", "\"." },
        { "PDF page unreadable", [](auto& n) { return PDFToolError::pageUnavailable(n, 2).message(); }, "Could not read page 2 of PDF \"", "\"." },
        { "document", [](auto& n) { return DocumentConversionError::encodeFailed(n).message(); }, "Could not encode document \"", "\"." },
        { "image", [](auto& n) { return ImageToolError::unreadable(n).message(); }, "Could not read image \"", "\"." },
        { "video", [](auto& n) { return VideoToolError::exportFailed(n, "no room").message(); }, "Could not export video \"", "\": no room" },
        { "audio", [](auto& n) { return AudioOperationError::exportFailed(n, "no room").message(); }, "Could not export audio \"", "\": no room" },
        { "extraction", [](auto& n) { return ExtractionError::failed(n, "bad").message(); }, "Could not extract \"", "\": bad" },
        { "archive source", [](auto& n) { return ArchiveCreationError::unreadable(n).message(); }, "Could not read \"", "\" for archiving." },
    };
    const std::pair<std::string, std::string> names[] = {
        { "B\u00e4ume.pdf", "\u2068B\u00e4ume.pdf\u2069" },
        { "\u05d3\u05d5\u05d7 2024.pdf", "\u2068\u05d3\u05d5\u05d7 2024.pdf\u2069" },
        { "\u062a\u0642\u0631\u064a\u0631.pdf", "\u2068\u062a\u0642\u0631\u064a\u0631.pdf\u2069" },
        { "Rechnung \u202efdp.png", "\u2068Rechnung \u202efdp.png\u202c\u2069" },
        { "a\u2069b\nc.pdf", "\u2068ab\u21b5c.pdf\u2069" },
    };
    for (const Case& c : cases) {
        for (const auto& [name, shown] : names) {
            SCOPED_TRACE(std::string(c.what) + ": " + name);
            EXPECT_EQ(c.sentence(name), c.before + shown + c.after);
        }
    }
    // A mismatch above does not leave the function, so this line is reached after failed
    // comparisons too.
    setLanguageOverride("");
}

}
}
