#pragma once

#include <functional>

class QCloseEvent;

namespace kivo {

// The close of a window whose controller may keep it open: refused when
// `shouldClose` says no; otherwise accepted, and `willClose` hears of it.
// Either function may be empty (no say, nobody told).
void closeUnlessRefused(QCloseEvent& event, const std::function<bool()>& shouldClose, const std::function<void()>& willClose);

}
