/*
 * Turns an Exec value into a program and its arguments in two steps: the value is cut into words,
 * then the field codes inside each unquoted word are replaced. The file name goes in after the
 * cutting, so spaces or quotes in it can't split an argument. Both steps give up with no result on
 * malformed text.
 */
#include "Platform/DesktopEntryExec.h"

namespace kivo {

namespace {

struct ExecWord {
    std::string text;
    bool quoted = false;
};

// Splits at unquoted spaces; inside double quotes a backslash escapes
// `"`, `` ` ``, `$` and `\`.
std::optional<std::vector<ExecWord>> splitExecWords(std::string_view exec)
{
    std::vector<ExecWord> words;
    // Unset between words, which keeps "no word yet" apart from an empty quoted word: a run of
    // spaces adds nothing, while "" still becomes an empty argument.
    std::optional<ExecWord> current;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == ' ' || c == '\t') {
            if (current)
                words.push_back(std::move(*current));
            current.reset();
            continue;
        }
        if (!current)
            current = ExecWord {};
        if (c != '"') {
            current->text += c;
            continue;
        }
        current->quoted = true;
        for (++i;; ++i) {
            if (i >= exec.size())
                return std::nullopt; // the quote never closes
            const char q = exec[i];
            if (q == '"')
                break;
            // A backslash before any other character stays in the text as it is.
            if (q == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos)
                ++i;
            current->text += exec[i];
        }
    }
    if (current)
        words.push_back(std::move(*current));
    return words;
}

}

std::optional<DesktopEntryCommand> expandDesktopEntryExec(std::string_view exec, const std::string& file,
    const DesktopEntryFields& fields)
{
    const auto words = splitExecWords(exec);
    if (!words)
        return std::nullopt;
    std::vector<std::string> argv;
    bool takesFile = false;
    for (const ExecWord& word : *words) {
        // One quoted part makes the whole word literal: "%f" in quotes is passed as those two
        // characters and doesn't count as taking the file.
        if (word.quoted) {
            argv.push_back(word.text);
            continue;
        }
        // Recognised only as a whole word; inside a longer one, as in x%F, the code reaches the
        // default case below and the entry is refused.
        if (word.text == "%F" || word.text == "%U") {
            argv.push_back(file);
            takesFile = true;
            continue;
        }
        if (word.text == "%i") {
            if (!fields.icon.empty()) {
                argv.push_back("--icon");
                argv.push_back(fields.icon);
            }
            continue;
        }
        std::string expanded;
        bool dropped = false;
        // With the file /tmp/a b.txt, --open=%f becomes the single argument --open=/tmp/a b.txt.
        for (std::size_t i = 0; i < word.text.size(); ++i) {
            const char c = word.text[i];
            if (c != '%') {
                expanded += c;
                continue;
            }
            if (++i >= word.text.size())
                return std::nullopt;
            switch (word.text[i]) {
            case '%': expanded += '%'; break;
            case 'f':
            case 'u':
                expanded += file;
                takesFile = true;
                break;
            case 'c': expanded += fields.name; break;
            case 'k': expanded += fields.entryFile; break;
            case 'd': case 'D': case 'n': case 'N': case 'v': case 'm':
                dropped = true; // deprecated codes stand for nothing
                break;
            default:
                return std::nullopt;
            }
        }
        // A lone %d vanishes, but a lone %c with an empty name stays as an empty argument.
        if (!expanded.empty() || !dropped)
            argv.push_back(std::move(expanded));
    }
    if (argv.empty() || argv.front().empty() || !takesFile)
        return std::nullopt;
    DesktopEntryCommand command;
    command.program = argv.front();
    command.arguments.assign(argv.begin() + 1, argv.end());
    return command;
}

}
