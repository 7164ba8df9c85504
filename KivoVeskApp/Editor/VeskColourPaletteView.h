#pragma once

#include <QtWidgets/QFrame>

#include <memory>

class QColorDialog;

namespace kivo {

class Clock;
class VeskBarButton;
class VeskColourEdit;
class VeskEditorModel;

// The colour swatch's popup: eight named colours and a custom colour that
// opens Qt's own colour dialog, whose stream of changes goes through one
// debounced colour edit (one undo step per burst).
class VeskColourPaletteView : public QFrame {
    Q_OBJECT
public:
    VeskColourPaletteView(VeskEditorModel& model, Clock& clock, QWidget* parent = nullptr);
    ~VeskColourPaletteView() override;

    VeskColourEdit& colourEdit() const { return *m_edit; }
    void chooseNamed(std::size_t index);
    void openCustom();
    void closeCustom();
    QColorDialog* customDialog() const { return m_custom; }
    VeskBarButton* customButton() const { return m_customButton; }

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    VeskEditorModel* m_model;
    std::unique_ptr<VeskColourEdit> m_edit;
    std::vector<VeskBarButton*> m_swatches;
    VeskBarButton* m_customButton = nullptr;
    QColorDialog* m_custom = nullptr;
};

}
