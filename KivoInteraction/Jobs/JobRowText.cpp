/*
 * Builds the text of a job's row in the job list from its record. JobRowText::of sets the title,
 * then adds the undo note's lines or else the summary, then a line for each failure shown, and
 * gives each line a tone. jobFailureLine words a single failure, and wholeText joins the finished
 * lines into one string. Texts are UTF-8 std::string throughout; QString comes in only where
 * letters have to be told from other characters.
 */
#include "KivoInteraction/Jobs/JobRowText.h"

#include "KivoInteraction/Jobs/JobCenterText.h"
#include "KivoInteraction/Jobs/JobRecord.h"
#include "Platform/NameInSentence.h"

#include <QtCore/QString>

namespace kivo {

namespace {

std::vector<JobRowText::Line> jobRowNoteLines(const JobRecord::UndoNote& note)
{
    const auto tone = note.state == JobRecord::UndoNote::State::refused ? JobRowText::Line::Tone::alarming : JobRowText::Line::Tone::plain;
    std::vector<JobRowText::Line> lines;
    std::size_t start = 0;
    // The bound is <= so that a start equal to the size ends quietly: nothing is found, end equals
    // start and no line is added. Empty lines are dropped the same way: "a\n\nb" gives "a" (0 to
    // 1), skips start 2, then gives "b" (3 to 4).
    while (start <= note.text.size()) {
        const std::size_t end = std::min(note.text.find('\n', start), note.text.size());
        if (end > start)
            lines.push_back({ note.text.substr(start, end - start), tone });
        start = end + 1;
    }
    return lines;
}

// Whether the status line says the summary already: it is the summary
// ("Cancelled"), or begins with it ("Move failed · 1 file" over "Move failed").
bool jobRowRepeats(const std::string& title, const std::string& summary)
{
    // The separator is part of the test: a bare prefix would also take "Moved 3 images" for a
    // repeat of "Moved".
    return title == summary || title.rfind(summary + " \u00B7 ", 0) == 0;
}

// A reason worded where the name was not yet set apart (an engine's own
// sentence): each place it names the file as a word of its own takes the
// isolated name, as the app's sentences do.
std::string jobRowIsolatingName(const std::string& message, const std::string& name, const std::string& isolated)
{
    const QString text = QString::fromStdString(message);
    const QString named = QString::fromStdString(name);
    // Positions outside the text count as not in a word, so a name at the very start or end still
    // qualifies.
    auto inWord = [&](qsizetype at) { return at >= 0 && at < text.size() && text[at].isLetterOrNumber(); };
    QString set;
    qsizetype start = 0;
    // The name must not be empty: an empty one would match at start again and again without moving
    // on. jobFailureLine returns early for that case.
    for (qsizetype at = text.indexOf(named); at >= 0; at = text.indexOf(named, start)) {
        const qsizetype end = at + named.size();
        set += text.mid(start, at - start);
        // For the name "a.txt", the match inside "data.txt" follows a letter and is copied as it
        // stands.
        set += !inWord(at - 1) && !inWord(end) ? QString::fromStdString(isolated) : named;
        start = end;
    }
    return (set + text.mid(start)).toStdString();
}

}

std::string jobFailureLine(const JobFailure& failure)
{
    if (failure.fileName.empty())
        return failure.message;
    const std::string name = nameInSentence(failure.fileName);
    // Tested before the bare name, so a message that already has the name in its sentence form is
    // not reworked.
    if (failure.message.find(name) != std::string::npos)
        return failure.message;
    if (failure.message.find(failure.fileName) != std::string::npos)
        return jobRowIsolatingName(failure.message, failure.fileName, name);
    return jobCenterTextFormat("%@: %@", { name, failure.message });
}

std::string jobLineKeepingNamesWhole(const std::string& line)
{
    static const std::string opening = "\u201C";
    static const std::string closing = "\u201D";
    std::string kept;
    bool inName = false;
    // Goes byte by byte: a quotation mark is found at its first byte, its other bytes are copied
    // unchanged, and in UTF-8 a space byte is never part of a longer character. A name left
    // unclosed keeps its spaces unbroken to the end of the line.
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line.compare(at, opening.size(), opening) == 0)
            inName = true;
        else if (line.compare(at, closing.size(), closing) == 0)
            inName = false;
        if (inName && line[at] == ' ')
            kept += "\u00A0";
        else
            kept += line[at];
    }
    return kept;
}

bool JobRowText::foldsFailures(const JobRecord& record)
{
    // The + 1 avoids a fold that hides a single file: four failures are all listed, while five
    // show three and a line for the other two.
    return record.result() && record.result()->failures.size() > failuresShownFolded + 1;
}

JobRowText JobRowText::of(const JobRecord& record, bool allFailures)
{
    JobRowText text;
    text.title = record.title();
    const auto& result = record.result();
    // Without a result the row is the title alone.
    if (!result)
        return text;
    text.failed = !result->failures.empty();
    // A note takes the summary's place even when its text yields no lines.
    if (const auto& note = record.undoNote())
        text.lines = jobRowNoteLines(*note);
    else if (const std::optional<std::string> summary = record.summaryText(); summary && !jobRowRepeats(text.title, *summary))
        text.lines.push_back({ *summary, Line::Tone::plain });
    const bool folded = !allFailures && foldsFailures(record);
    const std::size_t shown = folded ? failuresShownFolded : result->failures.size();
    for (std::size_t index = 0; index < shown; ++index)
        text.lines.push_back({ jobFailureLine(result->failures[index]), Line::Tone::alarming });
    if (folded) {
        const auto more = std::int64_t(result->failures.size() - shown);
        text.lines.push_back({ jobCenterTextFormat("Show %lld more failed files", { more }), Line::Tone::showsMore });
    }
    return text;
}

std::string JobRowText::wholeText() const
{
    std::string whole = title;
    for (const Line& line : lines)
        whole += "\n" + line.text;
    return whole;
}

}
