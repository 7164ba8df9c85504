#pragma once

// Reads the application's sources for the texts they look up: every string
// literal given to a lookup function (localized and the per-file helpers that
// wrap it) with the table it is looked up in. A call whose key is not a
// literal is reported apart, so the check can demand that its keys are known.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::test {

// A function whose argument is looked up. An empty table means the table is
// the call's first argument; an empty scope means every file, else only files
// whose path (from the module folder) starts with one of the scopes.
struct AppTextLookup {
    std::string name;
    std::string table;
    std::vector<std::string> scopes;
};

struct AppTextKey {
    std::string table;
    std::string key;
    std::string file;
};

// A lookup call whose key is an expression, e.g. text(titleKey).
struct AppTextIndirectCall {
    std::string file;
    std::string function;
    std::string argument;
};

struct AppTextScanResult {
    std::vector<AppTextKey> keys;
    std::vector<AppTextIndirectCall> indirect;
};

// The source with comments blanked out; string and character literals kept.
std::string appTextWithoutComments(const std::string& source);
// The value of each run of adjacent string literals in an expression, with the
// escapes \n \t \" \\ \uXXXX and \UXXXXXXXX resolved (UTF-8).
std::vector<std::string> appTextLiterals(const std::string& expression);
// The literal keys and the indirect calls of one source text.
AppTextScanResult appTextScanSource(
    const std::string& file, const std::string& source, const std::vector<AppTextLookup>& lookups);
// Every .cpp and .h under the folder, its tests/ and strings/ folders left out.
AppTextScanResult appTextScanFolder(const std::filesystem::path& folder, const std::vector<AppTextLookup>& lookups);
// A compiled-in table, ":/strings/<table>/<language>.json"; null when missing.
nlohmann::json appTextTable(std::string_view table, const char* language);
// The placeholders filled in order (%@, %lld) in their order, then the
// numbered ones (%1, %2) sorted: a translation may move those, not these.
std::vector<std::string> appTextPlaceholders(const std::string& text);
// The values of the literal that the regex's group `group` matches, over the file.
std::vector<std::string> appTextMatches(const std::string& source, const std::string& regex, int group = 1);
// "file: function(argument)", the name a check gives an indirect call.
std::string appTextIndirectName(const std::string& file, const std::string& function, const std::string& argument);
// The found indirect calls missing from `known` ("a lookup whose keys this check
// cannot see: ..."), then the known ones no longer found ("no longer in the sources: ...").
std::vector<std::string> appTextIndirectMismatches(
    const std::vector<AppTextIndirectCall>& found, const std::set<std::string>& known);
// What a language's table gets wrong for the looked-up keys: a key without an
// entry or with an empty one, and an entry no code looks up.
std::vector<std::string> appTextTableProblems(const nlohmann::json& table, const std::set<std::string>& keys);
// The entries whose placeholders differ from their key's.
std::vector<std::string> appTextPlaceholderProblems(const nlohmann::json& table);
// The second literal of each std::pair { ..., "Title" } in a source: the titles
// a loop over such pairs looks up.
std::vector<std::string> appTextPairTitles(const std::string& source);

}
