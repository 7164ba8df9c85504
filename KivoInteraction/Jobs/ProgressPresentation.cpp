/*
 * Words a job's status line and works out two numbers for progress displays. The title comes from
 * the result when it has failures or a message; otherwise it is put together from the operation's
 * phrases and the item count. Operations are matched by exact id against constant tables of string
 * keys, which are looked up at each call, and an id without a row falls back to the operation's
 * own title. The two numeric helpers stand apart from the wording.
 */
#include "KivoInteraction/Jobs/ProgressPresentation.h"

#include "KivoInteraction/Jobs/JobCenterText.h"

#include <array>
#include <cmath>

namespace kivo {

namespace {

struct ProgressPhraseRow {
    std::array<const char*, 3> ids; // unused places are null
    const char* base;
    const char* present;
    const char* past;
};

// The present and past phrases are followed directly by the count, so some end in a preposition:
// "Removing metadata from" and "3 images". A phrase that cannot end that way needs a row in
// progressCountedTitles or a branch in title().
const ProgressPhraseRow progressPhraseRows[] = {
    { { "image.resize" }, "Resize", "Resizing", "Resized" },
    { { "image.crop" }, "Crop", "Cropping", "Cropped" },
    { { "image.compress", "video.compress", "pdf.compress" }, "Compress", "Compressing", "Compressed" },
    { { "pdf.merge" }, "Merge", "Merging", "Merged" },
    // Its past phrase has a key of its own: in English it reads as the base phrase.
    { { "pdf.split" }, "Split", "Splitting", "progress.split.finished" },
    { { "video.join" }, "Join", "Joining", "Joined" },
    { { "video.mute" }, "Mute", "Muting", "Muted" },
    { { "archive.extract" }, "Extract", "Extracting", "Extracted" },
    { { "metadata.remove" }, "Remove metadata", "Removing metadata from", "Removed metadata from" },
    { { "image.create-pdf" }, "Create PDF", "Creating PDF from", "Created PDF from" },
    { { "image.qr" }, "Create QR code", "Creating QR code from", "Created QR code from" },
    { { "action.rename" }, "Rename", "Renaming", "Renamed" },
    { { "action.copy" }, "Copy", "Copying", "Copied" },
    { { "action.move" }, "Move", "Moving", "Moved" },
    { { "action.copy-path" }, "Copy path", "Copying path", "Copied path" },
    { { "action.terminal" }, "Open in Terminal", "Opening in Terminal", "Opened in Terminal" },
    { { "action.float" }, "Add to Float", "Adding to Float", "Added to Float" },
    { { "action.share" }, "Share", "Sharing", "Shared" },
    { { "action.airdrop" }, "Send via AirDrop", "Sending via AirDrop", "Sent via AirDrop" },
};

// The English text of a key that is not its own text.
std::string progressPastPhrase(const char* key)
{
    // Getting the key itself back means the table had no text for it, and the key must not reach
    // the screen.
    std::string text = jobCenterText(key);
    if (text == "progress.split.finished")
        return "Split";
    return text;
}

struct ProgressCountedTitle {
    const char* id;
    const char* finished;
    const char* running;
};

// Titles with the count in the middle, as in "Opened 2 folders in Terminal", which joining phrase
// and count could not give.
const ProgressCountedTitle progressCountedTitles[] = {
    { "action.terminal", "Opened %@ in Terminal", "Opening %@ in Terminal" },
    { "action.float", "Added %@ to Float", "Adding %@ to Float" },
    { "action.airdrop", "Sent %@ via AirDrop", "Sending %@ via AirDrop" },
};

}

ProgressPresentation::Phrases ProgressPresentation::phrases(const OperationDescriptor& operation)
{
    // Decided by kind before the table is searched, so a conversion's id plays no part.
    if (operation.kind == OperationKind::convert)
        return { jobCenterText("Convert"), jobCenterText("Converting"), jobCenterText("Converted") };
    for (const ProgressPhraseRow& row : progressPhraseRows) {
        for (const char* id : row.ids) {
            // The null test must come first: comparing a std::string with a null pointer is
            // undefined.
            if (id && operation.id == id)
                return { jobCenterText(row.base), jobCenterText(row.present), progressPastPhrase(row.past) };
        }
    }
    return { operation.title, jobCenterTextFormat("Running %@", { operation.title }),
        jobCenterTextFormat("Completed %@", { operation.title }) };
}

std::string ProgressPresentation::itemCountText(int count, std::optional<FileKind> kind)
{
    // Stays in use for no kind and for a kind without a branch below.
    const char* key = "%lld files";
    if (kind == FileKind::image)
        key = "%lld images";
    else if (kind == FileKind::video)
        key = "%lld videos";
    else if (kind == FileKind::pdf)
        key = "%lld PDFs";
    else if (kind == FileKind::folder)
        key = "%lld folders";
    return jobCenterTextFormat(key, { std::int64_t(count) });
}

std::string ProgressPresentation::title(const OperationDescriptor& operation, int count, std::optional<FileKind> itemKind,
    const std::optional<JobResult>& result)
{
    const Phrases phrase = phrases(operation);
    // Failures come before the result's message, and the number is that of the failed files, not
    // of the whole job: two failures in a move of five read "Move failed · 2 files".
    if (result && !result->failures.empty())
        return jobCenterTextFormat("%@ failed · %lld files", { phrase.base, std::int64_t(result->failures.size()) });
    if (result && result->message)
        return *result->message;
    const bool finished = result.has_value();
    // Conversions are counted as files whatever the item kind, and the operation's title serves as
    // the target.
    if (operation.kind == OperationKind::convert) {
        std::string files = jobCenterTextFormat("%lld files", { std::int64_t(count) });
        return jobCenterTextFormat(finished ? "Converted %@ to %@" : "Converting %@ to %@", { files, operation.title });
    }
    const std::string counted = itemCountText(count, itemKind);
    for (const ProgressCountedTitle& row : progressCountedTitles) {
        if (operation.id == row.id)
            return jobCenterTextFormat(finished ? row.finished : row.running, { counted });
    }
    if (operation.id == "action.copy-path") {
        // Only a count of exactly 1 takes the singular; 0 goes with the plural.
        if (count == 1)
            return jobCenterTextFormat(finished ? "Copied path for %@" : "Copying path for %@", { counted });
        return jobCenterTextFormat(finished ? "Copied paths for %@" : "Copying paths for %@", { counted });
    }
    return jobCenterTextFormat("%@ %@", { finished ? phrase.past : phrase.present, counted });
}

double ProgressPresentation::weightedProgress(const std::vector<std::pair<double, int>>& fractionsAndWeights)
{
    double total = 0;
    double weights = 0;
    for (const auto& [fraction, weight] : fractionsAndWeights) {
        double w = weight < 0 ? 0 : weight;
        // NaN needs its own test, as it fails both comparisons and would spoil the total. With
        // clamping, 0.5 at weight 1 and 1.2 at weight 3 give (0.5 + 3) / 4 = 0.875.
        double f = std::isnan(fraction) || fraction < 0 ? 0 : (fraction > 1 ? 1 : fraction);
        total += f * w;
        weights += w;
    }
    // Weights are whole numbers, so less than 1 means none at all, and the division by zero is
    // avoided.
    return weights < 1 ? 0 : total / weights;
}

std::optional<double> ProgressPresentation::remainingCompletionTime(std::chrono::system_clock::time_point startedAt,
    std::optional<std::chrono::system_clock::time_point> completedAt, std::chrono::system_clock::time_point now,
    bool extended, const std::optional<std::string>& operationID)
{
    using Seconds = std::chrono::duration<double>;
    if (!completedAt)
        return std::nullopt;
    // A job that took ten seconds or more gets no window, except a share, which gets one however
    // long it ran. A missing id counts as not a share.
    if (operationID != "action.share" && Seconds(*completedAt - startedAt).count() >= 10)
        return std::nullopt;
    // One second after completion, 0.5 seconds are left, or 2 when extended. At exactly zero the
    // answer is already none.
    double left = (extended ? 3.0 : 1.5) - Seconds(now - *completedAt).count();
    if (left > 0)
        return left;
    return std::nullopt;
}

}
