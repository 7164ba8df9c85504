#pragma once

#include "KivoVeskApp/Shell/VeskShellVerbs.h"

#include <string>

namespace kivo {

// Asks the running app for one of its actions over the session bus
// (org.freedesktop.Application.ActivateAction on the app's well-known name),
// the same call a second start of the full program makes, through GIO alone.
// The bus is not asked to start anything: with no app running the caller
// starts the full program instead.
class VeskActionSender {
public:
    enum class Outcome { sent, noInstance, noBus, failed };

    static Outcome send(const std::string& action, const VeskShellVerbs::PlatformData& platformData, std::string* error);
};

}
