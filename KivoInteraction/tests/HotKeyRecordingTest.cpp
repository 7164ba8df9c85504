/*
 * Runs a table of key presses through HotKeyRecording::fromKeyPress and compares both the outcome
 * and the recorded combination. The rows cover the four outcomes: cancelled, waiting, refused and
 * recorded. Only recorded rows expect a key.
 */
#include "KivoInteraction/HotKeyRecording.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The name serves only to identify the failing row. An empty recorded value is itself an
// expectation: the result must then carry no key.
struct RecordingCase {
    const char* name;
    int key;
    int modifiers;
    HotKeyRecording::Outcome outcome;
    std::optional<HotKey> recorded;
};

}

// What the recorder makes of a key press (without an X display the key is
// named by Qt's key; the X11 tests name it by the key's own symbol).
TEST(HotKeyRecording, EscapeCancelsModifiersWaitAndOnlyCtrlAltOrSuperCombinationsRecord)
{
    using Outcome = HotKeyRecording::Outcome;
    // Qt's modifiers map to the stored bits as Ctrl to commandBit, Alt to optionBit and Super to
    // controlBit. Ctrl+Alt+7 thus becomes key code 26 with commandBit and optionBit. The A key has
    // code 0, so a zero key code is a real key and must not be read as "none".
    const RecordingCase cases[] = {
        { "Escape", Qt::Key_Escape, 0, Outcome::cancelled, std::nullopt },
        { "Ctrl+Escape", Qt::Key_Escape, Qt::ControlModifier, Outcome::cancelled, std::nullopt },
        { "Ctrl alone", Qt::Key_Control, Qt::ControlModifier, Outcome::waiting, std::nullopt },
        { "Super alone", Qt::Key_Super_L, Qt::MetaModifier, Outcome::waiting, std::nullopt },
        { "A", Qt::Key_A, 0, Outcome::refused, std::nullopt },
        { "Shift+A", Qt::Key_A, Qt::ShiftModifier, Outcome::refused, std::nullopt },
        { "F5", Qt::Key_F5, 0, Outcome::refused, std::nullopt },
        { "Ctrl+A", Qt::Key_A, Qt::ControlModifier, Outcome::recorded, HotKey { 0, HotKey::commandBit } },
        { "Alt+A", Qt::Key_A, Qt::AltModifier, Outcome::recorded, HotKey { 0, HotKey::optionBit } },
        { "Super+A", Qt::Key_A, Qt::MetaModifier, Outcome::recorded, HotKey { 0, HotKey::controlBit } },
        { "Ctrl+W", Qt::Key_W, Qt::ControlModifier, Outcome::recorded, HotKey { 13, HotKey::commandBit } },
        { "Ctrl+Alt+7", Qt::Key_7, Qt::ControlModifier | Qt::AltModifier, Outcome::recorded,
            HotKey { 26, HotKey::commandBit | HotKey::optionBit } },
        { "Ctrl+Shift+4", Qt::Key_4, Qt::ControlModifier | Qt::ShiftModifier, Outcome::recorded,
            HotKey { 21, HotKey::commandBit | HotKey::shiftBit } },
        { "Ctrl+a key the table lacks", Qt::Key_Launch0, Qt::ControlModifier, Outcome::refused, std::nullopt },
    };
    for (const auto& c : cases) {
        const auto result = HotKeyRecording::fromKeyPress(c.key, c.modifiers, 0);
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        // Compared for each row, so a cancelled, waiting or refused press that still carried a key
        // would fail here.
        EXPECT_EQ(result.key, c.recorded) << c.name;
    }
}
