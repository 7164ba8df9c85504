#pragma once

class QMessageBox;

namespace kivo {

// Lays out an alert's sentences in the app's language's direction. The
// alert's text is laid out as a document, and a document takes its paragraph
// direction from the first letter it holds, inside an isolated name too: a
// sentence that starts with a Hebrew file name was laid out right to left,
// its words and colon run to the left. Called once the alert's texts are
// set (the informative text's label is made when that text is first set).
void holdSentenceDirection(QMessageBox& alert);

}
