#pragma once

#include "KivoCore/Jobs/OperationDescriptor.h"
#include "KivoInteraction/Wheel/WheelCenterInfo.h"

#include <QtCore/QObject>

#include <optional>
#include <string>
#include <vector>

namespace kivo {

class KivoPreferences;

// What the wheel view draws: the page's entries, the hovered segment, the
// centre information, where the shortcut mapping is read, the page label and
// a hovered preset's summary. Every setter compares first and announces only
// a real change, so pointer moves within one segment redraw nothing.
class WheelPresentation : public QObject {
    Q_OBJECT
public:
    explicit WheelPresentation(KivoPreferences* preferences, QObject* parent = nullptr);

    const std::vector<OperationDescriptor>& operations() const { return m_operations; }
    std::optional<int> hoveredIndex() const { return m_hoveredIndex; }
    const WheelCenterInfo& centerInfo() const { return m_centerInfo; }
    KivoPreferences* preferences() const { return m_preferences; }
    const std::optional<std::string>& pageLabel() const { return m_pageLabel; }
    const std::optional<std::string>& recipeSummary() const { return m_recipeSummary; }
    // The kind of the first entry, none when the page is empty.
    std::optional<OperationKind> kind() const;

    void setOperations(std::vector<OperationDescriptor> operations);
    void setHoveredIndex(std::optional<int> index);
    void setCenterInfo(WheelCenterInfo info);
    void setPreferences(KivoPreferences* preferences);
    void setPageLabel(std::optional<std::string> label);
    void setRecipeSummary(std::optional<std::string> summary);

signals:
    void changed();

private:
    std::vector<OperationDescriptor> m_operations;
    std::optional<int> m_hoveredIndex;
    WheelCenterInfo m_centerInfo;
    KivoPreferences* m_preferences;
    std::optional<std::string> m_pageLabel;
    std::optional<std::string> m_recipeSummary;
};

}
