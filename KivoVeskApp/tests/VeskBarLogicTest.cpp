/*
 * Checks the rules behind the editor's controls and window through plain calls, without showing a
 * widget: which keys copy and where the copy goes, where a menu opens, what colours a control
 * gets, how a save name follows its format, and how a window is sized and placed. Most inputs are
 * plain values, so the expected results can be worked out by hand. Two parts carry state from one
 * call to the next: the save options remember their format, and the cascade keeps its position in
 * a variable of the caller.
 */
#include "KivoVeskApp/Editor/VeskControlChrome.h"
#include "KivoVeskApp/Editor/VeskCopyShortcut.h"
#include "KivoVeskApp/Editor/VeskEditorWindowSizing.h"
#include "KivoVeskApp/Editor/VeskMenuItem.h"
#include "KivoVeskApp/Editor/VeskSaveOptions.h"
#include "PlissaCore/PlissaChrome.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(VeskCopyShortcut, OnlyCtrlCWithoutShiftOrMetaCounts)
{
    // Shift and Meta rule the shortcut out, while Alt and the keypad flag are ignored. Comparing
    // the modifiers with Control alone would therefore be too strict.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool copies;
    } cases[] = {
        { Qt::Key_C, Qt::ControlModifier, true },
        { Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, true },     // copies and keeps the editor open
        { Qt::Key_C, Qt::ControlModifier | Qt::KeypadModifier, true },
        { Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, false },
        { Qt::Key_C, Qt::ControlModifier | Qt::MetaModifier, false },
        { Qt::Key_C, Qt::NoModifier, false },
        { Qt::Key_V, Qt::ControlModifier, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isCopyShortcut(c.key, c.modifiers), c.copies) << c.key << " " << int(c.modifiers);
}

TEST(VeskCopyShortcut, ModalWindowsPassTheShortcutOnAndATextSelectionWins)
{
    // In these rows the shortcut is passed on unless the first flag is true and the second and
    // third are false. Then the fourth decides between the selected text and the image.
    EXPECT_EQ(routeCopy({ true, true, false, false }), VeskCopyRoute::passOn);
    EXPECT_EQ(routeCopy({ true, false, true, false }), VeskCopyRoute::passOn);
    EXPECT_EQ(routeCopy({ false, false, false, false }), VeskCopyRoute::passOn);
    EXPECT_EQ(routeCopy({ true, false, false, true }), VeskCopyRoute::copySelectedText);
    EXPECT_EQ(routeCopy({ true, false, false, false }), VeskCopyRoute::copyImage);
}

TEST(VeskMenuOrigin, BelowWhenItFitsElseAboveElseTheRoomierSide)
{
    // The menu keeps a gap of 4 from the control. Below, it starts at 500 + 32 + 4 = 536 and a
    // height of 200 ends at 736, which fits in 1000 but not in 600. Above, it then starts at 500 -
    // 4 - 200 = 296.
    const QRect control(100, 500, 32, 32);
    EXPECT_EQ(veskMenuOrigin(control, QRect(0, 0, 1000, 1000), 200), QPoint(100, 536));
    EXPECT_EQ(veskMenuOrigin(control, QRect(0, 0, 1000, 600), 200), QPoint(100, 296));
    // Fits neither: room above 496, below 64: above.
    EXPECT_EQ(veskMenuOrigin(control, QRect(0, 0, 1000, 600), 700), QPoint(100, 500 - 4 - 700));
    // Equal room: below.
    EXPECT_EQ(veskMenuOrigin(QRect(0, 100, 10, 10), QRect(0, 0, 10, 210), 500), QPoint(0, 114));
}

TEST(VeskControlChrome, FirstMatchingRowDecidesTheColours)
{
    const auto light = AppearanceMatch::light;
    const QColor accent = PlissaChrome::accent().color(light);
    // Three flags that each call for a different look. Disabled comes first, so the fill is clear
    // and the control does not report itself as selected.
    VeskControlState disabledPrimary;
    disabledPrimary.enabled = false;
    disabledPrimary.primary = true;
    disabledPrimary.selected = true;
    const auto off = VeskControlChrome::colours(disabledPrimary, light);
    EXPECT_EQ(off.fill.alpha(), 0);
    EXPECT_FALSE(VeskControlChrome::reportsSelected(disabledPrimary));

    VeskControlState selectedOpen;
    selectedOpen.selected = true;
    selectedOpen.open = true;
    const auto selected = VeskControlChrome::colours(selectedOpen, light);
    EXPECT_NEAR(selected.fill.alphaF(), 0.14, 0.01) << "selected wins over open";
    // rgb() leaves the alpha out, so only the hue of the outline is compared with the accent, not
    // how opaque it is.
    EXPECT_EQ(selected.outline.rgb(), accent.rgb());

    VeskControlState pressedPrimary;
    pressedPrimary.primary = true;
    pressedPrimary.pressed = true;
    EXPECT_NEAR(VeskControlChrome::colours(pressedPrimary, light).fill.alphaF(), 0.8, 0.01);
    VeskControlState plain;
    EXPECT_EQ(VeskControlChrome::colours(plain, light).fill.alpha(), 0);
    plain.hovering = true;
    EXPECT_EQ(VeskControlChrome::colours(plain, light).fill, PlissaChrome::hairline().color(light));
}

TEST(VeskSaveOptions, FormatChangesRenameAndTheQualityLabelCutsTheFraction)
{
    // Only what follows the last dot is replaced, so the dots in the time stay.
    EXPECT_EQ(VeskSaveOptions::renamedForFormat("Kivo Vesk 2026-12-12 at 12.10.27.png", VeskFormat::jpeg),
        "Kivo Vesk 2026-12-12 at 12.10.27.jpg");
    // The ending need not be a known format: final is replaced like png. A name without a dot gets
    // the ending added.
    EXPECT_EQ(VeskSaveOptions::renamedForFormat("diagram.final", VeskFormat::jpeg), "diagram.jpg");
    EXPECT_EQ(VeskSaveOptions::renamedForFormat("plain", VeskFormat::webp), "plain.webp");
    EXPECT_EQ(VeskSaveOptions::qualityLabel(0.9), "90 %");
    // 89.9 percent is cut to 89, not rounded up to 90.
    EXPECT_EQ(VeskSaveOptions::qualityLabel(0.899), "89 %");
    EXPECT_EQ(VeskSaveOptions::qualityLabel(0.1), "10 %");
    EXPECT_EQ(VeskSaveOptions::qualityLabel(1), "100 %");

    VeskSaveOptions options(2);
    std::vector<VeskFormat> callbacks;
    int changes = 0;
    QObject::connect(&options, &VeskSaveOptions::formatChanged, [&] { ++changes; });
    options.setOnFormatChange([&](VeskFormat f) { callbacks.push_back(f); });
    // The options start as PNG, so this call changes nothing: the callback runs, but the signal
    // stays silent. The JPEG call sets off both, which gives two callbacks and one change.
    options.setFormat(VeskFormat::png);
    options.setFormat(VeskFormat::jpeg);
    EXPECT_EQ(callbacks, (std::vector<VeskFormat> { VeskFormat::png, VeskFormat::jpeg }))
        << "the same format still renames";
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(options.scale(), 2);
}

TEST(VeskEditorWindowSizing, SizeIsTheOutputPlusBarsBetweenTheMinimumAndTheLimit)
{
    // Without a screen size the limit is 1296 x 810, nine tenths of 1440 x 900.
    auto s = VeskEditorWindowSizing::make({ 4000, 3000 }, std::nullopt);
    EXPECT_EQ(s.size, QSizeF(1296, 810));
    EXPECT_EQ(s.minimumSize, QSizeF(860, 480));
    s = VeskEditorWindowSizing::make({ 200, 100 }, QSizeF(1920, 1080));
    EXPECT_EQ(s.size, QSizeF(860, 480));
    // Nine tenths of 800 x 500 is 720 x 450, less than the usual minimum of 860 x 480. The minimum
    // gives way to the limit, so the window still fits on a small screen.
    s = VeskEditorWindowSizing::make({ 1000, 600 }, QSizeF(800, 500));
    EXPECT_EQ(s.size, QSizeF(720, 450));
    EXPECT_EQ(s.minimumSize, QSizeF(720, 450));
}

TEST(VeskEditorWindowSizing, CascadeStartsAtTheFirstWindowAndMovesOn)
{
    // Empty until the first window is placed. Each call reads and updates it, so the second window
    // lands 26 further right and down, at 526 and 326.
    std::optional<QPoint> point;
    const QRect available(0, 0, 1920, 1080);
    EXPECT_EQ(VeskEditorWindowSizing::cascade(point, QRect(500, 300, 900, 500), available), QPoint(500, 300));
    EXPECT_EQ(VeskEditorWindowSizing::cascade(point, QRect(500, 300, 900, 500), available), QPoint(526, 326));
    // A window that would leave the area starts again at its corner.
    point = QPoint(1500, 900);
    // From x = 1500 a window 900 wide would reach 2400, past the 1920 available.
    EXPECT_EQ(VeskEditorWindowSizing::cascade(point, QRect(0, 0, 900, 500), available), QPoint(0, 0));
}

}
}
