#pragma once

#include "KivoVeskApp/Editor/VeskStylePresentation.h"

#include <QtWidgets/QWidget>

#include <array>

namespace kivo {

class VeskBarButton;
class VeskEditorModel;

// The four preset buttons of one size dimension on a rounded group: the
// style bar shows one for its first dimension, "More style options" one
// under each of its rows when the selection has two. A click applies the
// preset as one undo step; the preset equal to the inspector's single value
// shows selected.
class VeskStylePresets : public QWidget {
    Q_OBJECT
public:
    VeskStylePresets(VeskEditorModel& model, VeskStyleDimension dimension, QWidget* parent = nullptr);

    void setDimension(VeskStyleDimension dimension);
    VeskStyleDimension dimension() const { return m_dimension; }
    // Re-reads the inspector: selection, help texts and accessibility names.
    void refresh();

    const std::array<VeskBarButton*, 4>& buttons() const { return m_buttons; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VeskEditorModel* m_model;
    VeskStyleDimension m_dimension;
    std::array<VeskBarButton*, 4> m_buttons {};
};

}
