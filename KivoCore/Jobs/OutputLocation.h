#pragma once

#include "KivoCore/Files/SecurityScopeLease.h"
#include "KivoCore/KivoPreferences.h"

#include <QtCore/QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace kivo {

// Where a job's outputs go, which folder's access covers it, and whether the
// job had to fall back from where the save mode wanted them.
struct OutputLocation {
    QUrl directory;
    std::optional<QUrl> securityScope;
    bool usedFallback = false;

    // Without a given fallback flag, a location without a scope fell back.
    static OutputLocation make(QUrl directory, std::optional<QUrl> securityScope, std::optional<bool> usedFallback = std::nullopt);
    bool operator==(const OutputLocation&) const = default;
};

// Decides an OutputLocation for a source file from an explicit folder or the
// save-location preference. Holds only the functions its creator supplies.
class OutputLocationResolver {
public:
    struct Request {
        std::optional<QUrl> explicitFolder; // none: follow the preferences
        static Request preferences() { return {}; }
        static Request folder(QUrl url) { return { std::move(url) }; }
    };

    // chooseDirectory shows a folder chooser for the source and returns none
    // when the user dismisses it; it is called through the interaction gate.
    OutputLocationResolver(std::function<std::vector<QUrl>()> grantedFolders, QUrl fallback,
        std::function<KivoPreferences::SaveLocation()> mode,
        std::function<std::optional<QUrl>(const QUrl& source)> chooseDirectory,
        ScopeAccess access = ScopeAccess::system());

    // Throws only on the ask-each-time road: CancelledError when the chooser
    // is dismissed or the job cancelled, InteractionNotAllowedError in a job
    // that may not ask, or the job's slot re-acquisition error.
    OutputLocation resolve(const QUrl& source, const Request& request) const;
    // The location when it is one for the whole job (explicit folder, ask each
    // time), none when it must be resolved per file.
    std::optional<OutputLocation> locationForBatch(const QUrl& source, const Request& request) const;
    // Beside the source inside the deepest granted folder that holds it, else
    // the fallback folder. Never asks.
    OutputLocation besideOriginalLocation(const QUrl& source) const;

    ScopeAccess access() const { return m_access; }

private:
    OutputLocation askEachTime(const QUrl& source) const;

    std::function<std::vector<QUrl>()> m_grantedFolders;
    QUrl m_fallback;
    std::function<KivoPreferences::SaveLocation()> m_mode;
    std::function<std::optional<QUrl>(const QUrl&)> m_chooseDirectory;
    ScopeAccess m_access;
};

// A folder URL with links resolved and "." and ".." folded, as path components
// in Unicode composed form; containment is a prefix of components.
std::vector<QString> normalizedFolderComponents(const QUrl& folder);
QUrl normalizedFolderUrl(const QUrl& folder);
// Whether `prefix` is a prefix of `components`, element by element, equal
// lists included; elements compare with Unicode canonical equivalence (a
// precomposed and a decomposed name match, letter case counts). So a/b holds
// a/b/c but not a/bc.
bool hasPathComponentPrefix(const std::vector<QString>& prefix, const std::vector<QString>& components);

}
