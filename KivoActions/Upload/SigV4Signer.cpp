/*
 * Signs requests with AWS Signature Version 4. The request is first brought to one canonical text,
 * with encoded and sorted query, lowercased and sorted headers, and the payload hash. The hash of
 * that text, joined with the time and scope, is then signed with a key derived from the secret.
 * The storage repeats the same steps, so a difference of one byte in encoding, order or spacing
 * gives another signature. The intermediate texts are returned beside the authorization value.
 */
#include "KivoActions/Upload/SigV4Signer.h"

#include <openssl/hmac.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace kivo {

namespace {

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

// Unicode space separators that can reach a header value; the tab too.
std::string trimSpaces(const std::string& text)
{
    // Tells whether a space character starts at a position or, with fromEnd, ends just before it,
    // and gives its length in bytes through width. The trimming loops move by that width so they
    // don't cut a multi-byte character in half.
    auto isSpaceAt = [&](std::size_t at, bool fromEnd, std::size_t& width) {
        static const char* const multi[] = { "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
            "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
            "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80" };
        std::string_view view(text);
        unsigned char single = fromEnd ? view[at - 1] : view[at];
        if (single == ' ' || single == '\t') {
            width = 1;
            return true;
        }
        for (auto* candidate : multi) {
            std::string_view piece(candidate);
            // The length check comes first because the subtraction would wrap around for a
            // candidate longer than the text before at.
            if (fromEnd ? (at >= piece.size() && view.substr(at - piece.size(), piece.size()) == piece)
                        : view.substr(at, piece.size()) == piece) {
                width = piece.size();
                return true;
            }
        }
        return false;
    };
    std::size_t begin = 0, end = text.size(), width = 0;
    while (begin < end && isSpaceAt(begin, false, width))
        begin += width;
    while (end > begin && isSpaceAt(end, true, width))
        end -= width;
    return text.substr(begin, end - begin);
}

// Collapses runs of the plain space to one and drops those at the ends: "  a   b " becomes "a b".
// Other space characters inside the value stay, and trimSpaces removes them only from the ends.
std::string normaliseValue(const std::string& value)
{
    std::string joined;
    std::size_t start = 0;
    // A start equal to the size is allowed and finds nothing to add; the step past it then ends
    // the loop. This also covers an empty value.
    while (start <= value.size()) {
        auto space = value.find(' ', start);
        if (space == std::string::npos)
            space = value.size();
        if (space > start) {
            if (!joined.empty())
                joined += ' ';
            joined.append(value, start, space - start);
        }
        start = space + 1;
    }
    return trimSpaces(joined);
}

std::string lowercased(std::string text)
{
    // Changes ASCII letters only, so the result doesn't depend on the process locale.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); });
    return text;
}

}

// Encodes byte by byte with uppercase hex, as the signature rules require: "a b/c" becomes
// "a%20b%2Fc", or "a%20b/c" with keepSlash. Object keys keep their slashes; query names and values
// don't.
std::string SigV4Signer::uriEncode(std::string_view text, bool keepSlash)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (isUnreserved(c) || (keepSlash && c == '/')) {
            encoded += char(c);
        } else {
            encoded += '%';
            encoded += digits[c >> 4];
            encoded += digits[c & 0xF];
        }
    }
    return encoded;
}

std::string SigV4Signer::canonicalQuery(const QueryPairs& query)
{
    std::vector<std::pair<std::string, std::string>> encoded;
    encoded.reserve(query.size());
    for (const auto& [name, value] : query)
        encoded.emplace_back(uriEncode(name, false), uriEncode(value, false));
    // Sorted after encoding, since the order is defined on the encoded bytes. uploadId=x and
    // partNumber=2 come out as "partNumber=2&uploadId=x", and an empty value keeps its equals
    // sign, as in "uploads=".
    std::sort(encoded.begin(), encoded.end());
    std::string text;
    for (const auto& [name, value] : encoded) {
        if (!text.empty())
            text += '&';
        text += name + "=" + value;
    }
    return text;
}

// Keeps the map's order; sign sorts afterwards, because lowercasing can change which name comes
// first.
std::vector<std::pair<std::string, std::string>> SigV4Signer::canonicalHeaders(const HeaderMap& headers)
{
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& [name, value] : headers)
        result.emplace_back(lowercased(name), normaliseValue(value));
    return result;
}

std::string SigV4Signer::amzDate(std::chrono::system_clock::time_point date)
{
    auto seconds = std::chrono::floor<std::chrono::seconds>(date);
    std::time_t time = std::chrono::system_clock::to_time_t(seconds);
    std::tm parts {};
    // The time must be UTC, as the trailing Z says. tm counts years from 1900 and months from 0,
    // hence the two additions.
    gmtime_r(&time, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
        parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

// Takes the message before the key, the reverse of OpenSSL's order. Both are byte ranges that may
// hold zero bytes, so their lengths are passed along.
Sha256::Digest SigV4Signer::hmac(std::string_view message, std::string_view key)
{
    Sha256::Digest digest {};
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(message.data()), message.size(),
        digest.data(), &length);
    return digest;
}

std::string SigV4Signer::hex(const void* bytes, std::size_t count)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    auto* data = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0xF];
    }
    return text;
}

SigV4Signer::Signature SigV4Signer::sign(const std::string& method, const std::string& path, const QueryPairs& query,
    const HeaderMap& headers, const std::string& payloadHash, std::chrono::system_clock::time_point date) const
{
    auto list = canonicalHeaders(headers);
    // Stable on equal names: two given names that differ only in case both stay.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // Both texts are built in one pass, so the list of names and the block of values agree in
    // order and content.
    std::string signedHeaders, headerBlock;
    for (const auto& [name, value] : list) {
        if (!signedHeaders.empty())
            signedHeaders += ';';
        signedHeaders += name;
        headerBlock += name + ":" + value + "\n";
    }

    Signature result;
    // Each header line already ends in a newline, so the one added after the block makes the empty
    // line the format requires.
    result.canonicalRequest = method + "\n" + (path.empty() ? std::string("/") : path) + "\n" + canonicalQuery(query) + "\n"
        + headerBlock + "\n" + signedHeaders + "\n" + payloadHash;

    std::string timestamp = amzDate(date);
    // The first eight characters are the year, month and day. Taking them from the timestamp keeps
    // the two from falling on different days around midnight.
    std::string dateStamp = timestamp.substr(0, 8);
    std::string scope = dateStamp + "/" + region + "/" + service + "/aws4_request";
    result.stringToSign = "AWS4-HMAC-SHA256\n" + timestamp + "\n" + scope + "\n" + hex(Sha256::of(result.canonicalRequest));

    auto asView = [](const Sha256::Digest& d) { return std::string_view(reinterpret_cast<const char*>(d.data()), d.size()); };
    std::string seed = "AWS4" + credentials.secretAccessKey;
    // Each step's digest is the key for the next, which ties the final key to this day, region and
    // service. The order is fixed by the scheme. Every call has finished reading its view of key
    // before the assignment overwrites it.
    auto key = hmac(dateStamp, seed);
    key = hmac(region, asView(key));
    key = hmac(service, asView(key));
    key = hmac("aws4_request", asView(key));
    result.signature = hex(hmac(result.stringToSign, asView(key)));
    result.authorization = "AWS4-HMAC-SHA256 Credential=" + credentials.accessKeyID + "/" + scope + ",SignedHeaders="
        + signedHeaders + ",Signature=" + result.signature;
    return result;
}

}
