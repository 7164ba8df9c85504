#pragma once

#include <functional>

namespace kivo {

class VeskDocument;

// The program's "open this document in a new editor" operation, installed
// once launch has finished (the editor coordinator's opener, unacknowledged,
// without title or Recent link). Empty before that: the bar's duplicate then
// does nothing. Main thread only.
std::function<void(const VeskDocument&)>& openEditorHook();

}
