#include "KivoVesk/VideoEdit/MediaFileError.h"
#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "KivoVeskApp/Editor/VeskEditorAlerts.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace kivo {
namespace {

// The first and last inked column of each run of inked rows (a text line).
std::vector<std::pair<int, int>> inkedLines(const QImage& image)
{
    const QRgb paper = image.pixel(0, 0);
    std::vector<std::pair<int, int>> lines;
    bool inLine = false;
    for (int y = 0; y < image.height(); ++y) {
        int first = -1;
        int last = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < qGray(paper) - 80) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        if (first < 0) {
            inLine = false;
            continue;
        }
        if (!inLine)
            lines.emplace_back(first, last);
        lines.back() = { std::min(lines.back().first, first), std::max(lines.back().second, last) };
        inLine = true;
    }
    return lines;
}

// A movie named in Hebrew or Arabic that cannot be read: the review's alert
// says so in an English sentence that starts with the name. The sentence
// reads left to right, wrapped lines start at the label's left, and the name
// stands first at the left, where it stood before its words were set aside
// by the first Hebrew letter.
TEST(AlertSentenceDirection, ASentenceStartingWithARightToLeftNameReadsInTheLanguagesDirection)
{
    const auto folder = std::filesystem::path(QDir::tempPath().toStdString()) / "kivo-alert-direction";
    std::filesystem::create_directories(folder);
    for (const char* name : { "קטע מתוך הישיבה של יום שלישי בבוקר עם כל הצוות 200.webm",
             "مقطع من اجتماع صباح يوم الثلاثاء مع الفريق كله 200.webm" }) {
        SCOPED_TRACE(name);
        const auto file = folder / name;
        std::ofstream(file, std::ios::binary) << std::string(200, 'x');
        QPointer<QMessageBox> alert;
        try {
            MovieFrameReader reader(file, MovieFrameReader::Kind::video);
            FAIL() << "a 200-byte text opened as a movie";
        } catch (const MediaFileError& error) {
            alert = presentErrorAlert(error, nullptr);
        }
        ASSERT_TRUE(alert);
        QApplication::processEvents();
        auto* label = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_TRUE(label);
        ASSERT_TRUE(label->text().startsWith(QChar(0x2068) + QString::fromUtf8(name) + QChar(0x2069)));
        const QImage shown = label->grab().toImage();
        const auto lines = inkedLines(shown);
        ASSERT_GE(lines.size(), 2u) << "the sentence is long enough to wrap";
        for (const auto& [first, last] : lines)
            EXPECT_LT(first, lines.front().first + 4) << "a line set to the right, ending at " << last;
        for (QTextDocument* document : label->findChildren<QTextDocument*>())
            EXPECT_EQ(document->firstBlock().textDirection(), Qt::LeftToRight);
        alert->close();
        QApplication::processEvents();
    }
    std::filesystem::remove_all(folder);
}

}
}
