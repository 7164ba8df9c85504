/*
 * Reads action verbs and launch tokens with the standard library alone; parse() answers with no
 * value for words that are not action verbs, with a problem text for a known verb whose arguments
 * are wrong, and otherwise with an action name.
 */
#include "KivoVeskApp/Shell/VeskShellVerbs.h"

#include <cstdlib>

namespace kivo {

namespace {

bool shellVerbIsCaptureMode(const std::string& mode)
{
    return mode == "area" || mode == "window" || mode == "fullscreen" || mode == "scrolling";
}

}

std::optional<VeskShellVerbs::ActionVerb> VeskShellVerbs::parse(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return std::nullopt;
    const std::string& first = arguments.front();
    if (first == "capture") {
        // No mode means area: `capture` gives "capture-area", `capture window` gives
        // "capture-window", and `capture area x` is refused for its third word.
        const std::string mode = arguments.size() > 1 ? arguments[1] : "area";
        if (arguments.size() > 2 || !shellVerbIsCaptureMode(mode))
            return ActionVerb { {}, "capture takes one mode: area, window, fullscreen or scrolling" };
        return ActionVerb { "capture-" + mode, {} };
    }
    if (first == "quit" || first == "restart" || first == "settings" || first == "record" || first == "stop") {
        if (arguments.size() > 1)
            return ActionVerb { {}, first + " takes no arguments" };
        return ActionVerb { first, {} };
    }
    return std::nullopt;
}

const char* VeskShellVerbs::actionVerbUsage()
{
    return "capture [area|window|fullscreen|scrolling], record, stop, settings, quit, restart";
}

VeskShellVerbs::PlatformData VeskShellVerbs::launchPlatformData()
{
    PlatformData data;
    const std::pair<const char*, const char*> sources[] = { { "XDG_ACTIVATION_TOKEN", activationTokenKey },
        { "DESKTOP_STARTUP_ID", startupIdKey } };
    // A variable that is unset or empty adds no entry, so the result may be empty but holds no
    // empty value.
    for (const auto& [variable, key] : sources)
        if (const char* value = std::getenv(variable); value && *value)
            data.emplace_back(key, value);
    return data;
}

}
