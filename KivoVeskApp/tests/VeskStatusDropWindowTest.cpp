/*
 * Sends made-up drag events to the drop window and records what it asks its host to open. A drag
 * is first judged by its files and formats. On the drop its contents are read into a payload, and
 * perform passes images and videos to the host's callbacks, stopping at the first failure. The
 * tests also cover the targeted look, the switch that refuses drops, and a host without a video
 * callback. The last one connects the window to the real editor actions and counts the editors
 * that open.
 */
#include "KivoVeskApp/Shell/VeskStatusDropWindow.h"

#include "KivoVeskApp/tests/EditorWindowFixture.h"
#include "KivoVeskApp/Shell/VeskStatusDropEditorActions.h"
#include "KivoVeskApp/Shell/VeskStatusDropPayload.h"
#include "PlissaCore/PlissaChrome.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

#include <set>

#include <cstdlib>
#include <map>

using namespace kivo;

namespace {

// Encodes a plain image in memory. PNG is lossless, so a test can compare the decoded colour
// exactly.
QByteArray pngBytes(QColor colour, QSize size = QSize(8, 6))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A drag's data that counts every read of its contents, as the X drag source
// would see them asked for.
class CountingDragData final : public QMimeData {
public:
    std::map<QString, QByteArray> offered;
    // Mutable because QMimeData reads through the const retrieveData, which has to count. Listing
    // formats or asking hasFormat leaves the counts alone.
    mutable std::map<QString, int> reads;

    QStringList formats() const override
    {
        QStringList list;
        for (const auto& [format, bytes] : offered)
            list << format;
        return list;
    }
    bool hasFormat(const QString& format) const override { return offered.count(format) != 0; }

protected:
    // QMimeData's own getters, such as data() and imageData(), come through here, so no read of
    // the contents escapes the count. A format that is not offered is counted as well and gives an
    // empty variant.
    QVariant retrieveData(const QString& format, QMetaType) const override
    {
        ++reads[format];
        const auto found = offered.find(format);
        return found == offered.end() ? QVariant() : QVariant(found->second);
    }
};

// A window whose callbacks write into the lists here. They capture this, so a fixture must stay
// where it was made. The window is declared last and is therefore destroyed first, while the lists
// and the folder still exist.
struct DropFixture {
    test::TemporaryFolder folder;
    std::vector<QStringList> openedFiles, openedVideos;
    std::vector<QImage> openedImages;
    std::vector<std::string> order;
    int errors = 0;
    bool failFiles = false;
    VeskStatusDropWindow window { actions() };

    VeskStatusDropWindow::Actions actions()
    {
        VeskStatusDropWindow::Actions a;
        a.openFiles = [this](const QStringList& files) {
            // Throws before anything is recorded, so a failed open leaves both openedFiles and
            // order unchanged.
            if (failFiles)
                throw std::runtime_error("cannot open");
            openedFiles.push_back(files);
            order.push_back("files");
        };
        a.openImage = [this](const QImage& image) {
            openedImages.push_back(image);
            order.push_back("image");
        };
        a.openVideos = [this](const QStringList& files) {
            openedVideos.push_back(files);
            order.push_back("videos");
        };
        a.presentError = [this](std::exception_ptr) { ++errors; };
        return a;
    }
    QString file(const std::string& name, const QByteArray& bytes)
    {
        return QString::fromStdString(folder.write(name, bytes.toStdString()).string());
    }
    // Enter, move and drop as Qt delivers them; answers whether the enter was accepted.
    bool enter(const QMimeData& data, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
    {
        // sendEvent runs the window's handler before it returns, so the answer can be read from
        // the event straight away.
        QDragEnterEvent event(QPoint(100, 100), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
        return event.isAccepted();
    }
    void move(const QMimeData& data)
    {
        QDragMoveEvent event(QPoint(110, 100), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }
    // Sends the drop whether or not an enter was accepted, which lets a test check that the drop
    // handler refuses by itself.
    void drop(const QMimeData& data, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
    {
        QDropEvent event(QPointF(110, 100), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }
};

// The caller owns the result; the tests put it in a unique_ptr, which must outlive the events that
// point to it.
QMimeData* urlData(const QStringList& files)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& file : files)
        urls << QUrl::fromLocalFile(file);
    data->setUrls(urls);
    return data;
}

}

TEST(VeskStatusDropWindow, WhatIsAcceptedFromTheDragsFilesAndFormats)
{
    DropFixture f;
    const QString png = f.file("shot.png", pngBytes(Qt::red));
    const QString renamed = f.file("noext", pngBytes(Qt::red)); // an image by its content
    const QString text = f.file("notes.txt", "plain words\n");
    QByteArray mp4(32, '\0');
    // Eight letters replace eight zero bytes, so the length stays 32. Offset 4 is where an MP4
    // file carries its "ftyp" mark, which makes this a movie by content as well as by name.
    mp4.replace(4, 8, "ftypisom");
    const QString movie = f.file("clip.mp4", mp4);
    struct Case {
        QStringList files;
        bool accepted;
    };
    // One file that can be opened is enough: the text file alone is refused, but together with the
    // picture the drag is accepted.
    const Case cases[] = {
        { { png }, true },
        { { renamed }, true },
        { { movie }, true },
        { { QString::fromStdString(f.folder.path().string()) }, false }, // a folder
        { { text }, false },
        { { text, png }, true },
    };
    for (const auto& c : cases) {
        std::unique_ptr<QMimeData> data(urlData(c.files));
        EXPECT_EQ(f.enter(*data), c.accepted) << c.files.join(",").toStdString();
        EXPECT_EQ(f.window.isTargeted(), c.accepted);
        // Leaving must clear the mark, also after a refused enter, and it gives the next case an
        // untargeted window to start from.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(&f.window, &leave);
        EXPECT_FALSE(f.window.isTargeted());
    }
    // A file URL naming another host is not opened.
    QMimeData remote;
    // The path is that of the picture accepted above, so only the host name can cause the refusal.
    remote.setUrls({ QUrl(QStringLiteral("file://elsewhere") + png) });
    EXPECT_FALSE(f.enter(remote));
    // A source that allows only moving: refused, whatever it carries.
    std::unique_ptr<QMimeData> movable(urlData({ png }));
    // The same picture was accepted when copying was allowed too; here only the allowed actions
    // differ.
    EXPECT_FALSE(f.enter(*movable, Qt::MoveAction));
}

TEST(VeskStatusDropWindow, ImageDataIsReadOnlyOnDropAndOnlyThePng)
{
    DropFixture f;
    // Shown first, so that finding it hidden at the end proves the drop closed it.
    f.window.show();
    CountingDragData data;
    data.offered[QStringLiteral("image/png")] = pngBytes(Qt::blue, QSize(5, 4));
    // The length is given because the literal holds a zero byte, at which a plain C string would
    // end: 4 bytes before "not read" and 8 in it make 12.
    data.offered[QStringLiteral("image/tiff")] = QByteArray("II*\0not read", 12);
    ASSERT_TRUE(f.enter(data));
    for (int i = 0; i < 5; ++i)
        f.move(data);
    EXPECT_TRUE(data.reads.empty()) << "image data read before the drop";
    f.drop(data);
    EXPECT_EQ(data.reads[QStringLiteral("image/png")], 1);
    // Asked with count, since operator[] would add the key and hide whether the format was ever
    // read.
    EXPECT_EQ(data.reads.count(QStringLiteral("image/tiff")), 0u);
    ASSERT_EQ(f.openedImages.size(), 1u);
    EXPECT_EQ(f.openedImages[0].size(), QSize(5, 4));
    EXPECT_EQ(f.openedImages[0].pixelColor(2, 2), QColor(Qt::blue));
    EXPECT_FALSE(f.window.isVisible()) << "a performed drop closes the window";
}

TEST(VeskStatusDropWindow, DropOpensFilesThenVideosEachOnceAndStopsAtAFailure)
{
    DropFixture f;
    const QString png = f.file("a.png", pngBytes(Qt::red));
    QByteArray mp4(32, '\0');
    mp4.replace(4, 8, "ftypisom");
    const QString movie = f.file("b.mp4", mp4);
    // The picture is listed twice, but openFiles must get it once. The movie goes to openVideos
    // afterwards, in a call of its own.
    std::unique_ptr<QMimeData> data(urlData({ png, movie, png }));
    ASSERT_TRUE(f.enter(*data));
    f.drop(*data);
    EXPECT_EQ(f.openedFiles, std::vector<QStringList> { QStringList { png } });
    EXPECT_EQ(f.openedVideos, std::vector<QStringList> { QStringList { movie } });
    EXPECT_EQ(f.order, (std::vector<std::string> { "files", "videos" }));
    EXPECT_EQ(f.errors, 0);

    // Image data that reads but does not decode: the error shows, later items stay closed.
    VeskStatusDropPayload broken;
    // A PNG's signature and header chunk take 8 + 25 = 33 bytes, so a cut at 40 falls inside the
    // next chunk. The data looks like a PNG at its start but has no pixels to decode.
    broken.imageData.push_back(pngBytes(Qt::green).left(40));
    broken.imageDataFormat = QStringLiteral("image/png");
    broken.videoFiles << movie;
    EXPECT_FALSE(f.window.perform(broken));
    EXPECT_EQ(f.errors, 1);
    // Still the one video from the drop above: the movie in this payload was not reached.
    EXPECT_EQ(f.openedVideos.size(), 1u);

    f.failFiles = true;
    VeskStatusDropPayload both;
    both.imageFiles << png;
    both.videoFiles << movie;
    // The callback's exception does not leave perform. It goes to presentError, raising the count
    // from 1 to 2, and the result is false.
    EXPECT_FALSE(f.window.perform(both));
    EXPECT_EQ(f.errors, 2);
    EXPECT_EQ(f.openedVideos.size(), 1u);
}

TEST(VeskStatusDropWindow, WhileARecordingRunsEveryDragIsRefusedAndTheWindowCloses)
{
    DropFixture f;
    const QString png = f.file("a.png", pngBytes(Qt::red));
    std::unique_ptr<QMimeData> data(urlData({ png }));
    f.window.show();
    ASSERT_TRUE(f.enter(*data));
    // Switched off in the middle of an accepted drag: the window must hide and lose its targeted
    // mark without waiting for a leave event.
    f.window.setDropsEnabled(false);
    EXPECT_FALSE(f.window.isVisible());
    EXPECT_FALSE(f.window.isTargeted());
    EXPECT_FALSE(f.enter(*data));
    // Sent although the enter was refused; nothing may open even then.
    f.drop(*data);
    EXPECT_TRUE(f.openedFiles.empty());
    f.window.setDropsEnabled(true);
    EXPECT_TRUE(f.enter(*data));
}

TEST(VeskStatusDropWindow, ScreenshotIdleAndTargeted)
{
    // As the app has it today: no video window, so images only.
    DropFixture f;
    // A second window is needed because the fixture's own one has a video callback. These actions
    // still write into f, so f is declared first and outlives the window.
    auto actions = f.actions();
    actions.openVideos = nullptr;
    VeskStatusDropWindow window(actions);
    const QString png = f.file("a.png", pngBytes(Qt::red));
    std::unique_ptr<QMimeData> data(urlData({ png }));
    window.show();
    // Taken before the enter event, since the same window is grabbed again once it is targeted.
    const QImage idle = window.grab().toImage();
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    ASSERT_TRUE(enter.isAccepted());
    const QImage targeted = window.grab().toImage();
    // Both states side by side with a gap of 24 pixels: the width is w + 24 + w, and the second
    // picture starts at w + 24.
    QImage both(idle.width() * 2 + 24, idle.height(), QImage::Format_ARGB32_Premultiplied);
    both.fill(QColor(210, 212, 218));
    QPainter painter(&both);
    painter.drawImage(0, 0, idle);
    painter.drawImage(idle.width() + 24, 0, targeted);
    painter.end();
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
        both.save(QString(folder) + "/drop-window.png");
    // The texts are sized in pixels, as the bars' are: 13 for the title, 10 for the lines.
    std::multiset<int> sizes;
    for (auto* label : window.findChildren<QLabel*>())
        if (!label->text().isEmpty())
            sizes.insert(label->font().pixelSize());
    // A multiset keeps duplicates, so this also demands exactly two labels with text, one of each
    // size.
    EXPECT_EQ(sizes, (std::multiset<int> { 13, 10 }));
    // The zone's left edge at mid height: accent and two pixels wide when targeted.
    const int y = idle.height() / 2;
    const QColor accent = PlissaChrome::accent().color();
    EXPECT_NE(idle.pixelColor(16, y), accent);
    EXPECT_EQ(targeted.pixelColor(16, y), accent);
    EXPECT_EQ(targeted.pixelColor(17, y), accent);
    EXPECT_NE(targeted.pixelColor(19, y), accent);
}

TEST(VeskStatusDropWindow, WithoutAVideoWindowVideosAreRefused)
{
    test::TemporaryFolder folder;
    QByteArray mp4(32, '\0');
    mp4.replace(4, 8, "ftypisom");
    const QString movie = QString::fromStdString(folder.write("clip.mp4", mp4.toStdString()).string());
    const QString png = QString::fromStdString(folder.write("a.png", pngBytes(Qt::red).toStdString()).string());
    std::vector<QStringList> opened;
    // Only openFiles is set. An empty openVideos is what tells the window that it cannot take
    // videos.
    VeskStatusDropWindow::Actions actions;
    actions.openFiles = [&](const QStringList& files) { opened.push_back(files); };
    VeskStatusDropWindow window(actions);
    std::unique_ptr<QMimeData> videoOnly(urlData({ movie }));
    EXPECT_FALSE(window.accepts(*videoOnly, Qt::CopyAction));
    std::unique_ptr<QMimeData> mixed(urlData({ movie, png }));
    EXPECT_TRUE(window.accepts(*mixed, Qt::CopyAction));
    // The false leaves videos out of the reading, so the movie is dropped from the payload while
    // the picture beside it stays.
    const auto payload = VeskStatusDropPayload::read(*mixed, false);
    EXPECT_EQ(payload.imageFiles, QStringList { png });
    EXPECT_TRUE(payload.videoFiles.isEmpty());
}

namespace veskStatusDropWindowTestLocal {
class StatusDropEditors : public test::EditorWindowTest { };
}
using namespace veskStatusDropWindowTestLocal;

TEST_F(StatusDropEditors, TheAppsActionsOpenAnEditorForEachFileAndForData)
{
    const QString png = QString::fromStdString(writeImage("a.png", QSize(7, 3)).string());
    VeskStatusDropWindow window(statusDropEditorActions(*coordinator));
    VeskStatusDropPayload files;
    // The same file twice, straight into perform, opens two editors. The merging of duplicates
    // seen with a dropped drag does not happen at this step.
    files.imageFiles << png << png;
    EXPECT_TRUE(window.perform(files));
    VeskStatusDropPayload data;
    data.imageData.push_back(pngBytes(Qt::blue, QSize(5, 4)));
    data.imageDataFormat = QStringLiteral("image/png");
    EXPECT_TRUE(window.perform(data));
    // Two from the files and one from the image data.
    EXPECT_EQ(coordinator->controllers().size(), 3u);
    std::unique_ptr<QMimeData> video(urlData({ png + ".mp4" }));
    EXPECT_FALSE(window.accepts(*video, Qt::CopyAction)) << "no video window yet";
    // And the window says so: images only.
    QStringList texts;
    // The label texts must follow from the actions given: without a video callback the window
    // offers images and does not mention the video editor.
    for (const QLabel* label : window.findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Drop image"));
    EXPECT_FALSE(texts.contains("Videos open in the video editor"));
}
