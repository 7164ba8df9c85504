/*
 * Stores the query as a dynamic property on a widget and finds it again by climbing the parents.
 */
#include "PlissaSettings/SettingsSearchQuery.h"

#include <QVariant>
#include <QWidget>

namespace kivo {

namespace {
constexpr const char* propertyName = "plissaSettingsSearchQuery";
}

void SettingsSearchQuery::install(QWidget* root, SettingsSearchQuery* query)
{
    root->setProperty(propertyName, QVariant::fromValue(QPointer<QObject>(query)));
}

SettingsSearchQuery* SettingsSearchQuery::find(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(propertyName);
        // The nearest property ends the climb even if its query is null or has been deleted, which
        // gives nullptr.
        if (value.isValid())
            return qobject_cast<SettingsSearchQuery*>(value.value<QPointer<QObject>>().data());
    }
    return nullptr;
}

}
