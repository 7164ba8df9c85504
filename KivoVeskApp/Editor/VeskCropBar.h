#pragma once

#include "KivoVeskApp/EditorModel/VeskCropSession.h"

#include <QtWidgets/QWidget>

#include <optional>

namespace kivo {

class VeskBarButton;
class VeskBarMenu;
class VeskEditorModel;
class VeskNumericField;

// The row under the toolbar while a crop is open: aspect, size in pixels,
// Reset, Cancel and Apply. It keeps no crop of its own; it reads the model's
// crop session and changes it only through the model's crop operations.
class VeskCropBar : public QWidget {
    Q_OBJECT
public:
    explicit VeskCropBar(VeskEditorModel& model, QWidget* parent = nullptr);

    static QString aspectLabel(CropAspect aspect);
    static double aspectMenuWidth();

    void chooseAspect(CropAspect aspect);
    std::optional<double> commitWidth(double pixels);
    std::optional<double> commitHeight(double pixels);
    void reset();
    void cancel();
    void apply();
    void refresh();

    VeskNumericField* widthField() const { return m_width; }
    VeskNumericField* heightField() const { return m_height; }
    VeskBarMenu* aspectMenu() const { return m_aspect; }

private:
    VeskEditorModel* m_model;
    VeskBarMenu* m_aspect = nullptr;
    VeskNumericField* m_width = nullptr;
    VeskNumericField* m_height = nullptr;
};

}
