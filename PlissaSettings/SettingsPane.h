#pragma once

#include "PlissaCore/PlissaSymbol.h"
#include "PlissaCore/TileTint.h"
#include "PlissaSettings/SettingsGroup.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace kivo {

// One page of a settings window: how the sidebar lists it and how its page
// is built. `content` runs on the main thread each time the detail area is
// rebuilt and returns a new, parentless widget that the caller then owns.
struct SettingsPane {
    using ContentBuilder = std::function<QWidget*()>;

    std::string id;
    std::string title;
    PlissaSymbol symbol;
    TileTint tint = TileTint::cobalt;
    SettingsGroup group;
    std::vector<std::string> searchTerms;
    // Shared between copies of the pane.
    std::shared_ptr<const ContentBuilder> content;

    SettingsPane() = default;
    SettingsPane(std::string id, std::string title, PlissaSymbol symbol, TileTint tint, SettingsGroup group,
        std::vector<std::string> searchTerms, ContentBuilder content)
        : id(std::move(id))
        , title(std::move(title))
        , symbol(std::move(symbol))
        , tint(tint)
        , group(std::move(group))
        , searchTerms(std::move(searchTerms))
        , content(std::make_shared<const ContentBuilder>(std::move(content)))
    {
    }

    QWidget* makeContent() const { return content && *content ? (*content)() : nullptr; }
};

}
