#pragma once

#include "KivoEngines/TextRecognition/NormalizedBox.h"

#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace kivo {

// One recognized line: its text and where it lies in the upright picture.
struct RecognizedLine {
    std::string text;
    NormalizedBox box;
};

// Tesseract, started once for a run's languages and used for each of its
// pictures in turn. One thread at a time.
class TesseractSession {
public:
    // `languages` is one identifier or several joined with "+"; without
    // correction the dictionaries are not loaded. Throws TextRecognizerError.
    TesseractSession(const std::string& languages, bool usesLanguageCorrection);
    ~TesseractSession();
    TesseractSession(const TesseractSession&) = delete;
    TesseractSession& operator=(const TesseractSession&) = delete;

    // The text lines of an upright picture in the recognizer's order, lines
    // of nothing but white space left out. The current task's cancellation
    // stops a recognition under way: CancelledError.
    std::vector<RecognizedLine> recognize(const QImage& upright, int dotsPerInch);

    // Called on the recognizing thread as each word of a picture is reached
    // (with the recognizer's percentage of the picture done), before the
    // recognizer looks at the cancellation: an observer of how far a page got.
    void setWordObserver(std::function<void(int percent)> observer) { m_wordObserver = std::move(observer); }

    // The installed languages in the recognizer's order, without "osd".
    // Throws TextRecognizerError when there are none at all.
    static std::vector<std::string> installedLanguages();

private:
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
    std::function<void(int)> m_wordObserver;
};

}
