#pragma once

#include "Platform/Localization.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace kivo {

// Lookups in a module's own string tables. The tables are a Qt resource in the
// module's static library, which the linker drops unless the module registers
// it with Q_INIT_RESOURCE from a function outside any namespace: that function
// is `registerTables`, run once, before the module's first lookup.
template<void (*registerTables)()>
void registerModuleStringTablesOnce()
{
    static std::once_flag registered;
    std::call_once(registered, registerTables);
}

template<void (*registerTables)()>
std::string moduleLocalized(std::string_view table, std::string_view englishKey)
{
    registerModuleStringTablesOnce<registerTables>();
    return localized(table, englishKey);
}

template<void (*registerTables)()>
std::string moduleLocalizedPlural(std::string_view table, std::string_view englishKey, std::int64_t count)
{
    registerModuleStringTablesOnce<registerTables>();
    return localizedPlural(table, englishKey, count);
}

}
