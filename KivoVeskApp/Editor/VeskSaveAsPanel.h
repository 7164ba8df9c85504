#pragma once

#include "KivoVesk/VeskFormat.h"

#include <QtWidgets/QFileDialog>

#include <filesystem>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;

namespace kivo {

class KivoSlider;
class VeskSaveOptions;

// The format, scale and quality controls under the Save As file browser.
class VeskSaveAccessory : public QWidget {
    Q_OBJECT
public:
    VeskSaveAccessory(VeskSaveOptions& options, QWidget* parent = nullptr);

    QComboBox* formatPicker() const { return m_format; }
    QComboBox* scalePicker() const { return m_scale; }
    QWidget* qualityRow() const { return m_qualityRow; }
    QLabel* qualityLabel() const { return m_qualityLabel; }

private:
    void refresh();

    VeskSaveOptions* m_options;
    QComboBox* m_format = nullptr;
    QComboBox* m_scale = nullptr;
    QWidget* m_qualityRow = nullptr;
    KivoSlider* m_slider = nullptr;
    QLabel* m_qualityLabel = nullptr;
};

// Qt's own save dialog (so the accessory can sit below its browser), window-
// modal on the editor, opening in `folder`. A format change limits the dialog
// to that format and swaps the extension of the typed name; confirming gives
// the name the chosen format's extension (VeskSaveOptions::nameForSaving)
// before the dialog checks it, so the replace question is asked of the file
// really written.
class VeskSaveAsPanel : public QFileDialog {
    Q_OBJECT
public:
    VeskSaveAsPanel(QWidget* window, VeskSaveOptions& options, const QString& initialName,
        const std::filesystem::path& folder);

    VeskSaveAccessory* accessory() const { return m_accessory; }
    void applySaveFormat(VeskFormat format);
    QString nameField() const;
    // The chosen file when the dialog was accepted.
    std::optional<std::filesystem::path> destination() const;

    void accept() override;

private:
    VeskSaveAccessory* m_accessory;
    VeskSaveOptions* m_options;
};

}
