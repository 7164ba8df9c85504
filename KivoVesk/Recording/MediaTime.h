#pragma once

#include <cstdint>
#include <optional>

namespace kivo {

// A rational time of the media clocks: value / timescale seconds, exact. Times of
// different timescales compare and combine exactly; an invalid time sorts below
// every other, and infinities and the indefinite time sort above every numeric one.
struct MediaTime {
    enum class Kind : std::uint8_t { invalid, negativeInfinity, numeric, positiveInfinity, indefinite };

    std::int64_t value = 0;
    std::int32_t timescale = 0;
    Kind kind = Kind::invalid;

    constexpr MediaTime() = default;
    constexpr MediaTime(std::int64_t v, std::int32_t scale)
        : value(v)
        , timescale(scale)
        , kind(scale > 0 ? Kind::numeric : Kind::invalid)
    {
    }

    static constexpr MediaTime zero() { return MediaTime(0, 1); }
    static constexpr MediaTime invalid() { return MediaTime(); }
    static MediaTime special(Kind kind);
    // Seconds at the given timescale, rounded to nearest.
    static MediaTime fromSeconds(double seconds, std::int32_t timescale);

    bool isValid() const { return kind != Kind::invalid; }
    bool isNumeric() const { return kind == Kind::numeric; }
    double seconds() const;

    // The same instant at another timescale, rounded to nearest (halves away from zero).
    MediaTime convertedTo(std::int32_t newTimescale) const;
};

// -1, 0 or 1, by exact rational value.
int compare(const MediaTime& a, const MediaTime& b);
inline bool operator==(const MediaTime& a, const MediaTime& b) { return compare(a, b) == 0; }
inline bool operator<(const MediaTime& a, const MediaTime& b) { return compare(a, b) < 0; }
inline bool operator>(const MediaTime& a, const MediaTime& b) { return compare(a, b) > 0; }
inline bool operator<=(const MediaTime& a, const MediaTime& b) { return compare(a, b) <= 0; }
inline bool operator>=(const MediaTime& a, const MediaTime& b) { return compare(a, b) >= 0; }
// Exact where the common timescale fits; an invalid operand gives an invalid result.
MediaTime operator+(const MediaTime& a, const MediaTime& b);
MediaTime operator-(const MediaTime& a, const MediaTime& b);
MediaTime minTime(const MediaTime& a, const MediaTime& b);
MediaTime maxTime(const MediaTime& a, const MediaTime& b);

// A start and a duration; its end is start + duration.
struct MediaTimeRange {
    MediaTime start;
    MediaTime duration;

    static MediaTimeRange fromTo(const MediaTime& start, const MediaTime& end) { return { start, end - start }; }
    MediaTime end() const { return start + duration; }
    bool operator==(const MediaTimeRange& other) const { return start == other.start && duration == other.duration; }
};

}
