/*
 * Copies settings left in the shared container into the app's own defaults and words the notice
 * for a migration that did not finish. importSharedSettings takes the lock, runs
 * importSharedSettingsBody and turns any exception from it into the `failed` flag. The body reads
 * and checks the payload first, then copies values, sets the onboarding flags, remembers an
 * earlier folder and marks itself done last. settingsMigrationNotice later reads the `failed`
 * flag, or else the issue key of the shared suite.
 */
#include "KivoVeskApp/VeskSettingsWindow/VeskSettingsImport.h"

#include "KivoInteraction/HotKey.h"
#include "KivoVeskApp/Editor/VeskSettingsStore.h"
#include "Platform/Defaults.h"
#include "Platform/Localization.h"
#include "Platform/Log.h"
#include "workflow/MigrationLock.h"
#include "workflow/PropertyListError.h"
#include "workflow/SharedContainer.h"
#include "workflow/VeskCutoverMigrator.h"
#include "workflow/VeskMigrationPayload.h"

#include <QtCore/QStandardPaths>

#include <string_view>

namespace kivo {

namespace {

constexpr std::string_view settingsImportHotKeyPrefix = "vesk.hotkey.";

// A stored hot key the family can register: a key code of the family's range
// and at least one of Command, Option and Control, no bit beyond the four.
bool settingsImportAcceptsHotKey(const PlistValue& value)
{
    const auto* data = value.get<PlistValue::Data>();
    if (!data)
        return false;
    const auto key = HotKey::fromJsonText(std::string(data->begin(), data->end()));
    if (!key || key->keyCode > 127)
        return false;
    // A key with none of these three modifiers is refused, even if the remaining permitted bit is
    // set.
    if (!(key->modifiers & (HotKey::commandBit | HotKey::optionBit | HotKey::controlBit)))
        return false;
    return (key->modifiers & ~HotKey::modifierMask) == 0;
}

// The same folder, after links, "." and a trailing slash are resolved.
bool settingsImportIsSameFolder(const std::filesystem::path& left, const std::filesystem::path& right)
{
    std::error_code error;
    auto resolve = [&error](const std::filesystem::path& path) {
        // Works for a path whose last parts don't exist. If resolving fails, the comparison falls
        // back to the path's text, with "." and ".." folded but links left as they are.
        auto resolved = std::filesystem::weakly_canonical(path, error);
        if (error)
            resolved = path.lexically_normal();
        std::string text = resolved.string();
        // "/home/a/" becomes "/home/a", while the root "/" keeps its only character.
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        return text;
    };
    return resolve(left) == resolve(right);
}

// Inner spaces stay: "  /a b \n" has first = 2 and last = 5 and gives "/a b". Text of whitespace
// alone gives an empty string.
std::string settingsImportTrimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

}

void importSharedSettingsBody(Defaults& defaults, const SharedContainer& container)
{
    if (defaults.boolValue(VeskSettingsImportKeys::done).value_or(false))
        return;
    const auto bytes = VeskMigrationPayload::readFile(VeskCutoverMigrator::payloadURL(container.root));
    // `done` stays unset, so a payload written later is still picked up at another launch.
    if (!bytes)
        return;
    const VeskMigrationPayload payload = VeskMigrationPayload::decode(*bytes);
    if (payload.version != 1)
        throw PropertyListError::corrupt("unsupported payload version");

    const bool hadBookmark = defaults.contains(VeskSettingsStore::quickSaveBookmarkKey);
    // Read before the loop, which may itself copy "vesk.onboarding." keys; asked afterwards, an
    // imported acknowledgement would pass for one made in this app.
    const bool acknowledged
        = defaults.contains("vesk.onboarding.shortcutsAcknowledged") || defaults.contains("vesk.onboarding.shortcutsSkipped");
    const bool hadPending = defaults.contains("vesk.onboarding.pending");

    for (const auto& [key, value] : payload.preferences) {
        // rfind with position 0 tests for a prefix. The bookmark is left out even if the app has
        // none; the folder path further down stands in for it.
        if (key.rfind("vesk.", 0) != 0 || key == VeskSettingsStore::quickSaveBookmarkKey || defaults.contains(key))
            continue;
        if (key.rfind(settingsImportHotKeyPrefix, 0) == 0) {
            // Only a plain false or an acceptable hot key is copied. Anything else under this
            // prefix is dropped, and the `continue` keeps it from the general copy below.
            if (value == PlistValue(false))
                defaults.setBool(key, false);
            else if (settingsImportAcceptsHotKey(value))
                defaults.setData(key, *value.get<PlistValue::Data>());
            continue;
        }
        defaults.set(key, value.propertyListObject());
    }
    if (!acknowledged) {
        defaults.setBool(VeskSettingsImportKeys::requiresOnboarding, true);
        // If the key was absent before the loop, a value present now came from the payload and is
        // taken out again; the app's own value stays.
        if (!hadPending)
            defaults.remove("vesk.onboarding.pending");
    }
    // The folder is only remembered under previousFolder, not made the save folder. An earlier
    // "/home/a/Downloads/" equals the current Downloads folder and is not recorded, but
    // "/home/a/Shots" is.
    if (!hadBookmark && payload.outputFolderPath) {
        const std::string folder = settingsImportTrimmed(*payload.outputFolderPath);
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        // With no Downloads folder known, any earlier folder is one to choose again.
        if (!folder.empty() && (downloads.isEmpty() || !settingsImportIsSameFolder(folder, downloads.toStdString()))
            && !defaults.contains(VeskSettingsImportKeys::previousFolder))
            defaults.setString(VeskSettingsImportKeys::previousFolder, folder);
    }
    defaults.setBool(VeskSettingsImportKeys::wasEnabled, payload.wasEnabled);
    // Last, so a run cut short before this point is repeated; keys it had already copied are then
    // skipped as held.
    defaults.setBool(VeskSettingsImportKeys::done, true);
}

void importSharedSettings(Defaults& defaults, const std::string& groupIdentifier)
{
    try {
        // Constructed inside the try, so a container that can't be opened also ends in the
        // `failed` flag.
        const SharedContainer container(groupIdentifier);
        MigrationLock(container).acquire([&] { importSharedSettingsBody(defaults, container); });
        // Also reached when there was no payload or the import was already done, which clears the
        // flag of an earlier failure.
        defaults.remove(VeskSettingsImportKeys::failed);
    } catch (...) {
        defaults.setBool(VeskSettingsImportKeys::failed, true);
        static const Logger logger("dev.kivo.KivoVesk", "settings");
        logger.notice("Kivo Vesk settings import unavailable; retry after restarting the signed apps");
    }
}

std::optional<std::string> settingsMigrationNotice(Defaults& defaults, Defaults* sharedSuite, const std::string& groupIdentifier)
{
    bool issue = defaults.boolValue(VeskSettingsImportKeys::failed).value_or(false);
    if (!issue) {
        // Owns the suite opened here until the function returns, since sharedSuite is only a raw
        // pointer to it. If opening throws, sharedSuite stays null and no issue is reported.
        std::shared_ptr<Defaults> opened;
        if (!sharedSuite && !groupIdentifier.empty()) {
            try {
                opened = Defaults::suite(groupIdentifier);
            } catch (...) {
            }
            sharedSuite = opened.get();
        }
        // The presence of a string is enough; its content is not looked at.
        issue = sharedSuite && sharedSuite->stringValue(VeskCutoverMigrator::issueKey).has_value();
    }
    if (!issue)
        return std::nullopt;
    return localized("KivoVeskApp",
        "Settings migration is incomplete. Restart the other Kivo apps to retry, or review Uploads settings and enter "
        "your credentials again. Capture, editing and saving still work.");
}

}
