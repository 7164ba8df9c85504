/*
 * Reads the service's JSON answer into a receipt and converts its expiry between text and a point
 * in time. Decoding keeps the expiry as the text received; it is parsed only when expiresAt() is
 * called, so an unreadable date leaves the receipt usable with no expiry.
 */
#include "KivoActions/Upload/FilebinReceipt.h"

#include "Platform/BoundedJson.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <regex>
#include <stdexcept>

namespace kivo {

std::optional<std::chrono::system_clock::time_point> parseInternetDateTime(const std::string& text, bool fractionalSeconds)
{
    static const std::regex plain(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(Z|[+-]\d{2}:\d{2})$)");
    static const std::regex fractional(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d+)(Z|[+-]\d{2}:\d{2})$)");
    std::smatch match;
    if (!std::regex_match(text, match, fractionalSeconds ? fractional : plain))
        return std::nullopt;
    using namespace std::chrono;
    int y = std::stoi(match[1]), mo = std::stoi(match[2]), d = std::stoi(match[3]);
    int h = std::stoi(match[4]), mi = std::stoi(match[5]), s = std::stoi(match[6]);
    year_month_day date { year(y), month(unsigned(mo)), day(unsigned(d)) };
    // The pattern checks only the digits' layout, so a 30 February or an hour 24 is turned away
    // here. Second 60, a leap second, passes and becomes the first second of the next minute.
    if (!date.ok() || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    system_clock::time_point point = sys_days(date) + hours(h) + minutes(mi) + seconds(s);
    std::string zone;
    if (fractionalSeconds) {
        // The fraction is cut or padded to nine digits and read as nanoseconds: ".5" becomes
        // "500000000", half a second. The cut also keeps a long fraction within the range of
        // stoll.
        std::string digits = match[7].str().substr(0, 9);
        digits.append(9 - digits.size(), '0');
        point += duration_cast<system_clock::duration>(nanoseconds(std::stoll(digits)));
        zone = match[8];
    } else {
        zone = match[7];
    }
    if (zone != "Z") {
        int sign = zone[0] == '-' ? -1 : 1;
        auto offset = hours(std::stoi(zone.substr(1, 2))) + minutes(std::stoi(zone.substr(4, 2)));
        // The written time is ahead of UTC by the offset, so the offset is taken away:
        // 12:00:00+02:00 becomes 10:00:00 UTC, and 12:00:00-02:00 becomes 14:00:00.
        point -= sign * offset;
    }
    return point;
}

std::optional<std::chrono::system_clock::time_point> FilebinReceipt::Bin::expiresAt() const
{
    if (!expired_at)
        return std::nullopt;
    if (auto date = parseInternetDateTime(*expired_at, true))
        return date;
    return parseInternetDateTime(*expired_at, false);
}

FilebinReceipt::FilebinReceipt(std::string binID, std::optional<std::chrono::system_clock::time_point> expiresAt,
    std::string fileName, std::int64_t bytes)
{
    bin.id = std::move(binID);
    if (expiresAt) {
        // The text carries whole seconds, so a fraction is dropped: an expiry at 12:00:00.7 reads
        // back as 12:00:00.
        std::time_t time = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(*expiresAt));
        std::tm parts {};
        gmtime_r(&time, &parts);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
        bin.expired_at = text;
    }
    file.filename = std::move(fileName);
    file.bytes = bytes;
}

FilebinReceipt FilebinReceipt::decode(const std::string& text)
{
    auto json = parseBoundedJson(text);
    const auto& bin = json.at("bin");
    const auto& file = json.at("file");
    FilebinReceipt receipt;
    receipt.bin.id = bin.at("id").get<std::string>();
    // A missing key and a null both mean no expiry; a value of another type than text makes get
    // throw.
    if (bin.contains("expired_at") && !bin.at("expired_at").is_null())
        receipt.bin.expired_at = bin.at("expired_at").get<std::string>();
    receipt.file.filename = file.at("filename").get<std::string>();
    // The JSON library would quietly convert 12.5 to 12, so the type is checked before the value
    // is read.
    if (!file.at("bytes").is_number_integer())
        throw std::invalid_argument("bytes is not an integer");
    receipt.file.bytes = file.at("bytes").get<std::int64_t>();
    return receipt;
}

}
