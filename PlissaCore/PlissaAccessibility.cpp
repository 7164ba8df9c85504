/*
 * Hides decorative widgets from assistive tools by way of a dynamic property. hide() sets the
 * property, and a factory registered with QAccessible reads it through isHidden() to give such
 * widgets an empty, invisible interface.
 */
#include "PlissaCore/PlissaAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace kivo::PlissaAccessibility {

namespace {

constexpr const char* hiddenAccessibilityProperty = "kivoAccessibilityHidden";

class HiddenAccessible : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::NoRole)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = true;
        return state;
    }

    QString text(QAccessible::Text) const override { return {}; }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {}; }
};

// Returning null for an object that isn't marked leaves it to Qt's other factories, so ordinary
// widgets keep their usual interface.
QAccessibleInterface* hiddenAccessibleFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && isHidden(widget))
        return new HiddenAccessible(widget);
    return nullptr;
}

}

void hide(QWidget* widget)
{
    // The static's initialiser runs once, so the factory is registered on the first call however
    // many widgets are hidden.
    static const bool installed = [] {
        QAccessible::installFactory(hiddenAccessibleFactory);
        return true;
    }();
    (void)installed;
    widget->setProperty(hiddenAccessibilityProperty, true);
    widget->setFocusPolicy(Qt::NoFocus);
}

bool isHidden(const QWidget* widget)
{
    return widget->property(hiddenAccessibilityProperty).toBool();
}

}
