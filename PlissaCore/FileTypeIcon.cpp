/*
 * Finds an icon for a MIME type and sees to it that the application has an icon theme able to
 * supply one. fileTypeIcon() tries theme names from specific to generic and ends at a bundled
 * symbol. On the main thread it first lets the current theme be tested; if that fails, the
 * installed themes are scanned on disk and the one found is registered with QIcon. A single icon
 * name serves as the test for whether a theme has file icons at all.
 */
#include "PlissaCore/FileTypeIcon.h"

#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSymbolImage.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeType>
#include <QtCore/QThread>

namespace kivo {

namespace {

constexpr const char* genericFileIconName = "text-x-generic";

// Whether a theme folder holds the generic file icon: "<size>/mimetypes/"
// (Adwaita, hicolor) or "mimetypes/<size>/" (breeze, Papirus).
bool fileIconThemeHoldsGenericFile(const QDir& theme)
{
    // Both folder levels are tried as "mimetypes": "48x48/mimetypes" matches by the inner name,
    // "mimetypes/64" by the outer one.
    for (const QString& level : theme.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir inner(theme.filePath(level));
        for (const QString& name : inner.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QDir folder(inner.filePath(name));
            if (level != QLatin1String("mimetypes") && name != QLatin1String("mimetypes"))
                continue;
            for (const char* suffix : { ".svg", ".png" }) {
                if (folder.exists(QLatin1String(genericFileIconName) + QLatin1String(suffix)))
                    return true;
            }
        }
    }
    return false;
}

}

// The desktop's theme has no file icons: the installed one that has them
// stands in for it, found once per set of icon folders.
void useInstalledFileIconThemeIfNeeded()
{
    if (QIcon::hasThemeIcon(QLatin1String(genericFileIconName)))
        return;
    // These statics have no lock, hence the main thread rule. An empty result is remembered too,
    // so a system without such a theme isn't scanned again until the search paths change.
    static QStringList searched;
    static QString found;
    const QStringList paths = QIcon::themeSearchPaths();
    if (paths != searched) {
        searched = paths;
        found = installedFileIconTheme(paths);
    }
    if (found.isEmpty())
        return;
    QIcon::setFallbackThemeName(found);
    // Without a theme of the desktop's at all, the fallback is not looked in.
    if (!QIcon::hasThemeIcon(QLatin1String(genericFileIconName)))
        QIcon::setThemeName(found);
}

QString installedFileIconTheme(const QStringList& searchPaths)
{
    QStringList candidates { "Adwaita", "breeze", "Papirus", "elementary", "gnome", "oxygen", "Tango", "hicolor" };
    for (const QString& path : searchPaths) {
        for (const QString& name : QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (!candidates.contains(name))
                candidates.push_back(name);
        }
    }
    // Names form the outer loop, so preference beats folder order: Adwaita in the last search path
    // wins over breeze in the first.
    for (const QString& name : candidates) {
        for (const QString& path : searchPaths) {
            const QDir theme(QDir(path).filePath(name));
            if (QFileInfo::exists(theme.filePath(QStringLiteral("index.theme"))) && fileIconThemeHoldsGenericFile(theme))
                return name;
        }
    }
    return {};
}

QIcon fileTypeIcon(const QMimeType& type)
{
    // Other threads skip this step and use the theme as it stands.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        useInstalledFileIconThemeIfNeeded();
    for (const QString& name : { type.iconName(), type.genericIconName(), QString::fromLatin1(genericFileIconName) }) {
        if (!name.isEmpty() && QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return PlissaSymbolImage::bundledIcon(PlissaSymbol(PlissaIcon::file));
}

}
