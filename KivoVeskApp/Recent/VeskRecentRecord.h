#pragma once

#include "Platform/UuidText.h"

#include "Platform/Clock.h"

#include <QtCore/QUuid>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// One stored recent capture or copied image: the unit that the store queues and
// the index lists. Whether `mode` is present tells a capture from a copied image.
struct VeskRecentRecord {
    QUuid id;
    double date = 0; // seconds since 2001-01-01 00:00:00 UTC
    std::optional<std::string> mode;
    std::optional<std::string> title;
    std::optional<std::string> sourceApp;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    std::optional<std::string> contentHash;

    bool isCapture() const { return mode.has_value(); }
    // The id as the index and the entry folder name spell it: upper case, no braces.
    std::string idString() const;

    static double dateFrom(Clock::WallTime time);

    // Keys in the index's order, optional ones only when present.
    nlohmann::ordered_json toJson() const;
    // Nothing when a required key is missing or a value has the wrong JSON type.
    static std::optional<VeskRecentRecord> fromJson(const nlohmann::json& object);

    bool operator==(const VeskRecentRecord&) const = default;
};


// Newest first; records with equal dates keep their order.
void sortNewestFirst(std::vector<VeskRecentRecord>& records);

}
