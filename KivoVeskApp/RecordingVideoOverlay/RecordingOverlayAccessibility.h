#pragma once

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <map>
#include <optional>
#include <vector>

class QWidget;

namespace kivo {

class RecordingOverlayEditor;
class RecordingOverlayRegionElement;
enum class RegionAdjustment;

// The overlay as assistive tools see it: one element labelled "Crop region"
// or "Blur regions" whose first children, in blur mode, are one button per
// blur region in list order (then the bars' widgets), with custom actions
// that add a region and move or resize the crop draft or the selected region
// without a pointer. The overlay refreshes it on every change of the model.
// Main thread only.
class RecordingOverlayAccessibility {
public:
    RecordingOverlayAccessibility(QWidget& overlay, RecordingOverlayEditor& editor);
    ~RecordingOverlayAccessibility();
    RecordingOverlayAccessibility(const RecordingOverlayAccessibility&) = delete;
    RecordingOverlayAccessibility& operator=(const RecordingOverlayAccessibility&) = delete;

    void refresh();

    RecordingOverlayEditor& editor() const { return *m_editor; }
    QWidget* overlay() const { return m_overlay.data(); }
    const std::vector<RecordingOverlayRegionElement*>& regionElements() const { return m_elements; }

    // The canvas element's label and its actions, in order.
    QString canvasLabel() const;
    QStringList canvasActionNames() const;
    void doCanvasAction(const QString& name);

    // The six adjustment actions' names, in the order of the adjustments.
    static QStringList adjustmentActionNames();
    static std::optional<RegionAdjustment> adjustment(const QString& actionName);

    static RecordingOverlayAccessibility* forOverlay(const QObject* overlay);

private:
    QPointer<QWidget> m_overlay;
    const QObject* m_overlayKey;
    RecordingOverlayEditor* m_editor;
    std::vector<RecordingOverlayRegionElement*> m_elements;
    std::map<QUuid, RecordingOverlayRegionElement*> m_byID;
};

}
