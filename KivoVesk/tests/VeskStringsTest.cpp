#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VeskExportError.h"
#include "KivoVesk/VeskExporter.h"
#include "KivoVesk/VeskStrings.h"
#include "KivoVesk/VideoEdit/MediaFileError.h"
#include "KivoVesk/VideoEdit/VideoSourceInfo.h"

#include "Platform/Localization.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kivo {
namespace {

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

// A movie the review cannot read is said in the language of the app, naming the file.
TEST_F(VeskStrings, MovieErrorsFollowTheLanguage)
{
    test::TemporaryFolder folder;
    const auto notes = folder.write("ghi chú.mp4", "These are not the frames you are looking for.\n");
    const auto openingError = [&] {
        try {
            VideoSourceInfo::load(notes);
        } catch (const MediaFileError& error) {
            return error.message();
        }
        return std::string("opened");
    };
    setLanguageOverride("vi");
    EXPECT_EQ(openingError(), "ghi chú.mp4: tệp không phải là video mà Kivo Vesk đọc được");
    setLanguageOverride("en");
    EXPECT_EQ(openingError(), "ghi chú.mp4: the file is not a movie Kivo Vesk can read");
}

// Every message the module raises has an entry in both compiled-in tables, and
// the English table maps each key to itself.
TEST_F(VeskStrings, TablesCoverEveryMessage)
{
    veskString("load the tables");
    std::vector<std::string> keys { "Invalid screenshot export options.", "%@: the file is not a movie Kivo Vesk can read",
        "%@: the file ends before the pictures and sound its index names",
        "%@: the file ends before the pictures and sound its index names; only its first %@ seconds can be played" };
    for (auto kind : { CaptureError::Case::permissionDenied, CaptureError::Case::cancelled, CaptureError::Case::noContent })
        keys.push_back(CaptureError::englishText(kind));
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
