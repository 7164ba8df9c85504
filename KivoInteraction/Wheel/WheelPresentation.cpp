/*
 * Holds the values a wheel is drawn from and sends each setter through one compare-and-assign
 * helper. The signal goes out only after the new value is stored, so a listener that reads back
 * sees it.
 */
#include "KivoInteraction/Wheel/WheelPresentation.h"

namespace kivo {

WheelPresentation::WheelPresentation(KivoPreferences* preferences, QObject* parent)
    : QObject(parent), m_preferences(preferences)
{
}

std::optional<OperationKind> WheelPresentation::kind() const
{
    if (m_operations.empty())
        return std::nullopt;
    return m_operations.front().kind;
}

template <class Value>
static bool wheelPresentationAssign(Value& stored, Value&& value)
{
    // Equal values return before the move, so setting hovered index 3 twice signals once. Both
    // parameters deduce the same type, so callers have to pass an rvalue of exactly the stored
    // type.
    if (stored == value)
        return false;
    stored = std::forward<Value>(value);
    return true;
}

void WheelPresentation::setOperations(std::vector<OperationDescriptor> operations)
{
    if (wheelPresentationAssign(m_operations, std::move(operations)))
        emit changed();
}

void WheelPresentation::setHoveredIndex(std::optional<int> index)
{
    if (wheelPresentationAssign(m_hoveredIndex, std::move(index)))
        emit changed();
}

void WheelPresentation::setCenterInfo(WheelCenterInfo info)
{
    if (wheelPresentationAssign(m_centerInfo, std::move(info)))
        emit changed();
}

void WheelPresentation::setPreferences(KivoPreferences* preferences)
{
    if (wheelPresentationAssign(m_preferences, std::move(preferences)))
        emit changed();
}

void WheelPresentation::setPageLabel(std::optional<std::string> label)
{
    if (wheelPresentationAssign(m_pageLabel, std::move(label)))
        emit changed();
}

void WheelPresentation::setRecipeSummary(std::optional<std::string> summary)
{
    if (wheelPresentationAssign(m_recipeSummary, std::move(summary)))
        emit changed();
}

}
