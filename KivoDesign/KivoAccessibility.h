#pragma once

class QWidget;

namespace kivo {

// Accessibility helpers of the design layer's views.
namespace KivoAccessibility {

// Keeps a decorative view out of the accessibility tree: assistive tools
// see an invisible element with no role, and the view takes no focus.
void hide(QWidget* widget);
bool isHidden(const QWidget* widget);

}

}
