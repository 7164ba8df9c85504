#pragma once

#include "KivoVeskApp/Editor/VeskToolbarArrangement.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <map>

namespace kivo {

class Clock;
class VeskBarButton;
class VeskBarMenu;
class VeskBarSeparator;
class VeskCropBar;
class VeskEditorModel;
class VeskStyleBar;

// The emoji picker's shown state, one per editor window.
struct VeskToolbarPresentation {
    bool emojiPresented = false;
};

// The bar across the top of an editor: the tools in up to four groups, the
// ones that do not fit in "More tools", the style bar midway and Save as at
// the trailing end; under it, while a crop is open, the crop bar. It arranges
// itself on every layout pass from its width, the active tool and the style
// bar's two widths.
class VeskToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 48;
    static constexpr int cropHeight = 93; // 48 + 1 + 44

    VeskToolbar(VeskEditorModel& model, Clock& clock, std::function<void()> saveAs, double leadingInset,
        QWidget* parent = nullptr);

    void choose(VeskToolKind kind);
    void pickEmoji(const QString& emoji);
    const VeskToolbarArrangement& arrangement() const { return m_arrangement; }
    VeskToolbarPresentation& presentation() { return m_presentation; }
    VeskBarButton* toolButton(VeskToolKind kind) const { return m_tools.at(kind); }
    VeskBarMenu* moreTools() const { return m_more; }
    VeskStyleBar* styleBar() const { return m_styleBar; }
    VeskCropBar* cropBar() const { return m_cropBar; }
    VeskBarButton* saveAsButton() const { return m_saveAs; }
    double saveAsWidth() const;
    void setImportImage(std::function<void()> import) { m_importImage = std::move(import); }
    void setPresentEmojiPicker(std::function<void(QWidget* anchor)> present) { m_presentEmoji = std::move(present); }
    // Lays the row out for the current width at once.
    void arrange();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    VeskEditorModel* m_model;
    std::function<void()> m_saveAsAction;
    std::function<void()> m_importImage;
    std::function<void(QWidget*)> m_presentEmoji;
    double m_leadingInset;
    VeskToolbarPresentation m_presentation;
    VeskToolbarArrangement m_arrangement;
    std::map<VeskToolKind, VeskBarButton*> m_tools;
    std::vector<VeskBarSeparator*> m_separators;
    VeskBarMenu* m_more = nullptr;
    VeskStyleBar* m_styleBar = nullptr;
    VeskBarButton* m_saveAs = nullptr;
    VeskCropBar* m_cropBar = nullptr;
};

}
