/*
 * Looks up texts in two string tables and puts values into them. The lookups carry the resource
 * initialiser with them, and the formatting functions fetch a pattern, plain or plural, and send
 * it through actionsFilledPattern.
 */
#include "KivoActions/ActionsText.h"

#include "KivoCore/ModuleStringTables.h"

#include <QtCore/QtGlobal>

// Q_INIT_RESOURCE declares a function where it is used, so this must stay outside any namespace.
static void initKivoActionsStringResources()
{
    Q_INIT_RESOURCE(KivoActionsStrings);
}

namespace kivo {

std::string actionsText(std::string_view englishKey)
{
    return moduleLocalized<initKivoActionsStringResources>(actionsTable, englishKey);
}

std::string actionsShelfText(std::string_view englishKey)
{
    // localized() is given no initialiser, so the tables have to be registered before it is
    // called.
    registerModuleStringTablesOnce<initKivoActionsStringResources>();
    return localized("KivoActions", englishKey);
}

namespace {

// The pattern with each "%@" and "%lld" filled in order with the values.
std::string actionsFilledPattern(const std::string& format, std::initializer_list<std::string> values)
{
    std::string result;
    auto next = values.begin();
    for (std::size_t i = 0; i < format.size();) {
        bool object = format.compare(i, 2, "%@") == 0;
        bool integer = format.compare(i, 4, "%lld") == 0;
        // Values are not scanned once inserted, so a "%@" inside a file name stays as it is. "%@:
        // %lld" with { "a", "3" } gives "a: 3"; placeholders left when the values run out are
        // copied as text, and surplus values are dropped.
        if ((object || integer) && next != values.end()) {
            result += *next++;
            i += object ? 2 : 4;
        } else {
            result += format[i++];
        }
    }
    return result;
}

}

std::string actionsFormat(std::string_view englishKey, std::initializer_list<std::string> values)
{
    return actionsFilledPattern(actionsText(englishKey), values);
}

std::string actionsCountedFormat(std::string_view englishKey, std::int64_t count)
{
    return actionsFilledPattern(moduleLocalizedPlural<initKivoActionsStringResources>(actionsTable, englishKey, count),
        { std::to_string(count) });
}

std::string actionsShelfCountedFormat(std::string_view englishKey, std::int64_t count)
{
    return actionsFilledPattern(moduleLocalizedPlural<initKivoActionsStringResources>("KivoActions", englishKey, count),
        { std::to_string(count) });
}

}
