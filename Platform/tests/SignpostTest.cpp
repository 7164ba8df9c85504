// Signposts: which categories record, and the line each mark writes.

#include "Platform/Signpost.h"

#include <gtest/gtest.h>

#include <regex>

using namespace kivo;

// Both logs are built before any list is set, so a change must reach logs that already exist.
TEST(SignpostTest, CategoryListsDecideWhatRecords)
{
    const SignpostLog wheel("org.kivo.Test", "Wheel");
    const SignpostLog jobs("org.kivo.Test", "Jobs");
    struct SignpostCategoryCase {
        const char* list;
        bool wheelOn;
        bool jobsOn;
    };
    const SignpostCategoryCase cases[] = {
        { "", false, false },
        { "Wheel", true, false },
        { "Jobs, Wheel", true, true },
        { "Wheelbarrow,Job", false, false }, // whole names only
        { "wheel", false, false },           // as spelled
        { "*", true, true },
    };
    for (const SignpostCategoryCase& item : cases) {
        // The list is shared by all logs and replaces the one before it: after "Jobs, Wheel", the
        // entry "Wheelbarrow,Job" must turn both off again.
        SignpostLog::setEnabledCategories(item.list);
        EXPECT_EQ(wheel.isEnabled(), item.wheelOn) << '"' << item.list << '"';
        EXPECT_EQ(jobs.isEnabled(), item.jobsOn) << '"' << item.list << '"';
    }
    // Cleared so that later tests in this process start with nothing recording.
    SignpostLog::setEnabledCategories("");
}

TEST(SignpostTest, MarksWriteOneLineEachOnlyWhenOn)
{
    const SignpostLog log("org.kivo.Test", "Wheel");
    const SignpostLog::ID first = SignpostLog::makeID();
    const SignpostLog::ID second = SignpostLog::makeID();
    EXPECT_NE(first, second);

    SignpostLog::setEnabledCategories("");
    testing::internal::CaptureStderr();
    log.beginInterval("show-operations", first);
    // A mark made while its category is off writes nothing at all.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    SignpostLog::setEnabledCategories("Wheel");
    testing::internal::CaptureStderr();
    log.beginInterval("show-operations", first);
    log.event("pasteboard-read", second);
    log.endInterval("show-operations", first);
    const std::string written = testing::internal::GetCapturedStderr();
    // Switched off before the assertions, since a failing ASSERT leaves the test at once.
    SignpostLog::setEnabledCategories("");
    const std::string id1 = std::to_string(first), id2 = std::to_string(second);
    // Dots and brackets are escaped to stand for themselves. The three groups catch the times, and
    // as regex_match needs the whole text to fit, an extra line would fail.
    const std::regex expected("org\\.kivo\\.Test\\[Wheel\\] debug: signpost begin \"show-operations\" id=" + id1 + " t=([0-9.]+)ms\n"
        "org\\.kivo\\.Test\\[Wheel\\] debug: signpost event \"pasteboard-read\" id=" + id2 + " t=([0-9.]+)ms\n"
        "org\\.kivo\\.Test\\[Wheel\\] debug: signpost end \"show-operations\" id=" + id1 + " t=([0-9.]+)ms\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(written, match, expected)) << written;
    // Groups 1 and 3 are the begin and end times. They may be equal when the marks fall within the
    // printed precision.
    EXPECT_LE(std::stod(match[1].str()), std::stod(match[3].str())) << "the steady clock's times, in order";
}
