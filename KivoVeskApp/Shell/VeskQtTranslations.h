#pragma once

namespace kivo {

// Qt's own texts in the app's windows (the file and colour dialogs, the
// standard buttons of alerts, a text field's menu) in the interface language:
// Qt's translations for it where the system has them (qt6-translations-l10n),
// and the app's own table ("QtDialogs") where Qt ships none, as for
// Vietnamese. Called at start after the interface language is applied;
// called again, it follows the language then current.
void installQtTranslations();

}
