/*
 * Walks the chunks of a PNG and gathers keyword and value pairs in file order, without verifying
 * checksums or touching the pixel data. Text is brought to UTF-8, inflated first where it is
 * compressed, and a few numeric chunks are formatted as text. A final pass drops embedded profiles
 * and adjusts labels for all the pairs at once.
 */
#include "KivoEngines/Metadata/MetadataPngText.h"

#include "KivoEngines/Metadata/MetadataValueText.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>

namespace kivo {

namespace {

constexpr unsigned char pngTextSignature[8] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
// A text chunk's content inflates to at most this; a larger one is cut.
constexpr uLong pngTextInflateLimit = 1 << 20;

std::uint32_t pngTextBigEndian(const std::string& bytes, std::size_t at)
{
    // The step through unsigned char prevents sign extension, which would turn 0x89 into
    // 0xffffff89. The caller must make sure that four bytes are there.
    auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[at + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

std::string pngTextInflate(const std::string& compressed)
{
    // The buffer has its full size from the start, so inflating can never produce more than the
    // limit.
    std::string out(pngTextInflateLimit, '\0');
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = uInt(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    // The result code is not consulted: total_out tells how much was written, so a cut or damaged
    // stream keeps the text obtained up to there.
    inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

// ISO 8859-1 text as UTF-8.
std::string pngTextLatin1(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += char(c);
        } else {
            // Latin-1 codes equal the first 256 Unicode code points, so two bytes are enough: 0xE9
            // becomes 0xC3 0xA9.
            out += char(0xc0 | (c >> 6));
            out += char(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// Keywords that hold other groups' data (read with those groups) or that
// differ from their established label.
bool pngTextIsEmbeddedProfile(const std::string& keyword)
{
    return keyword.rfind("Raw profile type", 0) == 0 || keyword == "XML:com.adobe.xmp";
}

std::string pngTextLabel(const std::string& keyword)
{
    return keyword == "Creation Time" ? "CreationTime" : keyword;
}

}

std::vector<std::pair<std::string, std::string>> readPngTextFields(const std::string& bytes)
{
    std::vector<std::pair<std::string, std::string>> fields;
    if (bytes.size() < 8 || std::memcmp(bytes.data(), pngTextSignature, 8) != 0)
        return fields;
    std::size_t at = 8;
    // A chunk takes at least 12 bytes: length, type and checksum, four each.
    while (at + 12 <= bytes.size()) {
        const std::uint32_t length = pngTextBigEndian(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        // Written as a subtraction, which the loop condition keeps from wrapping below zero.
        if (length > bytes.size() - at - 12)
            break;
        const std::string data = bytes.substr(at + 8, length);
        // Moves on before the type is examined, so that the continue below cannot repeat the same
        // chunk. With 9 bytes of data, a chunk at 8 leads to 29.
        at += 12 + std::size_t(length);
        if (type == "IEND")
            break;
        const auto nul = data.find('\0');
        if (type == "tEXt" && nul != std::string::npos) {
            fields.emplace_back(data.substr(0, nul), pngTextLatin1(data.substr(nul + 1)));
        } else if (type == "zTXt" && nul != std::string::npos && nul + 2 <= data.size()) {
            // The byte after the keyword's terminator names the compression method; the stream
            // starts behind it.
            fields.emplace_back(data.substr(0, nul), pngTextLatin1(pngTextInflate(data.substr(nul + 2))));
        } else if (type == "iTXt" && nul != std::string::npos && nul + 3 <= data.size()) {
            // After the keyword come a compression flag, a method byte, then the language and the
            // translated keyword, each ended by a zero byte. The text that follows is already
            // UTF-8 and needs no conversion.
            const bool compressed = data[nul + 1] != 0;
            const auto language = data.find('\0', nul + 3);
            const auto translated = language == std::string::npos ? language : data.find('\0', language + 1);
            if (translated == std::string::npos)
                continue;
            const std::string text = data.substr(translated + 1);
            fields.emplace_back(data.substr(0, nul), compressed ? pngTextInflate(text) : text);
        } else if (type == "gAMA" && length == 4) {
            // Gamma is stored multiplied by 100000: 45455 stands for 0.45455.
            fields.emplace_back("Gamma", metadataNumberText(pngTextBigEndian(data, 0) / 100000.0));
        } else if (type == "pHYs" && length == 9 && data[8] == 1) {
            // Unit 1 is the metre; with any other unit the numbers give no density and are
            // skipped.
            fields.emplace_back("XPixelsPerMeter", std::to_string(pngTextBigEndian(data, 0)));
            fields.emplace_back("YPixelsPerMeter", std::to_string(pngTextBigEndian(data, 4)));
        } else if (type == "sRGB" && length == 1) {
            fields.emplace_back("sRGBIntent", std::to_string(int(static_cast<unsigned char>(data[0]))));
        }
    }
    std::vector<std::pair<std::string, std::string>> shown;
    for (auto& [key, value] : fields)
        if (!pngTextIsEmbeddedProfile(key))
            shown.emplace_back(pngTextLabel(key), std::move(value));
    return shown;
}

}
