#pragma once

namespace kivo {

// Whether the app's sentences read right to left: only when the language the
// texts are looked up in is written right to left and the app has texts in
// it (a Hebrew desktop with no Hebrew texts shows English sentences, which
// read left to right). A sentence's paragraph takes this direction whatever
// the names set into it hold; the first letter of a Hebrew or Arabic file
// name at a sentence's start must not decide it.
bool sentencesReadRightToLeft();

}
