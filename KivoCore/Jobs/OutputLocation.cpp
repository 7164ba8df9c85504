/*
 * Picks the folder for a job's outputs together with the folder whose access covers it. A
 * request's explicit folder wins over the save mode; otherwise the mode leads to the fallback
 * folder, to a chooser, or to a search of the granted folders by path components. locationForBatch
 * answers only where one location serves the whole job and leaves the other modes to resolve.
 */
#include "KivoCore/Jobs/OutputLocation.h"

#include "KivoCore/Jobs/JobExecutionContext.h"
#include "Platform/CancelledError.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>

namespace kivo {

OutputLocation OutputLocation::make(QUrl directory, std::optional<QUrl> securityScope, std::optional<bool> usedFallback)
{
    bool fellBack = usedFallback.value_or(!securityScope.has_value());
    return { std::move(directory), std::move(securityScope), fellBack };
}

QUrl normalizedFolderUrl(const QUrl& folder)
{
    QString path = folder.toLocalFile();
    // canonicalFilePath resolves links, but returns an empty string for a path that does not
    // exist.
    QString resolved = QFileInfo(path).canonicalFilePath();
    // A folder that does not exist keeps its own path, folded lexically.
    return QUrl::fromLocalFile(QDir::cleanPath(resolved.isEmpty() ? path : resolved));
}

std::vector<QString> normalizedFolderComponents(const QUrl& folder)
{
    std::vector<QString> components;
    // The root folder gives an empty list, which is a prefix of every other list.
    const QStringList parts = normalizedFolderUrl(folder).toLocalFile().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts)
        components.push_back(part.normalized(QString::NormalizationForm_C));
    return components;
}

bool hasPathComponentPrefix(const std::vector<QString>& prefix, const std::vector<QString>& components)
{
    // std::equal below reads as many components as the prefix has, so a longer prefix must be
    // turned away first.
    if (prefix.size() > components.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), components.begin(), [](const QString& a, const QString& b) {
        return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
    });
}

OutputLocationResolver::OutputLocationResolver(std::function<std::vector<QUrl>()> grantedFolders, QUrl fallback,
    std::function<KivoPreferences::SaveLocation()> mode, std::function<std::optional<QUrl>(const QUrl&)> chooseDirectory,
    ScopeAccess access)
    : m_grantedFolders(std::move(grantedFolders))
    , m_fallback(std::move(fallback))
    , m_mode(std::move(mode))
    , m_chooseDirectory(std::move(chooseDirectory))
    , m_access(std::move(access))
{
}

OutputLocation OutputLocationResolver::resolve(const QUrl& source, const Request& request) const
{
    if (request.explicitFolder)
        return { *request.explicitFolder, *request.explicitFolder, false };
    switch (m_mode()) {
    case KivoPreferences::SaveLocation::besideOriginal: return besideOriginalLocation(source);
    // This mode asks for the fallback folder itself, so using it does not count as falling back,
    // unlike at the end of besideOriginalLocation.
    case KivoPreferences::SaveLocation::downloads: return { m_fallback, std::nullopt, false };
    case KivoPreferences::SaveLocation::askEachTime: return askEachTime(source);
    }
    return besideOriginalLocation(source);
}

std::optional<OutputLocation> OutputLocationResolver::locationForBatch(const QUrl& source, const Request& request) const
{
    if (request.explicitFolder)
        return OutputLocation { *request.explicitFolder, *request.explicitFolder, false };
    if (m_mode() == KivoPreferences::SaveLocation::askEachTime)
        return askEachTime(source);
    return std::nullopt;
}

OutputLocation OutputLocationResolver::besideOriginalLocation(const QUrl& source) const
{
    QUrl parent = QUrl::fromLocalFile(QFileInfo(source.toLocalFile()).path());
    std::vector<QString> parentComponents = normalizedFolderComponents(parent);
    std::optional<QUrl> best;
    std::size_t bestDepth = 0;
    for (const QUrl& granted : m_grantedFolders()) {
        // Resolving the folder's links reads the file system, so its access is open meanwhile.
        // Only a start that succeeded is matched by a stop.
        bool opened = m_access.start(granted);
        std::vector<QString> grantedComponents = normalizedFolderComponents(granted);
        if (opened)
            m_access.stop(granted);
        bool contains = hasPathComponentPrefix(grantedComponents, parentComponents);
        // With /a and /a/b granted and the parent /a/b/c, the depths are 1 and 2 and /a/b wins.
        // The test of best lets a granted root through at depth 0; between equal depths the first
        // stays.
        if (contains && (!best || grantedComponents.size() > bestDepth)) {
            best = granted;
            bestDepth = grantedComponents.size();
        }
    }
    // The scope is the granted URL exactly as supplied, while the directory is the normalized
    // parent.
    if (best)
        return { normalizedFolderUrl(parent), best, false };
    return { m_fallback, std::nullopt, true };
}

OutputLocation OutputLocationResolver::askEachTime(const QUrl& source) const
{
    QUrl chosen = JobExecutionContext::withUserInteraction([&] {
        std::optional<QUrl> folder = m_chooseDirectory(source);
        // A dismissed chooser leaves by exception, so no location is made without a chosen folder.
        if (!folder)
            throw CancelledError();
        return *folder;
    });
    return { chosen, chosen, false };
}

}
