#pragma once

#include "KivoVesk/VideoEdit/VideoBlurRegion.h"
#include "KivoDesign/KivoButton.h"
#include "PlissaCore/PlissaSurface.h"

#include <QtWidgets/QWidget>

class QBoxLayout;
class QLabel;

namespace kivo {

class KivoSegmentedBase;
class RecordingOverlayEditor;

// The Delete button of the blur bar: the secondary style with the trash
// symbol before its title.
class RecordingOverlayDeleteButton : public KivoButton {
    Q_OBJECT
public:
    explicit RecordingOverlayDeleteButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A floating bar of the overlay: its two groups side by side when they fit
// the width it is given, else stacked and centred.
class RecordingOverlayBar : public PlissaSurfaceView {
    Q_OBJECT
public:
    RecordingOverlayBar(PlissaSurface role, int rowSpacing, int stackSpacing, QWidget* parent);

    // Lays the bar out at most `maxWidth` wide (or exactly, when `fixedWidth`)
    // with its centre at `centre`.
    void place(int maxWidth, bool fixedWidth, QPointF centre);

protected:
    void addGroups(QWidget* first, QWidget* second);
    // Recolours the bar's texts when the appearance changes.
    bool event(QEvent* event) override;

private:
    QBoxLayout* m_layout = nullptr;
    QWidget* m_first = nullptr;
    QWidget* m_second = nullptr;
    int m_rowSpacing;
    int m_stackSpacing;
};

// Crop mode's bar: the aspect choice, Cancel (Escape) and Done (Return).
class RecordingOverlayCropBar : public RecordingOverlayBar {
    Q_OBJECT
public:
    RecordingOverlayCropBar(RecordingOverlayEditor& editor, QWidget* parent);
    KivoSegmentedBase* aspectControl() const { return m_aspect; }
    KivoButton* cancelButton() const { return m_cancel; }
    KivoButton* doneButton() const { return m_done; }
    void refresh();

private:
    KivoSegmentedBase* m_aspect;
    KivoButton* m_cancel;
    KivoButton* m_done;
};

// Blur mode's bar for the selected region: "Blur N · Gaussian · start–end"
// and Delete.
class RecordingOverlayBlurBar : public RecordingOverlayBar {
    Q_OBJECT
public:
    RecordingOverlayBlurBar(RecordingOverlayEditor& editor, QWidget* parent);
    // Fills the bar with the region's summary and shows it.
    void showRegion(const VideoBlurRegion& region);
    QLabel* summaryTitle() const { return m_title; }
    QLabel* summaryRange() const { return m_range; }
    KivoButton* deleteButton() const { return m_delete; }

private:
    QWidget* m_summary;
    QLabel* m_title;
    QLabel* m_range;
    KivoButton* m_delete;
    QUuid m_region;
};

}
