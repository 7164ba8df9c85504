#pragma once

class QWidget;

namespace kivo {

// Accessibility helpers shared by the kits' views.
namespace PlissaAccessibility {

// Keeps a decorative view, and everything in it, out of the accessibility
// tree: assistive tools see an invisible element with no role and no
// children, and the view takes no focus.
void hide(QWidget* widget);
bool isHidden(const QWidget* widget);

}

}
