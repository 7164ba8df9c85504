#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/CaptureFailureText.h"
#include "KivoVesk/Recording/RecordingError.h"
#include "KivoVesk/Recording/RecordingOutputRefusal.h"
#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VeskExportError.h"
#include "KivoVesk/VeskExporter.h"
#include "KivoVesk/VeskStrings.h"
#include "KivoVesk/VideoEdit/MediaFileError.h"
#include "KivoVesk/VideoEdit/VideoEditError.h"
#include "KivoVesk/VideoEdit/VideoSourceInfo.h"

#include "Platform/Localization.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace kivo {
namespace {

// The argument text of each call (or assignment up to its ';') that starts at
// the regex's matches, comments left out.
std::vector<std::string> failureArguments(const std::string& source, const std::regex& start)
{
    const std::string text = std::regex_replace(source, std::regex("//[^\n]*"), "");
    std::vector<std::string> arguments;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), start); it != std::sregex_iterator(); ++it) {
        std::size_t at = it->position() + it->length();
        const std::size_t from = at;
        int depth = text[at - 1] == '(' ? 1 : 0;
        for (; at < text.size(); ++at) {
            const char c = text[at];
            if (c == '"') {
                for (++at; text[at] != '"'; ++at)
                    at += text[at] == '\\' ? 1 : 0;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                break;
            } else if (c == ';' && depth <= 0) {
                break;
            }
        }
        arguments.push_back(text.substr(from, at - from));
    }
    return arguments;
}

std::string sourceText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every message a capture can fail with, as the capture's sources write it: the
// text given to its errors, to the helpers that make them and to the failure a
// stream keeps. A text that ends in ": " is followed by another's (the key's
// "%@"); the screen share's failed request names the method asked.
std::set<std::string> captureFailureKeys()
{
    const std::filesystem::path root = KIVO_SOURCE_DIR;
    std::vector<std::filesystem::path> files { root / "Platform/PortalRequest.cpp" };
    for (const auto& entry : std::filesystem::directory_iterator(root / "KivoVesk/Capture")) {
        // The in-memory service stands in for the desktop in tests; its texts never reach a user.
        if (entry.path().stem() != "MemoryCaptureService")
            files.push_back(entry.path());
    }
    const std::regex start(R"re((CaptureServiceError\(|PortalRequestError\(|\bfail\(|pipeWireStreamFail\(|\bfailure = ))re");
    const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
    std::set<std::string> keys;
    for (const auto& file : files) {
        const std::string source = sourceText(file);
        for (const auto& argument : failureArguments(source, start)) {
            for (auto it = std::sregex_iterator(argument.begin(), argument.end(), literal); it != std::sregex_iterator(); ++it) {
                const std::string text = (*it)[1];
                if (text.ends_with(": ")) {
                    keys.insert(text + "%@");
                } else if (text.ends_with(" (")) {
                    const std::regex asked(R"re(screenCastAsk\("(\w+)")re");
                    for (auto method = std::sregex_iterator(source.begin(), source.end(), asked); method != std::sregex_iterator(); ++method)
                        keys.insert(text + (*method)[1].str() + ").");
                } else if (text != ").") {
                    keys.insert(text);
                }
            }
        }
    }
    return keys;
}

constexpr VideoEditError::Case videoEditErrorCases[] { VideoEditError::Case::exportFailed, VideoEditError::Case::noVideoTrack,
    VideoEditError::Case::cannotCreateExport, VideoEditError::Case::sourceIsDestination };

class VeskStrings : public ::testing::Test {
protected:
    void TearDown() override { setLanguageOverride(""); }
};

// The message as a caller sees it: thrown by the exporter for a scale it refuses.
std::string exportErrorMessage()
{
    QImage image(4, 4, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    try {
        VeskExporter::validateOptions(VeskDocument(image, 1.0), 0.9, 3);
    } catch (const VeskExportError& error) {
        return error.message();
    }
    return "nothing thrown";
}

TEST_F(VeskStrings, ExportErrorFollowsTheLanguage)
{
    setLanguageOverride("vi");
    EXPECT_EQ(veskString("Invalid screenshot export options."), "Tùy chọn xuất ảnh chụp màn hình không hợp lệ.");
    EXPECT_EQ(exportErrorMessage(), "Tùy chọn xuất ảnh chụp màn hình không hợp lệ.");

    setLanguageOverride("en");
    EXPECT_EQ(exportErrorMessage(), "Invalid screenshot export options.");

    // A language without a table, and a key missing from a table, stay English.
    setLanguageOverride("de");
    EXPECT_EQ(exportErrorMessage(), "Invalid screenshot export options.");
    setLanguageOverride("vi");
    EXPECT_EQ(veskString("Not a message of ours."), "Not a message of ours.");
}

TEST_F(VeskStrings, CaptureErrorsComeFromTheSameTable)
{
    setLanguageOverride("vi");
    EXPECT_EQ(CaptureError::permissionDenied().errorDescription(), "Cần có quyền Ghi màn hình.");
    EXPECT_EQ(CaptureError::cancelled().errorDescription(), "Đã hủy chụp màn hình.");
    EXPECT_EQ(CaptureError::noContent().errorDescription(), "Không có nội dung màn hình nào.");
    // The exception text stays the English key whatever the language.
    EXPECT_STREQ(CaptureError::cancelled().what(), "Capture was cancelled.");
}

// A capture the desktop's service failed is said in the language of the app,
// a message that wraps another's with both parts translated; words that are
// not ours stay as they came.
TEST_F(VeskStrings, CaptureFailuresFollowTheLanguage)
{
    struct Case {
        std::string english, vietnamese;
    };
    const std::vector<Case> cases {
        { "The desktop's screenshot is not a local file.", "Ảnh chụp màn hình của desktop không phải là tệp trên máy này." },
        { "X11 capture failed: the window is gone", "Không chụp được màn hình X11: cửa sổ không còn nữa" },
        { "Screen stream: the stream failed: no reason given", "Luồng màn hình: luồng gặp lỗi: không rõ lý do" },
        { "Screen sharing: The desktop portal refused the request: Access denied (org.gnome.Shell)",
            "Chia sẻ màn hình: Portal của desktop đã từ chối yêu cầu: Access denied (org.gnome.Shell)" },
        { "The desktop's screenshot cannot be read: ảnh.png: Permission denied",
            "Không đọc được ảnh chụp màn hình của desktop: ảnh.png: Permission denied" },
        { "Not a message of ours: nor this", "Not a message of ours: nor this" },
    };
    for (const Case& c : cases) {
        setLanguageOverride("vi");
        EXPECT_EQ(captureFailureText(c.english), c.vietnamese);
        setLanguageOverride("en");
        EXPECT_EQ(captureFailureText(c.english), c.english);
    }
}

// A movie the review cannot read is said in the language of the app, naming the file.
TEST_F(VeskStrings, MovieErrorsFollowTheLanguage)
{
    test::TemporaryFolder folder;
    const auto notes = folder.write("ghi chú.mp4", "These are not the frames you are looking for.\n");
    const auto openingError = [&](const std::filesystem::path& movie) {
        try {
            VideoSourceInfo::load(movie);
        } catch (const MediaFileError& error) {
            return error.message();
        }
        return std::string("opened");
    };
    struct Case {
        std::filesystem::path movie;
        std::string english, vietnamese;
    };
    const std::vector<Case> cases {
        { notes, "\u2068ghi chú.mp4\u2069: the file is not a movie Kivo Vesk can read", "\u2068ghi chú.mp4\u2069: tệp không phải là video mà Kivo Vesk đọc được" },
        { folder / "đã xoá.mkv", "The file “\u2068đã xoá.mkv\u2069” couldn’t be opened because there is no such file.",
            "Không thể mở tệp “\u2068đã xoá.mkv\u2069” vì tệp không tồn tại." },
    };
    for (const Case& c : cases) {
        setLanguageOverride("vi");
        EXPECT_EQ(openingError(c.movie), c.vietnamese);
        setLanguageOverride("en");
        EXPECT_EQ(openingError(c.movie), c.english);
    }
}

// Every failure of the movie editor reaches the review's alert in the app's
// words and language, naming the movie (set apart from the sentence), never
// as the name of its case.
TEST_F(VeskStrings, MovieEditErrorsAreWordsInEitherLanguage)
{
    const std::regex bareKey(R"(\s*[a-z]+([A-Z][a-z]*)+\s*)");
    for (const auto kind : videoEditErrorCases) {
        const std::string english = VideoEditError::englishText(kind);
        SCOPED_TRACE(english);
        std::map<std::string, std::string> said;
        for (const char* language : { "en", "vi" }) {
            setLanguageOverride(language);
            const VideoEditError error = kind == VideoEditError::Case::exportFailed ? VideoEditError::exportFailed("")
                                                                                      : VideoEditError(kind, "phim — ½.mp4");
            const std::string text = error.what();
            said[language] = text;
            EXPECT_EQ(error.kind(), kind);
            EXPECT_FALSE(std::regex_match(text, bareKey)) << language << ": " << text;
            EXPECT_EQ(text.find("%@"), std::string::npos) << language << ": " << text;
            if (kind != VideoEditError::Case::exportFailed)
                EXPECT_EQ(text.rfind("\u2068phim — ½.mp4\u2069: ", 0), 0u) << language << ": " << text << " (the name set apart from the sentence)";
        }
        EXPECT_EQ(said["en"], kind == VideoEditError::Case::exportFailed ? english : "\u2068phim — ½.mp4\u2069" + english.substr(2));
        EXPECT_NE(said["vi"], said["en"]) << "translated";
    }
    // The export's own words are passed on as they are.
    EXPECT_STREQ(VideoEditError::exportFailed("Encoder: out of memory").what(), "Encoder: out of memory");
}

// Every message the module raises has an entry in both compiled-in tables, and
// the English table maps each key to itself.
TEST_F(VeskStrings, TablesCoverEveryMessage)
{
    veskString("load the tables");
    std::vector<std::string> keys { "Invalid screenshot export options.", "%@: the file is not a movie Kivo Vesk can read",
        "%@: the file ends before the pictures and sound its index names",
        "%@: the file ends before the pictures and sound its index names; only its first %@ seconds can be played",
        "%@: the file is cut short and its last pictures and sound are missing",
        "%@: the file is cut short and its last pictures and sound are missing; only its first %@ seconds can be played",
        "%@: the picture format %@ cannot be read", "%@: the pictures cannot be converted" };
    for (auto kind : { CaptureError::Case::permissionDenied, CaptureError::Case::cancelled, CaptureError::Case::noContent })
        keys.push_back(CaptureError::englishText(kind));
    for (auto kind : videoEditErrorCases)
        keys.push_back(VideoEditError::englishText(kind));
    for (auto kind : RecordingError::everyCase)
        keys.push_back(RecordingError::englishText(kind));
    // A recording's movie that cannot be made, whatever the system's reason.
    std::set<std::string_view> refusals;
    for (int code = 0; code < 256; ++code)
        refusals.insert(RecordingOutputRefusal::englishSentence(fileRefusalOf(std::error_code(code, std::generic_category()))));
    EXPECT_GE(refusals.size(), 5u) << "every refusal the recording tells apart";
    keys.insert(keys.end(), refusals.begin(), refusals.end());
    // A capture that fails in the desktop's service is told in its alert, in the app's language.
    const auto failures = captureFailureKeys();
    EXPECT_GT(failures.size(), 40u) << "the capture's sources are read";
    keys.insert(keys.end(), failures.begin(), failures.end());
    for (const char* language : { "en", "vi" }) {
        QFile file(QStringLiteral(":/strings/KivoKit_KivoVesk/%1.json").arg(QLatin1String(language)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << language;
        auto bytes = file.readAll();
        auto table = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
        ASSERT_TRUE(table.is_object()) << language;
        EXPECT_EQ(table.size(), keys.size()) << language;
        for (const auto& key : keys) {
            ASSERT_TRUE(table.contains(key)) << language << ": " << key;
            if (std::string(language) == "en")
                EXPECT_EQ(table[key], key);
            else
                EXPECT_NE(table[key], key) << "untranslated: " << key;
        }
    }
}

}
}
