#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

// The command-line verbs that ask the app for one of its actions ("capture
// area" asks for "capture-area"), and what a start passes on with them, in
// plain C++: the full program and the small sender that the desktop's
// shortcuts run share them, and the sender loads no Qt.
namespace VeskShellVerbs {

// One action verb read from the arguments after the program's name: the
// action's name, or what was wrong with the verb's arguments.
struct ActionVerb {
    std::string action;
    std::string problem; // not empty: the verb was right, its arguments were not
};

// The action the arguments ask for; none when the first argument is not an
// action verb (files, URLs, open, annotate, options are the full program's).
std::optional<ActionVerb> parse(const std::vector<std::string>& arguments);

// The verbs this reads, for a usage line.
const char* actionVerbUsage();

// The desktop's launch tokens of this start (XDG_ACTIVATION_TOKEN on
// Wayland, DESKTOP_STARTUP_ID on X11) under the names
// org.freedesktop.Application's platform data gives them, so the running
// app may raise its window with the permission this start was given.
// Read them before the toolkit starts: it takes DESKTOP_STARTUP_ID away.
using PlatformData = std::vector<std::pair<std::string, std::string>>;
PlatformData launchPlatformData();

inline constexpr const char* activationTokenKey = "activation-token";
inline constexpr const char* startupIdKey = "desktop-startup-id";

// How long a start waits for the running app to answer its request; an app
// busy in a modal dialog still answers, as its event loop serves the call.
inline constexpr int forwardTimeoutMs = 10'000;

}

}
