/*
 * Checks when ProgressActivity starts, stops and refreshes its drivers, and how metadata dates and
 * coordinates turn into text. Each case walks a table of inputs and expected results. The
 * formatting rows are independent of each other, while the activity steps build on the state the
 * previous step left.
 */
#include "KivoInteraction/Jobs/MetadataPresentation.h"
#include "KivoInteraction/Jobs/ProgressActivity.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(ProgressActivityDrivers, TheClockRunsWhileEitherNeedLastsAndRefreshAlways)
{
    std::vector<std::string> calls;
    // The callbacks write into calls by reference, so it is declared first and outlives the
    // activity.
    ProgressActivity activity([&] { calls.push_back("startClock"); }, [&] { calls.push_back("stopClock"); },
        [&] { calls.push_back("startPointer"); }, [&] { calls.push_back("stopPointer"); }, [&] { calls.push_back("refresh"); });
    struct Step {
        bool clock;
        bool pointer;
        std::vector<std::string> calls;
    };
    // In the third step the clock's own need ends but the pointer's begins, so the clock runs on
    // without a stop or a new start. Only the fourth step, with neither need, stops both.
    const Step steps[] = {
        { true, false, { "startClock", "refresh" } },
        { true, false, { "refresh" } },
        { false, true, { "startPointer", "refresh" } },
        { false, false, { "stopClock", "stopPointer", "refresh" } },
    };
    for (const Step& step : steps) {
        calls.clear();
        activity.update(step.clock, step.pointer);
        EXPECT_EQ(calls, step.calls);
    }
    EXPECT_FALSE(activity.clockActive());
}

TEST(MetadataPresentationTexts, DatesShowTheDigitsOfTheMetadata)
{
    struct Case {
        std::string text;
        const char* locale;
        std::string shown;
    };
    // Seconds are dropped and the hour is not shifted: 14:03:09 becomes 2:03 PM or 14:03. Dashes
    // in the date, a trailing space or month 13 make the text come back unchanged.
    const Case cases[] = {
        { "2024:05:17 14:03:09", "en_US", "May 17, 2024, 2:03 PM" },
        { "2024:05:17 14:03:09", "de_DE", "17. Mai 2024, 14:03" },
        { "2024:05:17 04:03:09", "en_GB", "17 May 2024, 04:03" },
        { "2024-05-17 14:03:09", "en_US", "2024-05-17 14:03:09" },
        { "2024:05:17 14:03:09 ", "en_US", "2024:05:17 14:03:09 " },
        { "", "en_US", "" },
        { "2024:13:17 14:03:09", "en_US", "2024:13:17 14:03:09" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MetadataPresentation::dateText(c.text, QLocale(QString::fromLatin1(c.locale))), c.shown) << c.text << " " << c.locale;
}

TEST(MetadataPresentationTexts, CoordinatesTakeTheirHemisphereFromTheReferenceOrTheSign)
{
    using Text = std::optional<std::string>;
    struct Case {
        Text latitude, latitudeRef, longitude, longitudeRef;
        Text shown;
    };
    // "-0" gives S although it equals zero, so the sign counts, not a comparison with zero. The
    // reference " s\n" is accepted despite its case and spaces, and the unknown "X" falls back to
    // the sign. 90.00001 is refused though it would round to 90.0000.
    const Case cases[] = {
        { "48.8584", "N", "2.2945", "E", "48.8584° N, 2.2945° E" },
        { "-33.8568", std::nullopt, "151.2153", std::nullopt, "33.8568° S, 151.2153° E" },
        { "-0", std::nullopt, "-0.5", std::nullopt, "0.0000° S, 0.5000° W" },
        { "10", " s\n", "20", "X", "10.0000° S, 20.0000° E" },
        { "90.00001", "N", "0", "E", std::nullopt },
        { " 10", "N", "0", "E", std::nullopt },
        { "10", "N", "180.5", "E", std::nullopt },
        { std::nullopt, "N", "0", "E", std::nullopt },
        { "inf", "N", "0", "E", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MetadataPresentation::coordinateText(c.latitude, c.latitudeRef, c.longitude, c.longitudeRef), c.shown)
            << c.latitude.value_or("none");
}

}
}
