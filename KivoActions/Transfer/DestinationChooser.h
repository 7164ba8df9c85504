#pragma once

#include "KivoCore/Destinations/DestinationRecord.h"

#include <functional>
#include <memory>
#include <optional>

namespace kivo {

class DestinationStore;

// Asks the user into which saved folder the selection goes: a small "Copy To"
// or "Move To" window over the saved destinations. Answers a lease on the
// chosen folder, or nothing when the user cancels or closes the window.
namespace DestinationChooser {

using SavePreset = std::function<void(const DestinationLease&)>;
using Answer = std::function<void(std::optional<DestinationLease>)>;

// Main thread: shows the chooser and returns; `answer` runs once, on the main
// thread, when the user has answered.
void choose(std::shared_ptr<DestinationStore> store, bool move, SavePreset onSavePreset, Answer answer);

// From a job's worker thread: shows the chooser on the main thread and waits
// for the answer (without limit, as the user may take their time). On the
// main thread it waits in a local event loop.
std::optional<DestinationLease> chooseAndWait(std::shared_ptr<DestinationStore> store, bool move, SavePreset onSavePreset);

}

}
