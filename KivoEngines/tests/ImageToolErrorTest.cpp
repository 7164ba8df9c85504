/*
 * Pins down the texts, payloads and equality of the two image error types, in English and
 * Vietnamese. Messages depend on a language override that outlasts a single call, so the tests
 * that set it change it again at their end. ImageConversionError is compared with ImageToolError
 * case by case, as both must read the same to the user.
 */
#include "KivoEngines/Image/ImageConversionError.h"
#include "KivoEngines/Image/ImageToolError.h"

#include "Platform/Localization.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(ImageToolError, MessagesNameTheFileAndFollowTheLanguage)
{
    setLanguageOverride("en");
    EXPECT_EQ(ImageToolError::unreadable("a.png").message(), "Could not read image \"\u2068a.png\u2069\".");
    EXPECT_EQ(ImageToolError::encodeFailed("b.heic").message(), "Could not encode image \"\u2068b.heic\u2069\".");
    EXPECT_EQ(ImageToolError::noQRCode("c.jpg").message(), "No QR code was found in \"\u2068c.jpg\u2069\".");
    EXPECT_EQ(ImageToolError::clipboardFailed().message(), "Could not copy QR text to the clipboard.");
    // Unlike the file cases, invalidOptions carries a whole sentence as its payload, and the
    // message is that sentence, translated if the language has it.
    EXPECT_EQ(ImageToolError::invalidOptions("Bad size.").message(), "Bad size.");
    EXPECT_EQ(ImageConversionError::unreadable("d.svg").message(), "Could not read image \"\u2068d.svg\u2069\".");

    setLanguageOverride("vi");
    EXPECT_EQ(ImageToolError::unreadable("a.png").message(), "Không thể đọc ảnh \"\u2068a.png\u2069\".");
    EXPECT_EQ(ImageToolError::invalidOptions("The requested image dimensions are too large.").message(), "Kích thước ảnh yêu cầu quá lớn.");
    // The payload stays the English text whatever the language.
    EXPECT_EQ(ImageToolError::invalidOptions("The requested image dimensions are too large.").payload(), "The requested image dimensions are too large.");
    setLanguageOverride("");
}

TEST(ImageToolError, ConversionErrorsReadAsTheToolErrorsOfTheirCase)
{
    struct Case {
        ImageConversionError conversion;
        ImageToolError tool;
        ImageConversionError::Case errorCase;
    };
    for (const char* language : { "en", "vi" }) {
        setLanguageOverride(language);
        // Built inside the loop, so the errors are created as well as read under the language
        // being tested.
        const Case cases[] = {
            { ImageConversionError::unreadable("ảnh.svg"), ImageToolError::unreadable("ảnh.svg"), ImageConversionError::Case::unreadable },
            { ImageConversionError::encodeFailed("b.webp"), ImageToolError::encodeFailed("b.webp"), ImageConversionError::Case::encodeFailed },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(language) + " " + c.tool.payload());
            EXPECT_EQ(c.conversion.message(), c.tool.message());
            EXPECT_EQ(c.conversion.fileName(), c.tool.payload());
            EXPECT_EQ(c.conversion.errorCase(), c.errorCase);
        }
    }
    setLanguageOverride("");
}

TEST(ImageToolError, EqualityIsCaseAndPayload)
{
    EXPECT_EQ(ImageToolError::unreadable("a.png"), ImageToolError::unreadable("a.png"));
    // Same payload but another case, then the same case but another payload: a comparison that
    // looked at just one of them would fail here.
    EXPECT_FALSE(ImageToolError::unreadable("a.png") == ImageToolError::encodeFailed("a.png"));
    EXPECT_FALSE(ImageToolError::unreadable("a.png") == ImageToolError::unreadable("b.png"));
    EXPECT_FALSE(ImageConversionError::encodeFailed("a") == ImageConversionError::unreadable("a"));
}

}
}
