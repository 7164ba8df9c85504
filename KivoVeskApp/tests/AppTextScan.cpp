/*
 * Reads C++ sources as plain text to find the translation keys they look up, and checks JSON
 * tables against them. A scan blanks the comments, finds the lookup names that are followed by an
 * argument list, splits that list at its top-level commas and takes the literals of the key
 * argument. A call without a literal key or a known table is reported as indirect, for the caller
 * to compare with its own list. The remaining functions load a table and report missing, empty or
 * unused entries and placeholders that differ from the key's.
 */
#include "KivoVeskApp/tests/AppTextScan.h"

#include "Platform/RegularFile.h"

#include <QtCore/QFile>

#include <algorithm>
#include <cctype>
#include <regex>

namespace kivo::test {

namespace {

bool appTextIsWordChar(char c)
{
    // The cast is needed because isalnum is undefined for negative values, which bytes of UTF-8
    // text can be where char is signed.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The end of the literal starting at `at` (one past its closing quote).
std::size_t appTextLiteralEnd(const std::string& text, std::size_t at)
{
    const char quote = text[at];
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        // Steps over the escaped character, so \" does not end the literal.
        if (text[i] == '\\')
            ++i;
        else if (text[i] == quote)
            return i + 1;
    }
    // An unclosed literal runs to the end of the text, which keeps the callers' next position in
    // bounds.
    return text.size();
}

// Writes one code point as one to four bytes, six bits to each byte after the first. For 0x2026,
// the ellipsis, the third branch gives E2 80 A6.
void appTextAppendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The value of one literal's inside (between its quotes).
std::string appTextUnescape(const std::string& inside)
{
    std::string out;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (inside[i] != '\\' || i + 1 == inside.size()) {
            out += inside[i];
            continue;
        }
        const char escape = inside[++i];
        if (escape == 'u' || escape == 'U') {
            const std::size_t digits = escape == 'u' ? 4 : 8;
            appTextAppendUtf8(out, static_cast<std::uint32_t>(std::stoul(inside.substr(i + 1, digits), nullptr, 16)));
            // Leaves i on the last digit, and the loop then moves past it.
            i += digits;
        } else if (escape == 'n') {
            out += '\n';
        } else if (escape == 't') {
            out += '\t';
        } else {
            // Covers \" and \\, which stand for the character after the backslash.
            out += escape;
        }
    }
    return out;
}

// The arguments of the call whose '(' is at `open`, split at top-level commas;
// `end` gets the position after the ')'.
std::vector<std::string> appTextArguments(const std::string& text, std::size_t open, std::size_t& end)
{
    // Starts with one empty argument, so a call with nothing in its parentheses returns one empty
    // string and not an empty list.
    std::vector<std::string> arguments(1);
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        // Literals are copied whole, so commas and brackets inside them do not count. The
        // arguments ("a, b", f(1, 2)) split into two: the literal, and the inner call with its own
        // comma kept.
        if (c == '"' || c == '\'') {
            const std::size_t close = appTextLiteralEnd(text, i);
            arguments.back() += text.substr(i, close - i);
            i = close - 1;
            continue;
        }
        if (c == '(' || c == '[' || c == '{')
            ++depth;
        if (c == ')' || c == ']' || c == '}')
            --depth;
        if (depth == 0) {
            end = i + 1;
            return arguments;
        }
        // The call's own opening parenthesis belongs to no argument.
        if (depth == 1 && c == '(' && i == open)
            continue;
        if (depth == 1 && c == ',')
            arguments.emplace_back();
        else
            arguments.back() += c;
    }
    // The call is never closed: what was gathered is returned, and the end is the end of the text.
    end = text.size();
    return arguments;
}

std::string appTextTrimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\n");
    // Blank text has to be caught here, since substr throws when it starts at npos.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// A parameter list ("const char* english") rather than a call's arguments.
bool appTextIsDeclaration(const std::vector<std::string>& arguments)
{
    // Needs a type followed by a name, so `std::string_view english` matches while a lone `key` or
    // a literal does not. One argument that fails the pattern is enough to make the whole list a
    // call.
    static const std::regex parameter(R"(^(const\s+)?[\w:]+(<[^>]*>)?(\s*[\*&]+\s*|\s+)\w+(\s*=.*)?$)");
    return std::all_of(arguments.begin(), arguments.end(),
        [](const std::string& argument) { return std::regex_match(appTextTrimmed(argument), parameter); });
}

bool appTextInScope(const std::string& file, const AppTextLookup& lookup)
{
    if (lookup.scopes.empty())
        return true;
    // A scope is a prefix of the relative path: a full file name limits the lookup to that file, a
    // folder name with its slash to that folder.
    return std::any_of(lookup.scopes.begin(), lookup.scopes.end(),
        [&](const std::string& scope) { return file.rfind(scope, 0) == 0; });
}

}

// Comments become spaces instead of being removed, so the text keeps its length and its lines.
// Literals are stepped over, which keeps a // inside a string from being taken for a comment.
std::string appTextWithoutComments(const std::string& source)
{
    std::string out = source;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '"' || out[i] == '\'') {
            // A raw string R"x(...)x" is skipped whole.
            if (out[i] == '"' && i > 0 && out[i - 1] == 'R') {
                const auto paren = out.find('(', i);
                // For a raw string opened with R"re( the end to look for is )re" and nothing
                // earlier, whatever quotes stand between.
                const auto delimiter = ")" + out.substr(i + 1, paren - i - 1) + "\"";
                const auto close = out.find(delimiter, paren);
                i = close == std::string::npos ? out.size() : close + delimiter.size() - 1;
                continue;
            }
            i = appTextLiteralEnd(out, i) - 1;
        } else if (out.compare(i, 2, "//") == 0) {
            const auto line = out.find('\n', i);
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(i),
                line == std::string::npos ? out.end() : out.begin() + static_cast<std::ptrdiff_t>(line), ' ');
            i = line == std::string::npos ? out.size() : line;
        } else if (out.compare(i, 2, "/*") == 0) {
            const auto close = out.find("*/", i + 2);
            const auto stop = close == std::string::npos ? out.size() : close + 2;
            // Line breaks inside a block comment stay.
            for (std::size_t j = i; j < stop; ++j)
                if (out[j] != '\n')
                    out[j] = ' ';
            i = stop - 1;
        }
    }
    return out;
}

std::vector<std::string> appTextLiterals(const std::string& expression)
{
    std::vector<std::string> values;
    // Literals with only white space between them are one string, as in C++: "a" "b" gives ab.
    // Anything else between them ends the run, so a choice such as x ? "a" : "b" gives two values.
    bool adjacent = false;
    for (std::size_t i = 0; i < expression.size(); ++i) {
        const char c = expression[i];
        // Character literals are skipped, or the quote in '"' would open a string.
        if (c == '\'') {
            i = appTextLiteralEnd(expression, i) - 1;
            adjacent = false;
        } else if (c == '"') {
            const std::size_t close = appTextLiteralEnd(expression, i);
            // The length leaves out both quotes: for "ab" at position 0, close is 4 and two
            // characters are taken.
            auto value = appTextUnescape(expression.substr(i + 1, close - i - 2));
            if (adjacent)
                values.back() += value;
            else
                values.push_back(std::move(value));
            adjacent = true;
            i = close - 1;
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            adjacent = false;
        }
    }
    return values;
}

AppTextScanResult appTextScanSource(
    const std::string& file, const std::string& source, const std::vector<AppTextLookup>& lookups)
{
    AppTextScanResult result;
    const std::string text = appTextWithoutComments(source);
    for (const auto& lookup : lookups) {
        if (!appTextInScope(file, lookup))
            continue;
        for (std::size_t at = text.find(lookup.name); at != std::string::npos; at = text.find(lookup.name, at + 1)) {
            const std::size_t after = at + lookup.name.size();
            // Only whole names count: localized is not found inside localizedLabels.
            if ((at > 0 && appTextIsWordChar(text[at - 1])) || after >= text.size() || appTextIsWordChar(text[after]))
                continue;
            const std::size_t open = text.find_first_not_of(" \t\n", after);
            if (open == std::string::npos || text[open] != '(')
                continue;
            std::size_t end = 0;
            const auto arguments = appTextArguments(text, open, end);
            if (arguments.size() == 1 && appTextTrimmed(arguments[0]).empty())
                continue; // label->text(): not a lookup
            // The lookup function's own declaration or definition looks like a call but holds
            // parameters.
            if (appTextIsDeclaration(arguments))
                continue;
            // With no fixed table the first argument names the table and the second is the key, so
            // one argument is not enough.
            const bool tableArgument = lookup.table.empty();
            if (tableArgument && arguments.size() < 2)
                continue;
            std::string table = lookup.table;
            if (tableArgument) {
                // The table is read from a literal, or from the one constant recognised by its
                // name. Anything else leaves it empty, and the call is then reported as indirect.
                const auto tables = appTextLiterals(arguments[0]);
                if (tables.size() == 1)
                    table = tables[0];
                else if (appTextTrimmed(arguments[0]) == "VeskSettingsBundleKey")
                    table = "KivoVeskApp";
            }
            const std::string& keyArgument = arguments[tableArgument ? 1 : 0];
            const auto keys = appTextLiterals(keyArgument);
            if (keys.empty() || table.empty()) {
                result.indirect.push_back({ file, lookup.name, appTextTrimmed(keyArgument) });
                continue;
            }
            // An argument that chooses between two literals adds both, since either may be shown.
            for (const auto& key : keys)
                result.keys.push_back({ table, key, file });
        }
    }
    return result;
}

AppTextScanResult appTextScanFolder(const std::filesystem::path& folder, const std::vector<AppTextLookup>& lookups)
{
    AppTextScanResult all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Forward slashes on every platform, which the folder tests below and the lookup scopes
        // rely on.
        const auto relative = std::filesystem::relative(entry.path(), folder).generic_string();
        if (relative.rfind("tests/", 0) == 0 || relative.rfind("strings/", 0) == 0 || !entry.is_regular_file())
            continue;
        const auto extension = entry.path().extension();
        if (extension != ".cpp" && extension != ".h")
            continue;
        const auto source = RegularFile::read(entry.path(), 4 * 1024 * 1024);
        // A file that cannot be read is passed over without a report.
        if (!source)
            continue;
        auto found = appTextScanSource(relative, *source, lookups);
        all.keys.insert(all.keys.end(), found.keys.begin(), found.keys.end());
        all.indirect.insert(all.indirect.end(), found.indirect.begin(), found.indirect.end());
    }
    return all;
}

nlohmann::json appTextTable(std::string_view table, const char* language)
{
    QFile file(QStringLiteral(":/strings/%1/%2.json")
                   .arg(QString::fromUtf8(table.data(), static_cast<int>(table.size())), QLatin1String(language)));
    // Becomes a JSON null, while text that does not parse gives a discarded value instead of an
    // exception. Neither is an object, so appTextTableProblems answers "no table" for both.
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const auto bytes = file.readAll();
    return nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

// Tokens filled in by position keep their order, while numbered and named ones are sorted because
// a translation may move them. "%2 of %1" and "%1 of %2" therefore compare equal, but "%@ %lld"
// and "%lld %@" do not.
std::vector<std::string> appTextPlaceholders(const std::string& text)
{
    static const std::regex token(R"(%@|%lld|%[0-9]|\{[A-Za-z_]+\})");
    std::vector<std::string> ordered;
    std::vector<std::string> numbered;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), token); it != std::sregex_iterator(); ++it) {
        const auto value = it->str();
        (value == "%@" || value == "%lld" ? ordered : numbered).push_back(value);
    }
    std::sort(numbered.begin(), numbered.end());
    ordered.insert(ordered.end(), numbered.begin(), numbered.end());
    return ordered;
}

std::vector<std::string> appTextMatches(const std::string& source, const std::string& regex, int group)
{
    std::vector<std::string> values;
    const std::regex pattern(regex);
    // Blanked first, so code that is commented out gives no keys.
    const std::string text = appTextWithoutComments(source);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
        // The group may hold several literals, or none if it took no part in the match.
        const auto literals = appTextLiterals((*it)[group].str());
        values.insert(values.end(), literals.begin(), literals.end());
    }
    return values;
}

std::vector<std::string> appTextPairTitles(const std::string& source)
{
    // Group 2 is the title, as group 1 is the optional template argument list: std::pair { 3,
    // "Title" } gives Title.
    return appTextMatches(source, R"re(std::pair\s*(<[^>]*>)?\s*\{[^,{}]+,\s*("(?:[^"\\]|\\.)*")\s*\})re", 2);
}

// Both the scan's calls and the caller's list are named here, so the two can be compared as text,
// for example "FileAction.cpp: actionsText(description.titleKey)".
std::string appTextIndirectName(const std::string& file, const std::string& function, const std::string& argument)
{
    return file + ": " + function + "(" + argument + ")";
}

std::vector<std::string> appTextIndirectMismatches(
    const std::vector<AppTextIndirectCall>& found, const std::set<std::string>& known)
{
    std::vector<std::string> problems;
    // Collects the names met in the sources; a known name missing from it at the end is a leftover
    // in the list.
    std::set<std::string> seen;
    for (const auto& call : found) {
        const auto name = appTextIndirectName(call.file, call.function, call.argument);
        seen.insert(name);
        if (!known.count(name))
            problems.push_back("a lookup whose keys this check cannot see: " + name);
    }
    for (const auto& name : known)
        if (!seen.count(name))
            problems.push_back("no longer in the sources: " + name);
    return problems;
}

// Looks both ways: each key needs a string that is not blank, and each entry needs a key that the
// code looks up.
std::vector<std::string> appTextTableProblems(const nlohmann::json& table, const std::set<std::string>& keys)
{
    if (!table.is_object())
        return { "no table" };
    std::vector<std::string> problems;
    for (const auto& key : keys) {
        const auto entry = table.find(key);
        if (entry == table.end() || !entry->is_string())
            problems.push_back("no translation for: " + key);
        else if (entry->get<std::string>().find_first_not_of(" \t\n") == std::string::npos)
            problems.push_back("empty translation for: " + key);
    }
    for (const auto& [key, value] : table.items())
        if (!keys.count(key))
            problems.push_back("no code looks up: " + key);
    return problems;
}

// The key's own text sets which placeholders are expected. A value that is not a string is
// reported in the same words, and the type test comes first because get would throw on it.
std::vector<std::string> appTextPlaceholderProblems(const nlohmann::json& table)
{
    std::vector<std::string> problems;
    for (const auto& [key, value] : table.items())
        if (!value.is_string() || appTextPlaceholders(value.get<std::string>()) != appTextPlaceholders(key))
            problems.push_back("placeholders differ: " + key);
    return problems;
}

}
