/*
 * Maps keys, closing and dragging of the frameless sheet window to its callbacks and position. Key
 * events go through handleKey(), and those it does not take fall to QWidget.
 */
#include "KivoInteraction/ToolSheet/ToolPanel.h"

#include "KivoInteraction/Wheel/ModifierEdgeDetector.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>

namespace kivo {

ToolPanel::ToolPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

static std::uint32_t toolPanelFlags(Qt::KeyboardModifiers modifiers)
{
    std::uint32_t flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= ModifierFlag::shift;
    // Qt's Meta is the Super key here and counts as control, while Ctrl counts as command, which
    // is what the Ctrl+W test compares with.
    if (modifiers & Qt::MetaModifier)
        flags |= ModifierFlag::control;
    if (modifiers & Qt::AltModifier)
        flags |= ModifierFlag::option;
    if (modifiers & Qt::ControlModifier)
        flags |= ModifierFlag::command;
    return flags; // keypad and the like do not count
}

bool ToolPanel::handleKey(int key, Qt::KeyboardModifiers modifiers)
{
    const std::uint32_t flags = toolPanelFlags(modifiers);
    std::function<void()>* action = nullptr;
    if (key == Qt::Key_Escape)
        action = &onCancel;
    else if (key == Qt::Key_W && flags == ModifierFlag::command)
        action = &onCancel;
    else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && flags == 0)
        action = &onApply;
    if (!action)
        return false;
    // A mapped key counts as taken even when no callback is set.
    if (*action)
        (*action)();
    return true;
}

void ToolPanel::keyPressEvent(QKeyEvent* event)
{
    if (!handleKey(event->key(), event->modifiers()))
        QWidget::keyPressEvent(event);
}

void ToolPanel::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (onClosed)
        onClosed();
}

void ToolPanel::mousePressEvent(QMouseEvent* event)
{
    // Pressing at (500, 300) with the window at (450, 280) stores (50, 20); dragging to (510, 300)
    // then moves the window to (460, 280).
    m_dragOffset = event->globalPosition().toPoint() - pos();
}

void ToolPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - m_dragOffset);
}

}
