#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <vector>

namespace kivo {

class VeskEditorWindow;

// Ctrl+C in an editor's window family (the window, its bars, a popover or
// dialog parented to it) copies that editor's document: one application
// event filter sees the key before any widget does and hands it to the
// editor window's own copy handling.
class VeskEditorCopyRouting : public QObject {
    Q_OBJECT
public:
    static VeskEditorCopyRouting& shared();

    // Installs the filter on first use; registering twice changes nothing.
    void registerWindow(VeskEditorWindow& window);
    // The registered editor window the widget belongs to, walking up through
    // parent windows; none for a window outside every editor's family.
    VeskEditorWindow* editorFor(QObject* receiver) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QPointer<VeskEditorWindow>> m_editors;
    bool m_installed = false;
};

}
