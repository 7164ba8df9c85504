#pragma once

#include "KivoVeskApp/Shell/VeskStatusDropWindow.h"

namespace kivo {

class VeskEditorCoordinator;

// What a drop on the drop window opens, for the app: each image file in its own
// editor (as files opened from outside), an image carried as data in a new
// editor at one point per pixel, failures in the standard error alert. No
// video window exists yet, so videos are refused.
VeskStatusDropWindow::Actions statusDropEditorActions(VeskEditorCoordinator& coordinator);

}
