/*
 * Renames a selection as one batch and records what undo needs. A run first gets access to every
 * parent folder, asking for those no grant covers, then builds the preview rows and stops at the
 * first error in them. Before RenameExecutor moves anything it notes the identities of the items
 * and their folders, because the old paths no longer lead to the items afterwards. The executor's
 * callbacks fill local maps during the run, and these become one effect for each moved item.
 * Copies made by configuredWith share the folder store and differ in their options.
 */
#include "KivoActions/Rename/RenameAction.h"

#include "KivoActions/ActionOptions.h"
#include "KivoActions/ActionsText.h"
#include "KivoActions/Undo/FileFingerprint.h"
#include "KivoActions/Rename/RenameExecutor.h"
#include "KivoActions/Rename/RenamePreview.h"
#include "KivoCore/Files/SecurityScopeLease.h"
#include "KivoCore/Jobs/FolderAccessStore.h"
#include "KivoCore/Jobs/JobExecutionContext.h"
#include "Platform/CancelledError.h"
#include "Platform/Defaults.h"
#include "Platform/NameInSentence.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <filesystem>
#include <map>
#include <set>

namespace kivo {

namespace {

constexpr const char* renameActionID = "action.rename";

// A folder with its links resolved (as far as it exists) and tidied.
QString renameActionResolved(const QString& path)
{
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(QFile::encodeName(path).toStdString(), error);
    // If resolving fails, the path is used as given, only tidied, so the comparisons still have
    // something to work with.
    return QDir::cleanPath(error ? path : QFile::decodeName(resolved.c_str()));
}

bool renameActionCovers(const QString& folder, const QString& parent)
{
    // The added slash keeps whole folder names apart: /a/b covers /a/b/c but not /a/bc. The root
    // needs its own case, because "/" plus a slash is the start of no tidied path.
    return parent == folder || folder == "/" || parent.startsWith(folder + "/");
}

// A failed capture gives an empty value, so an effect may carry no identity and the rename still
// goes ahead.
std::optional<LocalResourceIdentity> renameActionIdentity(const QUrl& url)
{
    try {
        return LocalResourceIdentity::capture(url);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Access the run opened itself, closed last first on every way out.
class RenameActionAccessList {
public:
    explicit RenameActionAccessList(const ScopeAccess& access) : m_access(access) { }
    ~RenameActionAccessList() { stopAll(); }
    void start(const QUrl& folder)
    {
        // Only folders whose start succeeded are noted, so each stop answers one successful start.
        if (m_access.start && m_access.start(folder))
            m_opened.push_back(folder);
    }
    void stopAll()
    {
        while (!m_opened.empty()) {
            if (m_access.stop)
                m_access.stop(m_opened.back());
            m_opened.pop_back();
        }
    }

private:
    // Borrowed, not copied: the ScopeAccess must outlive the list. In perform it is a member of
    // the action, which outlives the local list.
    const ScopeAccess& m_access;
    std::vector<QUrl> m_opened;
};

}

RenameAction::RenameAction(RenameOptions options)
    : m_options(std::move(options))
{
    // The standard defaults live for the whole process; the store only borrows them.
    auto store = std::make_shared<FolderAccessStore>(std::shared_ptr<Defaults>(std::shared_ptr<Defaults>(), &Defaults::standard()),
        "grantedFolderBookmarks");
    // What the desktop grants every job, then any folder granted here before
    // (the panel asks only beyond them).
    m_grantedFolders = [store] {
        std::vector<QUrl> grants = desktopGrantedFolders();
        for (QUrl& folder : store->grantedFolders())
            grants.push_back(std::move(folder));
        return grants;
    };
    m_parentPicker = &RenameAction::chooseParent;
    m_folderStore = store;
    m_access = ScopeAccess::system();
}

RenameAction::RenameAction(RenameOptions options, GrantedFolders grantedFolders, ParentPicker parentPicker,
    std::shared_ptr<FolderAccessStore> folderStore, ScopeAccess access)
    : m_options(std::move(options))
    , m_grantedFolders(std::move(grantedFolders))
    , m_parentPicker(std::move(parentPicker))
    , m_folderStore(std::move(folderStore))
    , m_access(std::move(access))
{
}

OperationDescriptor RenameAction::descriptor() const
{
    return fileActionDescriptor({ renameActionID, "RENAME", "pencil", true, true });
}

std::vector<std::uint8_t> RenameAction::encodeOptions() const
{
    // Options that break their own rules are refused here, before they can be stored.
    m_options.validate();
    return encodeActionOptions(nlohmann::json::parse(m_options.json().dump()));
}

std::shared_ptr<FileOperation> RenameAction::configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const
{
    const nlohmann::json object = readActionOptionsObject(optionsData, version, renameActionID);
    RenameOptions options;
    // Errors from reading the object are turned into RecipeError. The validation after the block
    // stands outside it, so its error leaves unchanged.
    try {
        options = RenameOptions::fromJson(object);
    } catch (const std::exception& error) {
        throw RecipeError::invalidOptions(renameActionID, error.what());
    }
    options.validate();
    return configuredWith(options);
}

std::shared_ptr<FileOperation> RenameAction::configuredWith(const RenameOptions& options) const
{
    // The copy takes over the grant source, picker, store and access of this action, and this
    // action keeps its own options.
    auto copy = std::make_shared<RenameAction>(*this);
    copy->m_options = options;
    return copy;
}

RecipeCapabilities RenameAction::recipeCapabilities() const
{
    return RecipeCapabilities::of({ RecipeCapabilities::requiresInteraction, RecipeCapabilities::requiresPreview, RecipeCapabilities::mutation });
}

std::string RenameAction::recipeSummary() const
{
    std::vector<std::string> parts;
    // With nothing to find, the replacement text is left out of the summary even if it is set.
    if (!m_options.find.empty())
        parts.push_back(actionsFormat("Replace “%@” with “%@”", { nameInSentence(m_options.find), nameInSentence(m_options.replace) }));
    if (!m_options.prefix.empty())
        parts.push_back(actionsFormat("Prefix “%@”", { nameInSentence(m_options.prefix) }));
    if (!m_options.suffix.empty())
        parts.push_back(actionsFormat("Suffix “%@”", { nameInSentence(m_options.suffix) }));
    if (m_options.numbering)
        parts.push_back(actionsFormat("Number %@ · Start %lld · %lld digits", { RenameOptions::displayName(m_options.numberPosition),
            std::to_string(m_options.numberStart), std::to_string(m_options.numberPadding) }));
    if (m_options.letterCase != RenameOptions::LetterCase::unchanged)
        parts.push_back(RenameOptions::displayName(m_options.letterCase));
    std::string joined;
    for (const std::string& part : parts)
        joined += (joined.empty() ? "" : " · ") + part;
    return actionsText("Rename · ") + (parts.empty() ? actionsText("Names unchanged") : joined) + actionsText(" · Preview required");
}

JobResult RenameAction::perform(const OperationRequest& request, const ProgressFunction& progress)
{
    if (request.items.empty())
        return emptySelectionResult(progress);

    // Stands ahead of all that may throw, so a dismissed panel, a bad preview or a failed rename
    // still closes what was opened.
    RenameActionAccessList accessList(m_access);
    std::vector<QUrl> grants = m_grantedFolders ? m_grantedFolders() : std::vector<QUrl> {};
    for (const QUrl& folder : grants)
        accessList.start(folder);

    std::set<QString> parentsSeen;
    for (const FileItem& item : request.items) {
        // The resolved path is the key, so a folder reached both directly and through a link is
        // handled, and asked for, once.
        const QString parent = renameActionResolved(QFileInfo(item.url.toLocalFile()).path());
        if (!parentsSeen.insert(parent).second)
            continue;
        // Folders chosen during this loop are in the list too. If the user picks /home/u when
        // asked about /home/u/a, a later item in /home/u/b causes no second question.
        const bool covered = std::any_of(grants.begin(), grants.end(),
            [&parent](const QUrl& grant) { return renameActionCovers(renameActionResolved(grant.toLocalFile()), parent); });
        if (covered)
            continue;
        const QUrl parentURL = QUrl::fromLocalFile(parent);
        const std::optional<QUrl> chosen = JobExecutionContext::withUserInteraction([&] { return m_parentPicker(parentURL); });
        // Dismissing one panel ends the whole run. Nothing has been renamed yet, so there is
        // nothing to put back.
        if (!chosen)
            throw CancelledError();
        // Opened before its path is resolved and compared. A choice that does not cover the parent
        // ends the run, and the list closes it again.
        accessList.start(*chosen);
        if (!renameActionCovers(renameActionResolved(chosen->toLocalFile()), parent))
            throw RenameError::permission(parentURL);
        grants.push_back(*chosen);
        // Remembered only after the choice has proved to cover the parent, so an unsuitable folder
        // is not stored.
        if (m_folderStore) {
            try {
                m_folderStore->add(*chosen);
            } catch (const std::exception&) {
                // Not remembered: it is asked for again next time, nothing worse.
            }
        }
    }

    // One bad row refuses the batch before any item moves.
    const std::vector<RenameRow> rows = RenamePreview::rows(request.items, m_options);
    for (const RenameRow& row : rows)
        if (row.error)
            throw RenameError::invalid(*row.error);

    // Every effect shares this lease, which therefore lives on with the effects after the list
    // above has closed its own access.
    const std::shared_ptr<const SecurityScopeLease> lease = SecurityScopeLease::make(grants, {}, m_access);
    std::map<QUrl, std::optional<LocalResourceIdentity>> sourceIdentities;
    std::map<QUrl, std::optional<LocalResourceIdentity>> parentIdentities;
    for (const RenameRow& row : rows) {
        // Keyed by the old URL, which is also how the effects look them up.
        sourceIdentities[row.source] = renameActionIdentity(row.source);
        parentIdentities[row.source]
            = renameActionIdentity(QUrl::fromLocalFile(renameActionResolved(QFileInfo(row.source.toLocalFile()).path())));
    }

    std::map<QUrl, std::optional<std::vector<std::uint8_t>>> fingerprints;
    std::vector<LocalURLRemapping> recovery;
    RenameExecutor::Callbacks callbacks;
    callbacks.progress = progress;
    // Taken as soon as the item has its final name. An item that never got that far has no entry,
    // and its effect is left without a fingerprint.
    callbacks.onRenamed = [&fingerprints](const LocalURLRemapping& done) { fingerprints[done.oldURL] = FileFingerprint::undoData(done.newURL); };
    callbacks.onRecoveryLocations = [&recovery](const std::vector<LocalURLRemapping>& where) { recovery = where; };

    // Describes one item as moved from its old place to where it is now. The identity of the
    // result is read at this moment, while those of the source and its folder come from the maps
    // filled before the run.
    auto effectFor = [&](const QUrl& original, const QUrl& resulting) {
        LocalEffect effect;
        effect.id = QUuid::createUuid();
        effect.kind = LocalEffect::Kind::rename;
        effect.originalURL = original;
        effect.resultingURL = resulting;
        effect.placement = LocalEffect::Placement::published;
        effect.sourceDeletion = LocalEffect::SourceDeletion::deleted;
        effect.resourceIdentity = renameActionIdentity(resulting);
        effect.originalResourceIdentity = sourceIdentities[original];
        effect.originalParentIdentity = parentIdentities[original];
        auto fingerprint = fingerprints.find(original);
        if (fingerprint != fingerprints.end())
            effect.undoFingerprint = fingerprint->second;
        effect.scopeLease = lease;
        return effect;
    };

    const int total = int(request.items.size());
    try {
        RenameExecutor::execute(rows, callbacks);
    } catch (const RenameError& error) {
        // Without recovery locations there is no moved item to describe, so the error goes on as
        // it is. CancelledError is not caught here at all: the executor lets it out only when
        // every item is back.
        if (recovery.empty())
            throw;
        std::vector<LocalEffect> effects;
        for (const LocalURLRemapping& moved : recovery)
            effects.push_back(effectFor(moved.oldURL, moved.newURL));
        // Nothing counts as renamed, but the effects still say where each item that was located
        // away from its old name now lies.
        return JobResult::make({ .failures = { { actionsText("Rename"), error.what() } }, .total = total,
            .message = actionsText("Rename incomplete; recovery locations retained"), .effects = std::move(effects),
            .successfulItemCount = 0 });
    }

    std::vector<LocalEffect> effects;
    for (const RenameRow& row : rows) {
        const QFileInfo source(row.source.toLocalFile());
        // The executor skips rows whose name does not change, and so they get no effect here. That
        // makes the number of effects the number of items renamed.
        if (source.fileName().toStdString() == row.newName)
            continue;
        effects.push_back(effectFor(row.source, QUrl::fromLocalFile(source.path() + "/" + QString::fromStdString(row.newName))));
    }
    const int changed = int(effects.size());
    // The total counts the whole selection: with five items of which two already had their new
    // names, the total is 5 and the successful count 3.
    return JobResult::make({ .total = total,
        .message = changed == 0 ? actionsText("Names unchanged") : actionsCountedFormat("Renamed %lld items", std::int64_t(changed)),
        .effects = std::move(effects), .successfulItemCount = changed });
}

}
