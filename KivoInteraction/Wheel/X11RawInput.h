#pragma once

#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace kivo {

// Selects XInput 2.2 raw events (`eventMask`, XCB_INPUT_XI_EVENT_MASK_RAW_* bits)
// of the master devices on the root window. From 2.2 they reach us whichever
// client holds a grab, and selecting them takes nothing from anyone. Gives the
// extension's opcode, which generic events carry; none without XInput 2.2.
std::optional<std::uint8_t> selectRootRawInput(xcb_connection_t* connection, std::uint32_t root, std::uint32_t eventMask);

}
