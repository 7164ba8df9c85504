#include "KivoEngines/TextRecognition/TesseractSession.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/TextRecognition/OCROptions.h"
#include "Platform/CancelledError.h"

#include <tesseract/baseapi.h>
#include <tesseract/capi.h>
#include <tesseract/ocrclass.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include <dlfcn.h>

namespace kivo {

namespace {

// Tesseract's own chatter ("Estimating resolution...") goes nowhere.
const std::vector<std::string> tesseractQuietNames = { "debug_file" };
const std::vector<std::string> tesseractQuietValues = { "/dev/null" };

// Tesseract spreads one page over an OpenMP thread team. On a machine that is
// busy anyway the team's waiting costs many times what it saves (a two-line
// picture took seconds instead of a fraction of one), and we recognise one
// page at a time: the recognising thread runs without a team. Looked up at
// run time: a Tesseract built without OpenMP brings no such function. Its
// parallel regions name their own team sizes, so the thread count cannot be
// lowered; allowing no active parallel level makes each region run on the
// calling thread alone (a setting of this thread only).
void tesseractWithoutThreadTeam()
{
    using SetLevels = void (*)(int);
    static const auto setLevels = reinterpret_cast<SetLevels>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setLevels)
        setLevels(0);
}

// The recognizer's monitor with the session's word observer beside it: the
// word callback is handed the monitor alone.
struct TesseractObservedMonitor : tesseract::ETEXT_DESC {
    const std::function<void(int)>* observer = nullptr;
};

bool tesseractWordReached(tesseract::ETEXT_DESC* monitor, int, int, int, int)
{
    auto* observed = static_cast<TesseractObservedMonitor*>(monitor);
    if (observed->observer && *observed->observer)
        (*observed->observer)(observed->progress);
    return true;
}

bool tesseractCancelled(void* token, int)
{
    auto* bound = static_cast<std::optional<CancellationToken>*>(token);
    return bound->has_value() && (*bound)->isCancelled();
}

std::string tesseractTrimmed(const char* text)
{
    std::string line = text ? text : "";
    const auto end = line.find_last_not_of(" \t\r\n\f");
    return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

}

TesseractSession::TesseractSession(const std::string& languages, bool usesLanguageCorrection)
    : m_api(std::make_unique<tesseract::TessBaseAPI>())
{
    std::vector<std::string> names = tesseractQuietNames;
    std::vector<std::string> values = tesseractQuietValues;
    if (!usesLanguageCorrection) {
        for (const char* dictionary : { "load_system_dawg", "load_freq_dawg" }) {
            names.push_back(dictionary);
            values.push_back("0");
        }
    }
    if (m_api->Init(nullptr, languages.c_str(), tesseract::OEM_DEFAULT, nullptr, 0, &names, &values, false) != 0)
        throw TextRecognizerError(engineString("The text recognizer could not start."));
}

TesseractSession::~TesseractSession()
{
    m_api->End();
}

std::vector<std::string> TesseractSession::installedLanguages()
{
    // Where the language data lies is learnt once, from a started recognizer
    // (starting one costs a quarter of a second with English, more than a
    // second with "osd"); the folder itself is listed afresh at every call,
    // as the recognizer lists it.
    static const std::optional<std::filesystem::path> folder = []() -> std::optional<std::filesystem::path> {
        tesseract::TessBaseAPI api;
        for (const char* probe : { "eng", "osd" }) {
            if (api.Init(nullptr, probe, tesseract::OEM_DEFAULT, nullptr, 0, &tesseractQuietNames, &tesseractQuietValues, false) == 0) {
                std::filesystem::path path = api.GetDatapath();
                api.End();
                return path;
            }
        }
        return std::nullopt;
    }();
    if (!folder)
        throw TextRecognizerError(engineString("The text recognizer could not start."));
    std::vector<std::string> languages;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(*folder, error)) {
        const auto& path = entry.path();
        if (path.extension() == ".traineddata" && path.stem() != "osd")
            languages.push_back(path.stem().string());
    }
    std::sort(languages.begin(), languages.end());
    return languages;
}

std::vector<RecognizedLine> TesseractSession::recognize(const QImage& upright, int dotsPerInch)
{
    CurrentTask::checkCancellation();
    const QImage rgb = upright.convertToFormat(QImage::Format_RGB888);
    m_api->SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
    m_api->SetSourceResolution(dotsPerInch);
    std::optional<CancellationToken> token = CurrentTask::token();
    TesseractObservedMonitor monitor;
    monitor.cancel = tesseractCancelled;
    monitor.cancel_this = &token;
    monitor.observer = &m_wordObserver;
    monitor.progress_callback2 = tesseractWordReached;
    tesseractWithoutThreadTeam();
    const int failed = m_api->Recognize(&monitor);
    CurrentTask::checkCancellation();
    std::vector<RecognizedLine> lines;
    if (failed != 0) {
        m_api->Clear();
        throw TextRecognizerError(engineString("The text recognizer could not read the picture."));
    }
    // The lines are read through Tesseract's C functions, not the iterator's
    // virtual ones: an optimiser that devirtualises those calls takes the
    // iterator's vtable, data no lazy stub can stand for, and Tesseract (with
    // all it loads) would then be loaded at the program's start.
    const std::unique_ptr<TessResultIterator, void (*)(TessResultIterator*)> iterator(
        TessBaseAPIGetIterator(m_api.get()), TessResultIteratorDelete);
    if (iterator) {
        const double width = rgb.width();
        const double height = rgb.height();
        do {
            std::unique_ptr<char[]> text(TessResultIteratorGetUTF8Text(iterator.get(), tesseract::RIL_TEXTLINE));
            std::string line = tesseractTrimmed(text.get());
            int left = 0, top = 0, right = 0, bottom = 0;
            if (line.empty()
                || !TessPageIteratorBoundingBox(TessResultIteratorGetPageIteratorConst(iterator.get()), tesseract::RIL_TEXTLINE,
                    &left, &top, &right, &bottom))
                continue;
            lines.push_back({ std::move(line), NormalizedBox::fromPixels(left, top, right, bottom, width, height) });
        } while (TessResultIteratorNext(iterator.get(), tesseract::RIL_TEXTLINE));
    }
    m_api->Clear();
    return lines;
}

}
