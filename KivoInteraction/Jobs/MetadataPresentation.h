#pragma once

#include <QtCore/QLocale>

#include <optional>
#include <string>

namespace kivo {

// Image metadata values as people read them. Any thread.
namespace MetadataPresentation {

// "2024:05:17 14:03:09" as the locale's abbreviated date and short time of
// exactly those digits (no time zone shift); any other text comes back unchanged.
std::string dateText(const std::string& metadataDate, const QLocale& locale);
// "48.8584° N, 2.2945° E"; none for a missing, unreadable or out-of-range
// value. A usable hemisphere reference wins over the number's sign.
std::optional<std::string> coordinateText(const std::optional<std::string>& latitude, const std::optional<std::string>& latitudeRef,
    const std::optional<std::string>& longitude, const std::optional<std::string>& longitudeRef);

}

}
