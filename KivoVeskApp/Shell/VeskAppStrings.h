#pragma once

#include <string_view>
#include <vector>

namespace kivo {

// The application's own text tables ("KivoVeskApp", "RecordingReview",
// "RecordingToolbar", "VeskCamera", "RecordingMicrophone"), compiled in from
// KivoVeskApp/strings/<Table>/<language>.json. English is the key itself, so
// only translations have files. The program registers them at start, before
// any window makes its texts; a test that renders another language does too.
void loadVeskAppStrings();

// The names of the tables above, for the checks that every text has them.
const std::vector<std::string_view>& veskAppStringTables();

// The table of Qt's own texts (keyed by Qt's English source text), for the
// languages Qt ships no translation of: its keys come from Qt, not from the
// app's sources, so it is not among the tables above.
inline constexpr std::string_view veskQtDialogsTable = "QtDialogs";

}
