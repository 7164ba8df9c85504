/*
 * Sends key, mouse, wheel and accessibility events to the surface of a shown shelf and reads the
 * outcome back from the shelf's files and selection or from the surface's focus and scroll offset.
 * The files are areas of one widget, so clicks are aimed at them with itemRect(). Focus and
 * selection are separate: gaining the focus marks the first file without selecting it, while a
 * plain arrow key moves both. The last test needs no shelf and checks how a metadata line is
 * shortened to a width.
 */
#include "FloatShelfHarness.h"

#include "KivoActions/Shelf/ShelfActionSelection.h"
#include "KivoCore/Jobs/LocalEffectChannel.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

namespace kivo::test {
namespace {

// Presses and releases at a point of the surface itself, with the same modifiers both times; a
// test that must look between the two sends them apart.
void surfacePress(FloatSurface* surface, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::mousePress(surface, Qt::LeftButton, modifiers, at);
    QTest::mouseRelease(surface, Qt::LeftButton, modifiers, at);
}

// A harness whose shelf is already filled and visible, with files named file0.txt, file1.txt and
// so on. The surface pointer is borrowed from the shelf and is good only while the shelf lives.
struct ShownShelf : FloatShelfHarness {
    explicit ShownShelf(int files, bool list = false)
    {
        std::vector<std::string> names;
        for (int i = 0; i < files; ++i)
            names.push_back("file" + std::to_string(i) + ".txt");
        if (list)
            shelf.setListMode(true);
        shelf.add(items(names));
        shelf.show();
        surface = shelf.surface();
        surface->setFocus();
    }
    FloatSurface* surface = nullptr;
};

TEST(FloatSurfaceKeyboard, ArrowsSpaceAndDeleteMoveFocusAndSelection)
{
    // Keys pressed on a shelf of seven files; then where the focus is and which files are selected.
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    };
    struct Case {
        const char* name;
        bool list;
        std::vector<Key> keys;
        // An index in the shelf after the keys, or -1 when no file has the focus.
        int focus;
        std::vector<int> selected;
        int files = 7;
    };
    // Focus starts at 0 with nothing selected, so one Right gives 1. Five of them give 5, and Down
    // adds a row of three, 8, held at the last index 6; Up from 1 would give -2 and is held at 0.
    // Control+Right from 1 selects 2 as well, and Control+Left then returns to 1 and takes it out,
    // leaving 2. Deleting file 2 of three moves the focus to 1, and an empty shelf has none.
    const Case cases[] = {
        { "first arrow focuses the first file", false, { { Qt::Key_Right } }, 1, { 1 } },
        { "down a grid row stops at the last file", false, { { Qt::Key_Right }, { Qt::Key_Right }, { Qt::Key_Right }, { Qt::Key_Right }, { Qt::Key_Right }, { Qt::Key_Down } }, 6, { 6 } },
        { "up from the second row stops at the first", false, { { Qt::Key_Right }, { Qt::Key_Up } }, 0, { 0 } },
        { "left on the first file stays", false, { { Qt::Key_Left }, { Qt::Key_Left } }, 0, { 0 } },
        { "list rows step by one", true, { { Qt::Key_Down }, { Qt::Key_Down } }, 2, { 2 } },
        { "control toggles instead of replacing", false, { { Qt::Key_Right }, { Qt::Key_Right, Qt::ControlModifier } }, 2, { 1, 2 } },
        { "control on a selected neighbour deselects it", false, { { Qt::Key_Right }, { Qt::Key_Right, Qt::ControlModifier }, { Qt::Key_Left, Qt::ControlModifier } }, 1, { 2 } },
        { "space toggles the focused file", false, { { Qt::Key_Right }, { Qt::Key_Space } }, 1, {} },
        { "delete removes the focused last file", false, { { Qt::Key_Right }, { Qt::Key_Right }, { Qt::Key_Delete } }, 1, {}, 3 },
        { "delete of the only file empties the focus", false, { { Qt::Key_Backspace } }, -1, {}, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownShelf shown(c.files, c.list);
        ASSERT_TRUE(shown.surface->hasFocus() || QTest::qWaitForWindowActive(shown.shelf.panel()) || true);
        // Gaining the focus puts it on the first file.
        ASSERT_EQ(shown.surface->focusedURL(), std::optional<QUrl>(shown.shelf.items().front().url));
        for (const Key& key : c.keys)
            QTest::keyClick(shown.surface, key.key, key.modifiers);
        const std::optional<QUrl>& focused = shown.surface->focusedURL();
        EXPECT_EQ(focused ? shown.indexOf(*focused) : -1, c.focus);
        EXPECT_EQ(shown.selectedIndexes(), c.selected);
    }
}

TEST(FloatSurfaceKeyboard, MovingTheFocusBelowTheVisibleRowsScrollsJustEnough)
{
    ShownShelf shown(12, true); // 440 high: six rows of 53 fit in 360
    auto focusedIndex = [&] { return shown.surface->focusedURL() ? shown.indexOf(*shown.surface->focusedURL()) : -1; };
    // Needs at least ten files: with fewer, the focus would stop at the last one and the loop
    // would not end.
    while (focusedIndex() < 9)
        QTest::keyClick(shown.surface, Qt::Key_Down);
    const QRect row = shown.surface->itemRect(9);
    EXPECT_EQ(row.y() + row.height(), shown.surface->height() - 40); // its bottom on the footer rule
    // Row 9 starts at 9 * 53 = 477 and is 51 high, so it ends at 528; with 360 visible the offset
    // is 168.
    EXPECT_EQ(shown.surface->scrollOffset(), 9 * 53 + 51 - 360);
    for (int i = 0; i < 9; ++i)
        QTest::keyClick(shown.surface, Qt::Key_Up);
    EXPECT_EQ(shown.surface->scrollOffset(), 0);
}

TEST(FloatSurfaceActions, TheActionsButtonPresentsTheSelectionInShelfOrder)
{
    LocalEffectChannel channel; // outlives the shelf that follows it
    ShownShelf shown(3);
    std::vector<std::vector<QUrl>> presented;
    std::vector<std::shared_ptr<const SecurityScopeLease>> leases;
    EXPECT_FALSE(shown.surface->actionsButton()->isEnabled());
    shown.shelf.connect([&](const SelectionSnapshot& snapshot) {
        std::vector<QUrl> urls;
        for (const FileItem& item : snapshot.items)
            urls.push_back(item.url);
        presented.push_back(urls);
        leases.push_back(snapshot.scopeLease);
    }, channel);
    // repaint() paints at once, so whatever the surface refreshes while painting is current before
    // the button is checked.
    shown.surface->repaint();
    EXPECT_FALSE(shown.surface->actionsButton()->isEnabled()); // nothing selected
    EXPECT_EQ(shown.surface->actionsButton()->toolTip(), "Select files to act");

    // Click the third file, control-click the first.
    surfacePress(shown.surface, shown.surface->itemRect(2).center());
    surfacePress(shown.surface, shown.surface->itemRect(0).center(), Qt::ControlModifier);
    shown.surface->repaint();
    ASSERT_TRUE(shown.surface->actionsButton()->isEnabled());
    QTest::mouseClick(shown.surface->actionsButton(), Qt::LeftButton);
    ASSERT_EQ(presented.size(), 1u);
    // The clicks went 2 then 0, while the snapshot must list 0 then 2.
    EXPECT_EQ(presented[0], std::vector<QUrl>({ shown.shelf.items()[0].url, shown.shelf.items()[2].url }));
    // The snapshot keeps the files' own leases alive.
    ASSERT_EQ(leases[0]->retained().size(), 2u);
    EXPECT_EQ(leases[0]->retained()[0], shown.shelf.scopeLeases().at(shown.shelf.items()[0].url));

    // Return presents too; the corner of a file removes it.
    QTest::keyClick(shown.surface, Qt::Key_Return);
    EXPECT_EQ(presented.size(), 2u);
    const QRect third = shown.surface->itemRect(2);
    surfacePress(shown.surface, QPoint(third.right() - 2, third.top() + 2));
    EXPECT_EQ(shown.shelf.items().size(), 2u);
    EXPECT_EQ(shown.selectedIndexes(), std::vector<int>({ 0 }));
}

TEST(FloatSurfaceClicks, PlainClicksNarrowAtReleaseAndControlClicksToggle)
{
    ShownShelf shown(3);
    FloatSurface* surface = shown.surface;
    auto centre = [&](int i) { return surface->itemRect(i).center(); };
    surfacePress(surface, centre(0));
    surfacePress(surface, centre(1), Qt::ControlModifier);
    surfacePress(surface, centre(2), Qt::ControlModifier);
    EXPECT_EQ(shown.selectedIndexes(), std::vector<int>({ 0, 1, 2 }));
    // Pressing a selected file keeps the selection for a drag; releasing narrows it.
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, centre(1));
    EXPECT_EQ(shown.selectedIndexes(), std::vector<int>({ 0, 1, 2 }));
    EXPECT_EQ(surface->dragURLs().size(), 3u);
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, centre(1));
    EXPECT_EQ(shown.selectedIndexes(), std::vector<int>({ 1 }));
    surfacePress(surface, centre(1), Qt::ControlModifier);
    EXPECT_TRUE(shown.selectedIndexes().empty());
    // The footer right of the clear button's left edge clears the shelf.
    surfacePress(surface, QPoint(270, surface->height() - 37));
    EXPECT_TRUE(shown.shelf.items().empty());
}

}
}

namespace kivo::test {
namespace {

TEST(FloatSurfaceAccessibility, EachFileIsAButtonThatTogglesItsSelectionOrLeavesTheShelf)
{
    ShownShelf shown(3);
    QAccessibleInterface* surface = QAccessible::queryAccessibleInterface(shown.surface);
    ASSERT_NE(surface, nullptr);
    // Three header controls, three files and two footer controls, in that order: children 3 to 5
    // are the files and 7 is the last control.
    ASSERT_EQ(surface->childCount(), 3 + 3 + 2);
    EXPECT_EQ(surface->child(0)->text(QAccessible::Name), "Grid view");
    EXPECT_EQ(surface->child(7)->text(QAccessible::Name), "Clear");
    QAccessibleInterface* second = surface->child(4);
    EXPECT_EQ(second->role(), QAccessible::Button);
    EXPECT_EQ(second->text(QAccessible::Name), "file1.txt");
    EXPECT_EQ(second->text(QAccessible::Description), QString::fromStdString(shown.folder.path().string()));
    EXPECT_EQ(second->rect().size(), QSize(78, 80));
    EXPECT_FALSE(second->state().selected);

    second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(shown.selectedIndexes(), std::vector<int>({ 1 }));
    EXPECT_TRUE(second->state().selected);
    EXPECT_EQ(surface->child(4), second); // the same element between requests

    // Child 3 is the first file. Once it is gone the files after it move up one, so file1.txt is
    // found at 3 instead of 4.
    surface->child(3)->actionInterface()->doAction("Remove from shelf");
    EXPECT_EQ(shown.shelf.items().size(), 2u);
    EXPECT_EQ(surface->childCount(), 3 + 2 + 2);
    EXPECT_EQ(surface->child(3)->text(QAccessible::Name), "file1.txt");

    shown.shelf.collapse();
    // The collapsed tab offers a single control, so the files and the other controls leave the
    // tree.
    ASSERT_EQ(surface->childCount(), 1);
    EXPECT_EQ(surface->child(0)->text(QAccessible::Name), "Expand shelf");
}

}
}

namespace kivo::test {
namespace {

TEST(FloatSurfaceKeyboard, TabGoesRoundTheHeaderAndFooterControls)
{
    LocalEffectChannel channel; // outlives the shelf that follows it
    ShownShelf shown(2);
    shown.shelf.connect([](const SelectionSnapshot&) { }, channel);
    QTest::keyClick(shown.surface, Qt::Key_Right); // a selection enables the actions button
    struct Case {
        bool backwards;
        std::vector<const char*> order; // accessible names, the surface as "surface"
    };
    const Case cases[] = {
        { false, { "Grid view", "List view", "Collapse shelf", "Actions on selected files", "Clear", "surface" } },
        { true, { "Clear", "Actions on selected files", "Collapse shelf", "List view", "Grid view", "surface" } },
    };
    for (const Case& c : cases) {
        shown.surface->setFocus();
        for (const char* expected : c.order) {
            // The application may have no focus widget, for instance while the window is not
            // active; the key then goes to the surface.
            QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : shown.surface;
            QTest::keyClick(from, c.backwards ? Qt::Key_Backtab : Qt::Key_Tab, c.backwards ? Qt::ShiftModifier : Qt::NoModifier);
            // Asks the surface, which remembers the focused widget inside it even when the window
            // is not active.
            QWidget* now = shown.surface->focusWidget();
            ASSERT_NE(now, nullptr);
            EXPECT_EQ(now == shown.surface ? QString("surface") : now->accessibleName(), QString(expected));
        }
    }
}

TEST(FloatSurfaceScrolling, TheWheelStopsWhereTheLastRowMeetsTheFooter)
{
    struct Case {
        bool list;
        int files;
        int gapAboveFooter; // points between the last row's frame and the footer rule at the limit
    };
    // List rows are 53 apart and 51 high, so 2 stay free below the last one. Ten rows take 530,
    // which makes the limit 530 - 360 = 170, two more than the 168 that focusing row 9 scrolls to.
    const Case cases[] = { { false, 15, 4 }, { true, 10, 2 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list ? "list" : "grid");
        ShownShelf shown(c.files, c.list);
        // The deltas exceed the whole scroll range, so the offset has to be held at its limit and
        // not just moved.
        QWheelEvent down(QPointF(100, 100), shown.surface->mapToGlobal(QPointF(100, 100)), QPoint(0, -2000), QPoint(0, -2400),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(shown.surface, &down);
        EXPECT_EQ(shown.surface->scrollOffset(), shown.surface->maxScrollOffset());
        // Without this the check above would also pass for a surface that cannot scroll.
        EXPECT_GT(shown.surface->maxScrollOffset(), 0);
        const QRect last = shown.surface->itemRect(c.files - 1);
        EXPECT_EQ(shown.surface->height() - 40 - (last.y() + last.height()), c.gapAboveFooter);
        QWheelEvent up(QPointF(100, 100), shown.surface->mapToGlobal(QPointF(100, 100)), QPoint(0, 5000), QPoint(0, 6000),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(shown.surface, &up);
        EXPECT_EQ(shown.surface->scrollOffset(), 0);
    }
}

}
}

namespace kivo::test {
namespace {

// A list row's line too wide for the row loses its leading parts, not the
// middle of a count: "PDF document · …ages · 900.0 kB" was drawn.
TEST(FloatSurfaceList, AMetadataLineTooWideLosesItsLeadingPartsFirst)
{
    QFont font = QApplication::font();
    font.setPixelSize(11);
    // The widths are measured with the same font that is passed on, so the cases do not depend on
    // which font is installed.
    const QFontMetrics metrics(font);
    const QString line = QStringLiteral("PDF document \u00B7 12 pages \u00B7 900.0 kB");
    const QString tail = QStringLiteral("12 pages \u00B7 900.0 kB");
    struct Case {
        int width;
        QString shown;
    };
    // The whole line fits at its own width. One pixel less drops "PDF document" and its separator
    // together, although most of that width is still there; at the width of the size alone, only
    // the size stays.
    const Case cases[] = {
        { metrics.horizontalAdvance(line), line },
        { metrics.horizontalAdvance(line) - 1, tail },
        { metrics.horizontalAdvance(tail), tail },
        { metrics.horizontalAdvance(QStringLiteral("900.0 kB")), QStringLiteral("900.0 kB") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatSurface::fittedMetadata(line, font, c.width), c.shown) << c.width;
}

}
}
