#pragma once

#include <QtCore/QUrl>

#include <memory>

class QFileDialog;

namespace kivo {

// The folder panel that asks the user to allow renaming in a folder: it
// starts in that folder, chooses folders only, and says why it asks.
std::unique_ptr<QFileDialog> makeRenameFolderPanel(const QUrl& parent);

}
