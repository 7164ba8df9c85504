/*
 * Compares search text with pane titles and terms after folding both sides the same way, and picks
 * a pane id that exists. The pane filter and the single-text test share one comparison, yet treat
 * an empty query differently: filter returns all panes, while matches finds nothing. The hash for
 * settings groups also lives here.
 */
#include "PlissaSettings/SettingsSearch.h"

#include <QString>

#include <algorithm>
#include <functional>

namespace kivo {

std::size_t SettingsGroupHash::operator()(const SettingsGroup& group) const
{
    std::size_t seed = std::hash<std::string> {}(group.id);
    auto combine = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    // Whether there is a title is mixed in as well, so a missing title and an empty one take
    // different paths, as equality tells them apart.
    combine(group.title ? 1 : 0);
    if (group.title)
        combine(std::hash<std::string> {}(*group.title));
    return seed;
}

namespace {

QString trimmedQuery(const std::string& query)
{
    return QString::fromStdString(query).trimmed();
}

QString fold(const QString& text)
{
    // Canonical decomposition, marks dropped, recomposed: what a
    // diacritic-insensitive comparison sees. Case folding ignores the locale.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    // The letter é arrives here as e and a combining accent; the accent is skipped and the e
    // stays.
    for (QChar c : decomposed) {
        const auto category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing
            || category == QChar::Mark_SpacingCombining)
            continue;
        stripped.append(c);
    }
    QString folded = stripped.normalized(QString::NormalizationForm_C).toCaseFolded();
    // The stroked d has no decomposition, so folding leaves it; map it by hand.
    folded.replace(QChar(0x0111), QLatin1Char('d'));
    folded.replace(QChar(0x0110), QLatin1Char('d'));
    return folded;
}

bool matchesFolded(const std::string& text, const QString& trimmed)
{
    const QString foldedQuery = fold(trimmed);
    // Every string contains the empty one, so without this test a query that folds to nothing,
    // such as a lone combining accent, would match every text.
    if (foldedQuery.isEmpty())
        return false;
    return fold(QString::fromStdString(text)).contains(foldedQuery);
}

}

namespace SettingsSearch {

std::string normalized(const std::string& text)
{
    return fold(QString::fromStdString(text)).toStdString();
}

bool matches(const std::string& text, const std::string& query)
{
    return matchesFolded(text, trimmedQuery(query));
}

std::vector<SettingsPane> filter(const std::vector<SettingsPane>& panes, const std::string& query)
{
    if (trimmedQuery(query).isEmpty())
        return panes;
    std::vector<SettingsPane> kept;
    for (const SettingsPane& pane : panes) {
        const bool found = matches(pane.title, query)
            || std::any_of(pane.searchTerms.begin(), pane.searchTerms.end(),
                [&query](const std::string& term) { return matches(term, query); });
        if (found)
            kept.push_back(pane);
    }
    return kept;
}

}

namespace SettingsSelection {

std::string resolve(const std::optional<std::string>& selection, const std::vector<std::string>& paneIDs,
    const std::string& fallback)
{
    auto contains = [&paneIDs](const std::string& id) {
        return std::find(paneIDs.begin(), paneIDs.end(), id) != paneIDs.end();
    };
    // With panes a and b, a selection x and fallback b give b; with fallback z the result is a.
    if (selection && contains(*selection))
        return *selection;
    if (contains(fallback))
        return fallback;
    if (!paneIDs.empty())
        return paneIDs.front();
    // Without panes the fallback is returned although no pane has that id.
    return fallback;
}

}

}
