/*
 * Checks how a numeric field turns typed text into a value and back into text, without any widget.
 * The tests play the owner through the commit callback: it gets the clamped number, and its answer
 * decides what the field shows. Focus and the mixed state decide whether a value set from outside
 * appears.
 */
#include "KivoVeskApp/Editor/VeskNumericFieldState.h"

#include <gtest/gtest.h>

#include <vector>

namespace kivo {
namespace {

TEST(VeskNumericFieldState, FormatKeepsOneFractionDigitAndADot)
{
    // A whole number gets no fraction, and thousands are not grouped: 1234.56 rounds to 1234.6.
    EXPECT_EQ(VeskNumericFieldState::format(3), "3");
    EXPECT_EQ(VeskNumericFieldState::format(2.5), "2.5");
    EXPECT_EQ(VeskNumericFieldState::format(1234.56), "1234.6");
    EXPECT_EQ(VeskNumericFieldState::format(17.26), "17.3");
}

struct SubmitCase {
    const char* typed;
    std::optional<double> committed; // what reaches the owner
    const char* shown;               // what the field shows afterwards
};

TEST(VeskNumericFieldState, SubmitParsesClampsAndShowsWhatTheOwnerAnswers)
{
    // The owner gets the full number and only the display is rounded: 17.26 is committed but shown
    // as 17.3. Numbers beyond 1 to 100 are clamped, while unreadable or non-finite text never
    // reaches the owner.
    const std::vector<SubmitCase> cases {
        { "  17.26 ", 17.26, "17.3" },
        { "500", 100, "100" },
        { "0", 1, "1" },
        { "-4", 1, "1" },
        { "1e1", 10, "10" },
        { "abc", std::nullopt, "42" },
        { "inf", std::nullopt, "42" },
        { "nan", std::nullopt, "42" },
        { "", std::nullopt, "42" },
        { "12,5", std::nullopt, "42" },
        { "12 5", std::nullopt, "42" },
    };
    for (const auto& c : cases) {
        std::vector<double> commits;
        VeskNumericFieldState field(1, 100, [&](double v) -> std::optional<double> {
            commits.push_back(v);
            return v;
        });
        // The value that unreadable text falls back to.
        field.setValue(42, false);
        field.setFocused(true);
        field.setText(QString::fromLatin1(c.typed));
        field.submit();
        if (c.committed) {
            ASSERT_EQ(commits.size(), 1u) << c.typed;
            EXPECT_DOUBLE_EQ(commits.front(), *c.committed) << c.typed;
        } else {
            EXPECT_TRUE(commits.empty()) << c.typed;
        }
        EXPECT_EQ(field.text(), QString::fromLatin1(c.shown)) << c.typed;
    }
}

TEST(VeskNumericFieldState, RefusedCommitEmptiesAndBadTextRestoresNothingWhenMixed)
{
    VeskNumericFieldState field(1, 24, [](double) -> std::optional<double> { return std::nullopt; });
    field.setValue(5, false);
    field.setText("8");
    field.submit();
    // A refusal empties the field instead of bringing back the 5.
    EXPECT_EQ(field.text(), "");
    field.setValue(5, true);
    EXPECT_EQ(field.text(), "") << "a mixed value shows nothing (the placeholder says Mixed)";
    field.setText("letters");
    field.submit();
    EXPECT_EQ(field.text(), "");
}

TEST(VeskNumericFieldState, FocusKeepsTypedTextUntilItLeavesWithoutCommitting)
{
    int commits = 0;
    VeskNumericFieldState field(1, 100, [&](double v) -> std::optional<double> {
        ++commits;
        return v;
    });
    field.setValue(10, false);
    field.setFocused(true);
    field.setText("55");
    field.setValue(12, false);
    EXPECT_EQ(field.text(), "55") << "an outside change leaves typing alone";
    field.setFocused(false);
    // Leaving drops the typed 55 and shows 12, the value set meanwhile, not the earlier 10.
    EXPECT_EQ(field.text(), "12");
    EXPECT_EQ(commits, 0);
}

}
}
