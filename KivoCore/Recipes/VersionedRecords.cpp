/*
 * Reads, rewrites and searches stored JSON record lists while carrying along records too deep to
 * parse. read() scans the raw text first; only if its nesting passes the limit does it cut the
 * deep records out and leave placeholder strings, so the parser meets a shallower document.
 * write() serializes the edited list and then swaps the stored texts back in. The scanning helpers
 * only find where values begin and end and leave the syntax to the parser. The remaining functions
 * pick UUIDs out of parsed records.
 */
#include "KivoCore/Recipes/VersionedRecords.h"

#include "KivoCore/Recipes/RecipeError.h"
#include "KivoCore/Recipes/RecipeModel.h"
#include "Platform/BoundedJson.h"
#include "Platform/JsonWriter.h"

#include <algorithm>

namespace kivo {

namespace {

void versionedSkipSpace(std::string_view text, std::size_t& at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
        ++at;
}

// Moves past one JSON value (without checking it) and says how deeply it nests.
// False when the text ends first.
bool versionedSkipValue(std::string_view text, std::size_t& at, std::size_t& depth)
{
    // The peak of level, not its final value: [[1],2] gives 2 and a bare number gives 0.
    depth = 0;
    std::size_t level = 0;
    bool inString = false, escaped = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        // Brackets and commas inside a string are plain text, and the character after a backslash
        // cannot end it.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"') {
                inString = false;
                if (level == 0) {
                    ++at;
                    return true;
                }
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            depth = std::max(depth, ++level);
        } else if (c == ']' || c == '}') {
            // Left unconsumed, so the caller still sees the bracket that closes its array.
            if (level == 0)
                return true; // the end of the enclosing array
            if (--level == 0) {
                ++at;
                return true;
            }
        } else if (level == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            // Numbers and literals have no closing mark; they end at the separator, which is left
            // for the caller.
            return true;
        }
    }
    // A bare number may run to the end of the text; an open string or container may not.
    return level == 0 && !inString;
}

struct VersionedRecordSpan {
    std::size_t begin, end, depth;
};

// Where each element of the top-level "records" array lies in the text, with
// its nesting; empty when the text is not laid out so (the parse then decides).
std::vector<VersionedRecordSpan> versionedRecordSpans(std::string_view text)
{
    std::size_t at = 0, depth = 0;
    versionedSkipSpace(text, at);
    if (at >= text.size() || text[at] != '{')
        return {};
    ++at;
    for (;;) {
        versionedSkipSpace(text, at);
        if (at >= text.size() || text[at] != '"')
            return {};
        std::size_t keyStart = at;
        if (!versionedSkipValue(text, at, depth))
            return {};
        std::string_view key = text.substr(keyStart, at - keyStart);
        versionedSkipSpace(text, at);
        if (at >= text.size() || text[at] != ':')
            return {};
        ++at;
        versionedSkipSpace(text, at);
        // The key is compared as raw text with its quotes, so one spelled with escapes is not
        // recognized.
        if (key == "\"records\"" && at < text.size() && text[at] == '[') {
            std::vector<VersionedRecordSpan> spans;
            ++at;
            for (;;) {
                versionedSkipSpace(text, at);
                if (at < text.size() && text[at] == ']')
                    return spans;
                std::size_t begin = at;
                // No movement means a missing element, as in "[,", where the skip stops on the
                // comma at once.
                if (!versionedSkipValue(text, at, depth) || at == begin)
                    return {};
                spans.push_back({ begin, at, depth });
                versionedSkipSpace(text, at);
                if (at < text.size() && text[at] == ',')
                    ++at;
                else if (at >= text.size() || text[at] != ']')
                    return {};
            }
        }
        if (!versionedSkipValue(text, at, depth))
            return {};
        versionedSkipSpace(text, at);
        if (at >= text.size() || text[at] != ',')
            return {};
        ++at;
    }
}

}

VersionedRecords VersionedRecords::read(const std::optional<std::vector<std::uint8_t>>& data)
{
    // Starts with a version, so that the first write() already gives a list read() accepts.
    if (!data)
        return { { { "schemaVersion", 1 } }, nlohmann::json::array(), {} };
    std::string text(reinterpret_cast<const char*>(data->data()), data->size());
    // The envelope and its array take two levels; a record deeper than the
    // rest allows is set aside whole, in its stored text.
    std::map<std::string, std::string> unparsed;
    if (jsonNestingPassesAt(text)) {
        std::vector<VersionedRecordSpan> spans = versionedRecordSpans(text);
        // A new value for each read keeps a placeholder from matching a string that the list
        // already holds.
        const std::string nonce = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        // Back to front, because a replacement shifts everything after it; the spans still to be
        // handled lie before it and stay valid.
        for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
            // If the maximum were 64, a record of depth 62 would stay and one of depth 63 would be
            // set aside.
            if (span->depth + 2 <= maximumJsonNesting)
                continue;
            std::string placeholder = "kivo.unparsedRecord." + nonce + "." + std::to_string(unparsed.size());
            unparsed.emplace(placeholder, text.substr(span->begin, span->end - span->begin));
            text.replace(span->begin, span->end - span->begin, "\"" + placeholder + "\"");
        }
    }
    nlohmann::json envelope = parseBoundedJsonOrDiscarded(text);
    // A version stored as a fraction or text counts as unreadable, not as an unsupported version.
    if (!envelope.is_object() || !envelope.contains("schemaVersion") || !envelope.at("schemaVersion").is_number_integer()
        || !envelope.contains("records") || !envelope.at("records").is_array())
        throw RecipeError::unreadableStore();
    std::int64_t version = envelope.at("schemaVersion").get<std::int64_t>();
    if (version != 1)
        throw RecipeError::unsupportedStoreVersion(version);
    // Copied before the envelope is moved out. The envelope keeps its own copy, which goes stale
    // once records is edited.
    nlohmann::json records = envelope.at("records");
    return { std::move(envelope), std::move(records), std::move(unparsed) };
}

std::vector<std::uint8_t> VersionedRecords::write() const
{
    nlohmann::json document = envelope;
    // The edited list replaces the stale copy; the envelope's other keys are written as they were
    // read.
    document["records"] = records;
    std::string text = writeJson(document, { .escapeSlashes = true, .wholeDoublesAsIntegers = true });
    for (const auto& [placeholder, stored] : unparsedRecords) {
        // The quotes belong to the match: without them the placeholder ending in .1 would also be
        // found inside the one ending in .10. A placeholder whose record was removed is not found,
        // and its text stays out.
        const std::string quoted = "\"" + placeholder + "\"";
        if (std::size_t at = text.find(quoted); at != std::string::npos)
            text.replace(at, quoted.size(), stored);
    }
    return { text.begin(), text.end() };
}

nlohmann::json VersionedRecords::parsedRecords() const
{
    nlohmann::json result = nlohmann::json::array();
    for (const auto& record : records) {
        // Being a string is not enough; only the placeholders of this read are left out.
        if (!(record.is_string() && unparsedRecords.count(record.get<std::string>())))
            result.push_back(record);
    }
    return result;
}

std::optional<QUuid> recordID(const nlohmann::json& record)
{
    if (!record.is_object() || !record.contains("id") || !record.at("id").is_string())
        return std::nullopt;
    return uuidFromText(record.at("id").get<std::string>());
}

namespace {

// Inside a policy the member names do not matter: each string value that reads as a UUID is
// collected, however deep it lies.
void searchPolicyValue(const nlohmann::json& value, std::set<QUuid>& into)
{
    if (value.is_string()) {
        if (auto id = uuidFromText(value.get<std::string>()))
            into.insert(*id);
    } else if (value.is_structured()) {
        for (const auto& element : value)
            searchPolicyValue(element, into);
    }
}

}

void collectDestinationReferences(const nlohmann::json& value, std::set<QUuid>& into)
{
    if (value.is_object()) {
        // UUIDs elsewhere, such as a record's own id, are passed over; only the value of an
        // "outputPolicy" key switches to the collecting search.
        for (const auto& [key, member] : value.items()) {
            if (key == "outputPolicy")
                searchPolicyValue(member, into);
            else
                collectDestinationReferences(member, into);
        }
    } else if (value.is_array()) {
        for (const auto& element : value)
            collectDestinationReferences(element, into);
    }
}

}
