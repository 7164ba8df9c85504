/*
 * Checks how a settings row highlights when its title matches the search text, and how a key cap
 * measures and paints its text. Some tests drive the highlight object directly, while the row
 * tests reach it through a query object installed on the page. Time comes from a virtual clock
 * moved by hand, so the 1500 ms hold is tested to the millisecond without waiting.
 */
#include "PlissaSettings/KeyCap.h"
#include "PlissaSettings/SettingsRow.h"
#include "PlissaSettings/SettingsSearchQuery.h"

#include "Platform/VirtualClock.h"
#include "PlissaCore/PlissaChrome.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono_literals;

namespace settingsRowTestLocal {

// One call of the highlight's callback. The defaulted equality lets a test compare the whole
// history in one expectation.
struct Change {
    bool highlighted;
    bool animated;
    friend bool operator==(const Change&, const Change&) = default;
};

class HighlightTest : public ::testing::Test {
protected:
    // The highlight takes the clock by name and its callback appends to the list, so both are
    // declared before it. They are then built first and destroyed last.
    VirtualClock clock;
    std::vector<Change> changes;
    SettingsRowHighlight highlight { clock, [this](bool on, bool animated) { changes.push_back({ on, animated }); } };
};

}
using namespace settingsRowTestLocal;

TEST_F(HighlightTest, MatchShowsAtOnceThenFadesAfterTheHold)
{
    highlight.run("Show Dock icon", "dock");
    EXPECT_TRUE(highlight.highlighted());
    EXPECT_EQ(changes, (std::vector<Change> { { true, false } }));
    // The hold lasts 1500 ms: the wash is still on at 1499 and goes with the next millisecond.
    clock.advance(1499ms);
    EXPECT_TRUE(highlight.highlighted());
    clock.advance(1ms);
    EXPECT_FALSE(highlight.highlighted());
    EXPECT_EQ(changes.back(), (Change { false, true }));
    EXPECT_FALSE(highlight.holding());
}

TEST_F(HighlightTest, ReduceMotionFadesWithoutAnimation)
{
    // Showing is unanimated in either mode, so the setting changes only the second entry, from an
    // animated fade to an immediate one.
    highlight.setReduceMotion(true);
    highlight.run("Sounds", "sound");
    clock.advance(1500ms);
    EXPECT_EQ(changes, (std::vector<Change> { { true, false }, { false, false } }));
}

TEST_F(HighlightTest, EmptyOrBlankQueryClearsAShowingWash)
{
    highlight.run("Sounds", "so");
    for (const char* query : { "", "   ", "\n" }) {
        highlight.run("Sounds", query);
        EXPECT_FALSE(highlight.highlighted()) << '"' << query << '"';
        EXPECT_EQ(changes.back(), (Change { false, false }));
    }
    // Clearing the wash must also drop its hold timer, or a late fade would be reported for a row
    // that is already clear.
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST_F(HighlightTest, NewKeystrokeRestartsTheHold)
{
    highlight.run("Shortcuts", "sh");
    clock.advance(1000ms);
    highlight.run("Shortcuts", "sho");
    // The first run's hold would have ended here; it was cancelled.
    clock.advance(1000ms);
    EXPECT_TRUE(highlight.highlighted());
    // The second run started at 1000 ms, so its hold ends at 2500. The clock stands at 2000 before
    // this step.
    clock.advance(500ms);
    EXPECT_FALSE(highlight.highlighted());
    // The second match reports the wash as shown again, with no off state in between, so the row
    // does not flicker while the user types.
    EXPECT_EQ(changes, (std::vector<Change> { { true, false }, { true, false }, { false, true } }));
}

TEST_F(HighlightTest, CancelLeavesTheStateAlone)
{
    highlight.run("Shortcuts", "cut");
    highlight.cancel();
    // Well past the hold. Cancelling stops the timer without calling back, so the wash stays on
    // and only the first change is recorded.
    clock.advance(5s);
    EXPECT_TRUE(highlight.highlighted());
    EXPECT_EQ(changes.size(), 1u);
}

TEST(SettingsRow, SubtitleNeverMatches)
{
    VirtualClock clock;
    QWidget page;
    SettingsSearchQuery query;
    SettingsSearchQuery::install(&page, &query);
    auto* layout = new QVBoxLayout(&page);
    auto* row = new SettingsRow("Launch at login", QString("Start with the desktop session"), new QCheckBox);
    // Set before any query text arrives, so that the hold started by a match runs on virtual time.
    row->setClock(clock);
    // Adding the row to the layout makes it a child of the page, which places it under the
    // installed query and gives the page its ownership.
    layout->addWidget(row);
    page.show();
    // Occurs only in the subtitle, so a match here would mean the wrong text was searched.
    query.setText("desktop");
    EXPECT_FALSE(row->highlighted());
    query.setText("LAUNCH");
    EXPECT_TRUE(row->highlighted());
    EXPECT_DOUBLE_EQ(row->washOpacity(), 1.0);
    // Set on the class and not on one row, so it would carry over into later tests; the last line
    // turns it off again. While it is on, the opacity is already 0 when the hold ends.
    SettingsRow::setReduceMotion(true);
    query.setText("login");
    clock.advance(1500ms);
    EXPECT_FALSE(row->highlighted());
    EXPECT_DOUBLE_EQ(row->washOpacity(), 0.0);
    SettingsRow::setReduceMotion(false);
}

TEST(SettingsRow, RowComingIntoViewUsesTheCurrentQuery)
{
    VirtualClock clock;
    QWidget page;
    SettingsSearchQuery query;
    // Set before the row exists, so no later text change can trigger the match. The row has to
    // read the current text itself.
    query.setText("sound");
    SettingsSearchQuery::install(&page, &query);
    auto* layout = new QVBoxLayout(&page);
    auto* row = new SettingsRow("Play sound after capture", std::nullopt, new QCheckBox);
    row->setClock(clock);
    layout->addWidget(row);
    page.show();
    EXPECT_TRUE(row->highlighted());
    EXPECT_EQ(row->subtitleLabel(), nullptr); // no empty second line
    EXPECT_EQ(row->accessibleName(), "Play sound after capture");
}

TEST(SettingsRow, TitlesAreShownVerbatim)
{
    // Mixes a percent sign, markup, a placeholder and an ampersand, which a formatting or rich
    // text step would alter. The null control makes a row of text alone.
    SettingsRow row("100% <b>%@</b> &Save", std::nullopt, nullptr);
    EXPECT_EQ(row.titleLabel()->text(), "100% <b>%@</b> &Save");
    EXPECT_EQ(row.titleLabel()->textFormat(), Qt::PlainText);
}

TEST(KeyCap, DigitsShareOneWidth)
{
    KeyCap a("Ctrl 1");
    KeyCap b("Ctrl 8");
    // A 1 is narrower than an 8 in many fonts, so equal widths show that the cap reserves the same
    // room for either digit.
    KeyCap c("F10");
    KeyCap d("F88");
    EXPECT_EQ(a.sizeHint().width(), b.sizeHint().width());
    EXPECT_EQ(c.sizeHint().width(), d.sizeHint().width());
    const QFontMetricsF metrics(a.font());
    // Padding of 9 each side and 4 above and below.
    EXPECT_EQ(c.sizeHint().height(), int(std::ceil(metrics.height() + 8)));
    EXPECT_GE(c.sizeHint().width(), int(KeyCap::textWidth("F10", c.font()) + 18));
}

TEST(KeyCap, DrawsWholeGraphemeClusters)
{
    // A combining accent, a character beyond the basic plane, a flag and a
    // toned emoji: each must be measured and drawn as one piece, exactly as
    // the text engine shapes it, never split into UTF-16 units.
    for (const QString& text : { QStringLiteral("e\u0301"), QStringLiteral("\U0001D400"),
             QStringLiteral("\U0001F1EB\U0001F1F7"), QStringLiteral("\U0001F44D\U0001F3FD") }) {
        KeyCap cap(text);
        const QFontMetricsF metrics(cap.font());
        EXPECT_DOUBLE_EQ(KeyCap::textWidth(text, cap.font()), metrics.horizontalAdvance(text))
            << text.toStdString();

        cap.resize(cap.sizeHint());
        QImage drawn(cap.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        // Leaves out the window background flag, so the area around the capsule stays transparent,
        // as in the reference image.
        cap.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);

        // The same capsule with the cluster drawn in one run by the text engine.
        QImage whole(cap.size(), QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is compared.
            QPainter painter(&whole);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(PlissaChrome::hairline().color());
            const QRectF bounds(cap.rect());
            painter.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
            painter.setFont(cap.font());
            painter.setPen(PlissaChrome::ink().color());
            // Text is placed by its baseline, so the ascent is added to the top of the centred
            // line. With a cap 24 high, a line of 16 and an ascent of 12, the baseline is at 4 +
            // 12 = 16.
            painter.drawText(QPointF((bounds.width() - metrics.horizontalAdvance(text)) / 2,
                                 (bounds.height() - metrics.height()) / 2 + metrics.ascent()),
                text);
        }
        EXPECT_EQ(drawn, whole) << text.toStdString();
    }
}
