#include "KivoVeskApp/Shell/VeskQtTranslations.h"

#include "KivoVeskApp/Shell/VeskAppStrings.h"
#include "Platform/Localization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLibraryInfo>
#include <QtCore/QLocale>
#include <QtCore/QTranslator>

#include <memory>

namespace kivo {

namespace {

// Answers from the app's table for the texts it has, and leaves the rest to
// the translators installed before it (Qt's own, then the source text). The
// table is read once: Qt asks its translators while a table is being read
// (the text of a resource that is not there), so asking localized() from
// here would wait on itself.
class VeskQtTableTranslator : public QTranslator {
public:
    explicit VeskQtTableTranslator(std::map<std::string, std::string> entries)
        : m_entries(std::move(entries))
    {
    }

    bool isEmpty() const override { return m_entries.empty(); }

    QString translate(const char* /*context*/, const char* sourceText, const char* /*disambiguation*/, int /*n*/) const override
    {
        if (!sourceText)
            return {};
        const auto found = m_entries.find(sourceText);
        return found == m_entries.end() ? QString() : QString::fromStdString(found->second);
    }

private:
    std::map<std::string, std::string> m_entries;
};

struct VeskQtTranslators {
    std::unique_ptr<QTranslator> qt;
    std::unique_ptr<QTranslator> table;
};

VeskQtTranslators& installedQtTranslators()
{
    static VeskQtTranslators translators;
    return translators;
}

}

void installQtTranslations()
{
    loadVeskAppStrings();
    VeskQtTranslators& installed = installedQtTranslators();
    for (const auto& translator : { installed.qt.get(), installed.table.get() })
        if (translator)
            QCoreApplication::removeTranslator(translator);
    installed = {};
    // "qt_<language>.qm" gathers Qt's modules (qtbase: dialogs, buttons, menus).
    auto qt = std::make_unique<QTranslator>();
    const QLocale locale(QString::fromStdString(currentLanguage()));
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt.get());
        installed.qt = std::move(qt);
    }
    // Installed last, so asked first.
    installed.table = std::make_unique<VeskQtTableTranslator>(localizedEntries(veskQtDialogsTable));
    QCoreApplication::installTranslator(installed.table.get());
}

}
