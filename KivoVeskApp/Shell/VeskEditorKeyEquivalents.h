#pragma once

#include <QtCore/QObject>

namespace kivo {

class VeskEditorCoordinator;

// The application's key equivalents for editor windows, which a Linux desktop
// has no global menu bar to carry: Ctrl+S saves to the quick-save folder,
// Ctrl+Shift+S saves as, Ctrl+W closes (each with Alt held passed on, as the
// buttons take it). They act on the active window only when it is an editor.
class VeskEditorKeyEquivalents : public QObject {
    Q_OBJECT
public:
    explicit VeskEditorKeyEquivalents(VeskEditorCoordinator& coordinator, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    VeskEditorCoordinator& m_coordinator;
};

}
