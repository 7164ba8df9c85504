/*
 * Turns a compression receipt into JSON text and back, and carries that text to and from disk. The
 * text is put together by hand so that key order and escaping stay fixed, while decoding leaves
 * the syntax to the JSON parser and picks fields out by name. The file functions add the atomic
 * replacement and the size bound around that pair.
 */
#include "workflow/CompressionReceipt.h"

#include "Platform/AtomicFile.h"
#include "Platform/RegularFile.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace kivo {

namespace {

// JSON text of a string with every solidus escaped, as the family's encoders write it.
std::string receiptString(const std::string& text)
{
    // dump() has already added the quotes and escaped what JSON requires, and it throws on invalid
    // UTF-8. A solidus stands in its output as itself, so one backslash before it is enough: a/b
    // becomes "a\/b".
    std::string json = nlohmann::json(text).dump();
    std::string escaped;
    escaped.reserve(json.size());
    for (char c : json) {
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

}

std::string CompressionReceipt::encode() const
{
    std::string text = "{\"artifacts\":[";
    for (std::size_t i = 0; i < artifacts.size(); ++i) {
        const Artifact& artifact = artifacts[i];
        if (i)
            text += ',';
        text += "{\"path\":" + receiptString(artifact.path) + ",\"hash\":" + receiptString(artifact.hash)
            + ",\"bytes\":" + std::to_string(artifact.bytes) + "}";
    }
    text += ']';
    if (message)
        text += ",\"message\":" + receiptString(*message);
    return text + "}";
}

CompressionReceipt CompressionReceipt::decode(const std::string& text)
{
    const nlohmann::json json = nlohmann::json::parse(text);
    CompressionReceipt receipt;
    for (const auto& entry : json.at("artifacts")) {
        receipt.artifacts.push_back({ entry.at("path").get<std::string>(), entry.at("hash").get<std::string>(),
            entry.at("bytes").get<std::int64_t>() });
    }
    // A missing key and a null both leave message empty; a value that is not text throws.
    if (auto found = json.find("message"); found != json.end() && !found->is_null())
        receipt.message = found->get<std::string>();
    return receipt;
}

void CompressionReceipt::write(const std::filesystem::path& file) const
{
    writeFileAtomically(file, encode());
}

CompressionReceipt CompressionReceipt::read(const std::filesystem::path& file)
{
    auto bytes = readRegularFile(file, maximumBytes);
    return decode(std::string(bytes.begin(), bytes.end()));
}

}
