#pragma once

#include <QtCore/QSize>
#include <QtCore/QString>

#include <map>

namespace kivo {

// What GNOME's compositor says of its outputs (org.gnome.Mutter.DisplayConfig
// on the session bus): each connector's pixels as its logical monitor shows
// them, the current mode turned by the monitor's rotation. Empty where the
// desktop is not GNOME or does not answer within a second.
std::map<QString, QSize> mutterOutputPixels();

}
