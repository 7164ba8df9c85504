#pragma once

#include <string>
#include <string_view>

namespace kivo {

// A name the user gave (a file's, a folder's, an application's, a text the
// user typed) as it is set into one of the app's sentences. Every sentence
// that names something takes it through here, so that:
// - the name is isolated from the sentence's direction (a first-strong
//   isolate, U+2068 ... U+2069): a Hebrew or Arabic name neither turns the
//   sentence right to left nor carries its full stop to the other end;
// - the name's own embeddings, overrides and isolates end with it: an
//   unterminated U+202E reverses the rest of the name, not the sentence after
//   it, and a stray U+2069 cannot end the isolate early;
// - a line break or another control character in the name is shown as a
//   visible mark (U+21B5 for a line break, U+21E5 for a tab, the Control Pictures for the
//   rest), so the user recognises the name instead of finding it cut in two
//   or run together.
// A name taken through here already comes back unchanged.
std::string nameInSentence(std::string_view name);

}
