#pragma once

namespace kivo {

// Whether this start can open windows: the toolkit aborts the whole process
// when it finds no display, so the program asks first and, without one, does
// what needs no window (help, version, requests to a running instance) and
// says why it cannot do the rest.
namespace VeskGraphicalSession {

// Whether a display the environment names answers: the X server of DISPLAY
// or the compositor's socket of WAYLAND_DISPLAY. A platform chosen by hand
// through QT_QPA_PLATFORM counts when it starts here (offscreen, vnc: always).
// When only the compositor answers and no platform was chosen, the toolkit
// is pointed at it, since it would otherwise try the X server and abort.
bool prepare();

}

}
