// A lone tap of a modifier key while files are dragged, and the pacing and
// change-count rules of reading the drag selection.

#include "KivoInteraction/Wheel/DragPasteboard.h"
#include "KivoInteraction/Wheel/DragPasteboardProbe.h"
#include "KivoInteraction/Wheel/ModifierEdgeDetector.h"
#include "KivoInteraction/Wheel/X11DragPasteboard.h"

#include <gtest/gtest.h>

using kivo::DragPasteboardProbe;
using kivo::ModifierEdgeDetector;
using kivo::OperationKind;
using kivo::ShortcutMapping;
using kivo::ShortcutModifier;
namespace Flag = kivo::ModifierFlag;

namespace {

constexpr std::uint32_t tapCapsLock = 0x10000; // outside the mask

// One modifier event. The flags are the complete state after the event, not the key that changed,
// so a release of the last key is written as 0.
struct ModifierTapStep {
    std::uint32_t flags;
    double at;          // seconds
    // Other keys pressed since the previous step. They are added to a running count, which is how
    // the detector notices typing.
    int keysTypedBefore = 0;
};

struct ModifierTapCase {
    const char* name;
    std::vector<ModifierTapStep> steps;
    ShortcutMapping mapping;
    // The kind already on display when the tap arrives. It can change what the tap means.
    std::optional<OperationKind> shown;
    std::optional<OperationKind> expected; // from the last step
};

}

// Feeds each row's events to a new detector with a clock and key counter set by hand. Steps before
// the last must yield nothing, since a tap is recognised only on release.
TEST(ModifierEdgeDetector, TapTable)
{
    const ShortcutMapping standard; // convert = Shift, tools = Ctrl
    const ShortcutMapping altConvert = *ShortcutMapping::make(ShortcutModifier::option, ShortcutModifier::shift);
    // A tap needs one modifier pressed from nothing and released with no other key in between. In
    // "added to a held key", Shift is left alone after Command goes up, but that does not arm it.
    // The window includes its end: 0.5 seconds counts, 0.5001 does not. The tools key switches
    // between two kinds, giving actions when tools are shown and tools when actions are shown.
    const ModifierTapCase cases[] = {
        { "shift tap", { { Flag::shift, 0 }, { 0, 0.2 } }, standard, std::nullopt, OperationKind::convert },
        { "command tap", { { Flag::command, 0 }, { 0, 0.2 } }, standard, std::nullopt, OperationKind::tool },
        { "command tap over tools", { { Flag::command, 0 }, { 0, 0.2 } }, standard, OperationKind::tool, OperationKind::action },
        { "command tap over actions", { { Flag::command, 0 }, { 0, 0.2 } }, standard, OperationKind::action, OperationKind::tool },
        { "control has no role", { { Flag::control, 0 }, { 0, 0.1 } }, standard, std::nullopt, std::nullopt },
        { "two together", { { Flag::shift, 0 }, { Flag::shift | Flag::command, 0.1 }, { 0, 0.2 } }, standard, std::nullopt, std::nullopt },
        { "added to a held key", { { Flag::command, 0 }, { Flag::command | Flag::shift, 0.1 }, { Flag::shift, 0.2 }, { 0, 0.3 } }, standard, std::nullopt, std::nullopt },
        { "letter typed", { { Flag::shift, 0 }, { 0, 0.2, 1 } }, standard, std::nullopt, std::nullopt },
        { "exactly the window", { { Flag::shift, 0 }, { 0, 0.5 } }, standard, std::nullopt, OperationKind::convert },
        { "just past the window", { { Flag::shift, 0 }, { 0, 0.5001 } }, standard, std::nullopt, std::nullopt },
        { "caps lock ignored", { { Flag::shift, 0 }, { Flag::shift | tapCapsLock, 0.1 }, { tapCapsLock, 0.2 } }, standard, std::nullopt, OperationKind::convert },
        { "other mapping", { { Flag::option, 0 }, { 0, 0.1 } }, altConvert, std::nullopt, OperationKind::convert },
        { "other mapping tools", { { Flag::shift, 0 }, { 0, 0.1 } }, altConvert, std::nullopt, OperationKind::tool },
        { "key not in the mapping", { { Flag::command, 0 }, { 0, 0.1 } }, altConvert, std::nullopt, std::nullopt },
    };
    for (const ModifierTapCase& item : cases) {
        double now = 0;
        std::uint32_t keys = 0;
        // Both callbacks capture locals by reference, so assigning now and keys below moves the
        // detector's clock and key count.
        ModifierEdgeDetector detector([&] { return now; }, [&] { return keys; });
        std::optional<OperationKind> result;
        for (std::size_t index = 0; index < item.steps.size(); ++index) {
            now = item.steps[index].at;
            // Counted before the update, so that the detector already sees the higher number when
            // it judges the release.
            keys += static_cast<std::uint32_t>(item.steps[index].keysTypedBefore);
            result = detector.update(item.steps[index].flags, item.shown, [&] { return item.mapping; });
            if (index + 1 < item.steps.size())
                EXPECT_EQ(result, std::nullopt) << item.name << " step " << index;
        }
        EXPECT_EQ(result, item.expected) << item.name;
    }
}

TEST(ModifierEdgeDetector, SameFlagsTwiceChangeNothingAndMappingIsReadOnlyAtTheTap)
{
    double now = 0;
    // The key count is a constant 7, which shows that a count above zero does not spoil a tap;
    // only a change during the press does.
    ModifierEdgeDetector detector([&] { return now; }, [] { return 7u; });
    int mappingReads = 0;
    auto mapping = [&] { ++mappingReads; return ShortcutMapping {}; };
    EXPECT_EQ(detector.update(Flag::shift, std::nullopt, mapping), std::nullopt);
    now = 0.4; // the same state again does not restart the window
    EXPECT_EQ(detector.update(Flag::shift, std::nullopt, mapping), std::nullopt);
    EXPECT_TRUE(detector.isArmed());
    now = 0.45;
    EXPECT_EQ(detector.update(0, std::nullopt, mapping), OperationKind::convert);
    EXPECT_EQ(mappingReads, 1);
    // The tap was used up by the release above, so repeating the empty state neither reports it
    // again nor reads the mapping.
    EXPECT_EQ(detector.update(0, std::nullopt, mapping), std::nullopt);
    EXPECT_EQ(mappingReads, 1);

    // cancelTap disarms and keeps what is held.
    detector.update(Flag::shift, std::nullopt, mapping);
    detector.cancelTap();
    EXPECT_EQ(detector.held(), Flag::shift);
    // The release comes well within the window, so only the cancelled tap can explain the missing
    // result.
    EXPECT_EQ(detector.update(0, std::nullopt, mapping), std::nullopt);
}

TEST(DragPasteboardProbe, PacesReadsWithinAPress)
{
    DragPasteboardProbe probe;
    // The first read of a press sets both limits: at 10 the deadline becomes 12, and the next read
    // is due 0.05 later.
    EXPECT_TRUE(probe.shouldRead(10));
    EXPECT_EQ(probe.retryDeadline, 12);
    EXPECT_EQ(probe.nextRead, 10.05);
    EXPECT_FALSE(probe.shouldRead(10.03));
    EXPECT_TRUE(probe.shouldRead(10.05));   // exactly at the next read
    EXPECT_EQ(probe.retryDeadline, 12);     // never moved within a press
    probe.foundFiles = true;
    // At 11 a read would be due and the deadline of 12 has not passed, so it is foundFiles that
    // stops it.
    EXPECT_FALSE(probe.shouldRead(11));
    EXPECT_FALSE(probe.shouldRead(20));
}

namespace {

// A selection whose change count and URLs are set by hand, and which counts how often the URLs are
// fetched.
class CountingDragPasteboard final : public kivo::DragPasteboard {
public:
    std::int64_t count = 4;
    QList<QUrl> offered;
    int urlReads = 0;
    std::int64_t changeCount() override { return count; }
    QList<QUrl> fileUrls() override { ++urlReads; return offered; }
};

}

TEST(DragPasteboardReader, ReadsOnlyAChangedSelection)
{
    CountingDragPasteboard pasteboard;
    kivo::DragPasteboardReader reader(pasteboard);
    // The argument is the change count known from before. It equals the current count of 4, so the
    // result is null and the URLs are left alone.
    EXPECT_FALSE(reader.read(4).has_value());
    EXPECT_EQ(pasteboard.urlReads, 0) << "an unchanged selection is not read";

    pasteboard.count = 5; // text only
    auto textOnly = reader.read(4);
    // A changed selection without files gives a value with an empty list, which callers can tell
    // apart from null, meaning unchanged.
    ASSERT_TRUE(textOnly.has_value());
    EXPECT_EQ(textOnly->changeCount, 5);
    EXPECT_TRUE(textOnly->urls.isEmpty());

    pasteboard.offered = { QUrl::fromLocalFile("/tmp/a.png") };
    // The count is still 5, yet the read succeeds again, because it is compared with the 4 passed
    // in and not with the last count read. Files that are offered late are found this way.
    auto files = reader.read(4);
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(files->urls, pasteboard.offered);
}

TEST(DragPasteboardReader, UriListKeepsFileUrlsOnly)
{
    // Covers the comment line, the blank line, a web address to be dropped, an escaped space to be
    // decoded, and a last entry without a line ending that must still be kept.
    const std::string list = "# a comment\r\nfile:///tmp/one%20space.png\r\nhttps://example.com/x.png\r\n\r\nfile:///tmp/two.pdf";
    const QList<QUrl> urls = kivo::parseFileUriList(list);
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0].toLocalFile(), "/tmp/one space.png");
    EXPECT_EQ(urls[1].toLocalFile(), "/tmp/two.pdf");
    EXPECT_TRUE(kivo::parseFileUriList("text only").isEmpty());
}
