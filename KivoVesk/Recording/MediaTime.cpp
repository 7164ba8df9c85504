/*
 * Does the arithmetic of rational times. A 64-bit value times a 32-bit timescale is formed in 128
 * bits, so the product cannot overflow, and roundedQuotient brings it back to 64. Adding,
 * comparing and converting settle the times that are not numeric first, since those have no
 * meaningful value to scale.
 */
#include "KivoVesk/Recording/MediaTime.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace kivo {

namespace {

using Wide = __int128;

// Rounds to nearest, halves away from zero. Integer division cuts towards zero, so a negative
// numerator is rounded as its positive twin and negated: 7/2 gives (7 + 1) / 2 = 4, and -7/2 gives
// -4. The denominator must not be zero.
std::int64_t roundedQuotient(Wide numerator, Wide denominator)
{
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    Wide half = denominator / 2;
    Wide q = numerator >= 0 ? (numerator + half) / denominator : -((-numerator + half) / denominator);
    return static_cast<std::int64_t>(q);
}

// The rank is the enumerator's place in Kind, so reordering Kind changes how times sort.
int kindRank(MediaTime::Kind kind)
{
    return static_cast<int>(kind);
}

MediaTime combineTimes(const MediaTime& a, const MediaTime& b, int sign)
{
    if (!a.isValid() || !b.isValid())
        return MediaTime::invalid();
    if (!a.isNumeric() || !b.isNumeric()) {
        if (a.kind == MediaTime::Kind::indefinite || b.kind == MediaTime::Kind::indefinite)
            return MediaTime::special(MediaTime::Kind::indefinite);
        // An infinite first operand wins over whatever infinity follows: infinity minus infinity
        // is the first one.
        if (!a.isNumeric())
            return a;
        auto kind = b.kind;
        // Taking away an infinity adds the opposite one: 5 s minus positive infinity is negative
        // infinity.
        if (sign < 0)
            kind = kind == MediaTime::Kind::positiveInfinity ? MediaTime::Kind::negativeInfinity : MediaTime::Kind::positiveInfinity;
        return MediaTime::special(kind);
    }
    // 1/600 + 1/1000 meet at 3000: 5 + 3 = 8/3000. When the common timescale does not fit 32 bits,
    // the finer of the two is used and the other operand is rounded to it.
    std::int64_t common = std::lcm<std::int64_t>(a.timescale, b.timescale);
    if (common > std::numeric_limits<std::int32_t>::max())
        common = std::max(a.timescale, b.timescale);
    Wide av = Wide(a.value) * common;
    Wide bv = Wide(b.value) * common;
    std::int64_t aScaled = roundedQuotient(av, a.timescale);
    std::int64_t bScaled = roundedQuotient(bv, b.timescale);
    return MediaTime(sign > 0 ? aScaled + bScaled : aScaled - bScaled, static_cast<std::int32_t>(common));
}

}

MediaTime MediaTime::special(Kind kind)
{
    MediaTime t;
    t.kind = kind;
    t.timescale = kind == Kind::invalid ? 0 : 1;
    return t;
}

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t timescale)
{
    if (std::isnan(seconds))
        return invalid();
    if (std::isinf(seconds))
        return special(seconds > 0 ? Kind::positiveInfinity : Kind::negativeInfinity);
    return MediaTime(static_cast<std::int64_t>(std::llround(seconds * timescale)), timescale);
}

double MediaTime::seconds() const
{
    // Invalid and indefinite both come out as NaN, so the kind must be asked to tell them apart.
    switch (kind) {
    case Kind::numeric:
        return static_cast<double>(value) / timescale;
    case Kind::positiveInfinity:
        return std::numeric_limits<double>::infinity();
    case Kind::negativeInfinity:
        return -std::numeric_limits<double>::infinity();
    default:
        return std::numeric_limits<double>::quiet_NaN();
    }
}

MediaTime MediaTime::convertedTo(std::int32_t newTimescale) const
{
    if (!isNumeric() || newTimescale <= 0)
        return *this;
    return MediaTime(roundedQuotient(Wide(value) * newTimescale, timescale), newTimescale);
}

int compare(const MediaTime& a, const MediaTime& b)
{
    if (!a.isNumeric() || !b.isNumeric()) {
        // Two times of the same kind that is not numeric are equal, whatever their values.
        int ra = kindRank(a.kind), rb = kindRank(b.kind);
        return ra < rb ? -1 : (ra > rb ? 1 : 0);
    }
    Wide left = Wide(a.value) * b.timescale;
    Wide right = Wide(b.value) * a.timescale;
    return left < right ? -1 : (left > right ? 1 : 0);
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) { return combineTimes(a, b, 1); }
MediaTime operator-(const MediaTime& a, const MediaTime& b) { return combineTimes(a, b, -1); }
// On a tie both minTime and maxTime return the first operand, with its timescale.
MediaTime minTime(const MediaTime& a, const MediaTime& b) { return compare(b, a) < 0 ? b : a; }
MediaTime maxTime(const MediaTime& a, const MediaTime& b) { return compare(b, a) > 0 ? b : a; }

}
