#pragma once

#include "KivoVeskApp/Editor/VeskStylePresentation.h"

#include <QtWidgets/QWidget>

#include <array>

class QFrame;
class QLabel;

namespace kivo {

class Clock;
class KivoSlider;
class VeskBarButton;
class VeskBarMenu;
class VeskColourPaletteView;
class VeskEditorModel;
class VeskNumericField;
class VeskStylePresets;

// The style controls at the trailing end of the toolbar: colour swatch,
// mosaic size, text outline and the first dimension's presets (full form) or
// menu (compact form), plus "More style options" with a number field per
// dimension. It keeps no style of its own: it reads the model's inspector on
// every change and writes only through applyStyleChange.
class VeskStyleBar : public QWidget {
    Q_OBJECT
public:
    VeskStyleBar(VeskEditorModel& model, Clock& clock, QWidget* parent = nullptr);
    ~VeskStyleBar() override;

    void setCompact(bool compact);
    bool compact() const { return m_compact; }
    void refresh();

    VeskBarButton* colourSwatch() const { return m_swatch; }
    VeskBarButton* textOutlineButton() const { return m_outline; }
    VeskStylePresets* presets() const { return m_presetGroup; }
    // The presets under the Stroke width and Size rows of "More style options".
    VeskStylePresets* morePresets(VeskStyleDimension dimension);
    VeskBarMenu* compactMenu() const { return m_compactMenu; }
    VeskBarButton* moreButton() const { return m_moreButton; }
    KivoSlider* mosaicSlider() const { return m_slider; }
    // The colour palette and the "More style options" popover are made when
    // first asked for (shown, or here): a new editor's first frame never
    // shows them.
    VeskColourPaletteView* palette();
    QFrame* morePopover();
    void showPalette();
    void showMoreOptions();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMosaic();
    void buildMore();
    void refreshMore();
    void toggleOutline();
    void applyDimension(VeskStyleDimension dimension, double value);

    VeskEditorModel* m_model;
    Clock* m_clock;
    bool m_compact = false;
    bool m_dragging = false;
    VeskStylePresentation m_presentation;
    VeskBarButton* m_swatch = nullptr;
    QWidget* m_mosaic = nullptr;
    KivoSlider* m_slider = nullptr;
    QLabel* m_mosaicValue = nullptr;
    VeskBarButton* m_outline = nullptr;
    VeskStylePresets* m_presetGroup = nullptr;
    VeskBarButton* m_moreButton = nullptr;
    VeskBarMenu* m_compactMenu = nullptr;
    VeskColourPaletteView* m_palette = nullptr;
    QFrame* m_more = nullptr;
    std::array<VeskNumericField*, 2> m_moreFields {};
    std::array<QWidget*, 2> m_moreRows {};
    std::array<VeskStylePresets*, 2> m_morePresets {};
};

}
