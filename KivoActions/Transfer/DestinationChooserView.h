#pragma once

#include <QtWidgets/QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kivo {

class DestinationChooserModel;
struct DestinationRecord;

// The chooser's content, 460 x 390: a headline, the saved destinations in
// "Favorites" and "Recent" sections, the latest failure, "Choose Folder…"
// (and "Save Preset…"), then "Cancel" (Escape) and "Copy Here"/"Move Here"
// (Return). It shows the model and calls one of its operations per control.
class DestinationChooserView : public QWidget {
    Q_OBJECT
public:
    explicit DestinationChooserView(DestinationChooserModel& model, QWidget* parent = nullptr);

    static constexpr int contentWidth = 460;
    static constexpr int contentHeight = 390;

private:
    void refresh();
    void addSection(const char* titleKey, bool favourites);
    QWidget* makeRow(const DestinationRecord& record);

    DestinationChooserModel& m_model;
    QVBoxLayout* m_list = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_savePreset = nullptr;
    QPushButton* m_confirm = nullptr;
};

}
