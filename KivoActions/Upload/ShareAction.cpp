/*
 * Starts sharing the chosen files by link, under options that come from one of two places. A plain
 * action asks the host for its preferences each time, while one made by configured carries the
 * options of a recipe step. Running and encoding both fetch the effective options and validate
 * them first, and configured checks the decoded ones before it returns an action. The link from
 * the start callback ends up in the job's result.
 */
#include "KivoActions/Upload/ShareAction.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/MainThreadCall.h"

#include <cmath>

namespace kivo {

namespace {

constexpr const char* shareActionID = "action.share";
constexpr double shareLongestLifetime = 604800; // 7 days

ShareOptions shareOptionsOf(const ShareAction::Options& options)
{
    return { options.lifetime, int(options.maxViewers), options.stripGPS, options.approveEachViewer };
}

// The shortest text that reads back as the same double, with ".0" for a whole number.
std::string shareSecondsText(double seconds)
{
    // The bound keeps the cast within long long. 3600 becomes "3600.0", while 0.5 goes to the JSON
    // writer and stays "0.5".
    if (std::isfinite(seconds) && seconds == std::floor(seconds) && std::fabs(seconds) < 1e16)
        return std::to_string(static_cast<long long>(seconds)) + ".0";
    nlohmann::json number = seconds;
    return number.dump();
}

}

ShareAction::Options ShareAction::Options::read(const ActionOptionsReader& reader)
{
    return { reader.number("lifetime"), reader.integer("maxViewers"), reader.boolean("stripGPS"), reader.boolean("approveEachViewer") };
}

nlohmann::json ShareAction::Options::json() const
{
    return { { "approveEachViewer", approveEachViewer }, { "lifetime", lifetime }, { "maxViewers", maxViewers }, { "stripGPS", stripGPS } };
}

ShareAction::ShareAction(LoadOptions loadOptions, Start start)
    : m_loadOptions(std::move(loadOptions)), m_start(std::move(start))
{
}

OperationDescriptor ShareAction::descriptor() const
{
    static const OperationDescriptor once = fileActionDescriptor({ shareActionID, "SHARE", "point.3.connected.trianglepath.dotted" });
    return once;
}

RecipeCapabilities ShareAction::recipeCapabilities() const
{
    return RecipeCapabilities::of({ RecipeCapabilities::requiresInteraction, RecipeCapabilities::requiresConfirmation, RecipeCapabilities::sharing });
}

// Without captured options the host is asked on each call, so two calls can differ; the methods
// here fetch once and work on that copy.
ShareOptions ShareAction::effectiveOptions() const
{
    return m_captured ? shareOptionsOf(*m_captured) : m_loadOptions();
}

void ShareAction::validate(const ShareOptions& options)
{
    // Written as what must hold, so a NaN, for which every comparison is false, is refused like
    // any other bad value.
    bool lifetimeFits = std::isfinite(options.lifetime) && options.lifetime > 0 && options.lifetime <= shareLongestLifetime;
    if (!lifetimeFits || options.maxViewers < 1 || options.maxViewers > 10)
        throw RecipeError::invalidOptions(shareActionID, actionsText("Share lifetime must be positive and at most 7 days; viewer limit must be 1–10."));
}

JobResult ShareAction::perform(const OperationRequest& request, const ProgressFunction& progress)
{
    ShareOptions options = effectiveOptions();
    validate(options);
    // The callback runs on the main thread, and its link is needed before the result can be built.
    // The lambda borrows request and options from this frame.
    std::string link = callOnMainThread([&] { return m_start(request.items, options); });
    return handedOnResult(int(request.items.size()), link, progress);
}

std::vector<std::uint8_t> ShareAction::encodeOptions() const
{
    ShareOptions options = effectiveOptions();
    validate(options);
    return encodeActionOptions(Options { options.lifetime, options.maxViewers, options.stripGPS, options.approveEachViewer }.json());
}

// Makes a new action for a recipe step and leaves this one as it was. The copy keeps both
// callbacks but, with m_captured set, no longer consults the host's preferences.
std::shared_ptr<FileOperation> ShareAction::configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const
{
    Options read = decodeActionOptions<Options>(optionsData, version, shareActionID);
    // Checked before the narrowing to int: 4,294,967,297 would become 1 there and pass as a valid
    // viewer limit.
    if (read.maxViewers < INT32_MIN || read.maxViewers > INT32_MAX)
        read.maxViewers = 0; // out of any range; refused just below
    validate(shareOptionsOf(read));
    auto action = std::make_shared<ShareAction>(*this);
    action->m_captured = read;
    return action;
}

std::string ShareAction::recipeSummary() const
{
    ShareOptions options = effectiveOptions();
    return actionsFormat("Share · %@ s · %@ viewers · %@ · %@ · Confirm each time", {
        shareSecondsText(options.lifetime),
        std::to_string(options.maxViewers),
        actionsText(options.stripGPS ? "Strip GPS" : "Keep GPS"),
        actionsText(options.approveEachViewer ? "Approve each viewer" : "No viewer approval"),
    });
}

}
