// The installed program loads its lazily bound libraries (video, HEIF, SVG,
// uploads, keyring, sound, image codecs) only when an action needs them: none
// is mapped once the tray app has started, and opening a HEIC or WebP file
// loads just the one that decodes it, and the file opens in an editor. The
// record hot key is registered at start all the same.

#include "ShellSession.h"

#include "KivoEngines/Image/HeifCodec.h"
#include "KivoEngines/Image/WebpCodec.h"

#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>

using kivo::test::ShellSession;

namespace {

// The SONAMEs the build made lazy (written beside the program by the build).
std::set<std::string> lazyProcessLibraries()
{
    std::ifstream list(KIVO_BUILD_DIR "/KivoVeskApp/kivo-vesk_lazy_libraries.txt");
    std::set<std::string> names;
    for (std::string line; std::getline(list, line);)
        if (!line.empty())
            names.insert(line);
    return names;
}

// Which of `names` the process has mapped.
std::set<std::string> lazyProcessMapped(qint64 pid, const std::set<std::string>& names)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> mapped;
    for (std::string line; std::getline(maps, line);) {
        const std::string file = line.substr(line.rfind('/') + 1);
        for (const std::string& name : names)
            if (file.rfind(name, 0) == 0)
                mapped.insert(name);
    }
    return mapped;
}

std::string lazyProcessJoin(const std::set<std::string>& names)
{
    std::string joined;
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

struct LazyOpenCase {
    const char* fileName;
    const char* soname; // the library that decodes it
    std::function<std::string(const QImage&)> encode;
};

}

TEST(LazyLibraryProcess, TheTrayAppStartsWithoutThemAndAFileThatNeedsOneLoadsIt)
{
    const std::set<std::string> lazy = lazyProcessLibraries();
    if (lazy.empty()) {
        if (std::getenv("CI") && std::string(std::getenv("CI")) == "true")
            FAIL() << "the build made no library lazy (KIVO_LAZY_LIBRARIES off?)";
        GTEST_SKIP() << "libraries are linked as usual in this build";
    }
    ASSERT_TRUE(lazy.count("libheif.so.1") && lazy.count("libavcodec.so.59") && lazy.count("librsvg-2.so.2"))
        << lazyProcessJoin(lazy);

    ShellSession session;
    ASSERT_TRUE(session.ready()) << session.problem().toStdString();
    // A stored record key (Ctrl+Shift+R): the recording flow registers it at
    // start, and that alone loads no video or sound library.
    session.skipOnboarding(ShellSession::recordingKeyEntry("record", 15, 768));
    ASSERT_TRUE(session.startApp());
    ASSERT_TRUE(session.waitForAppWindow("Kivo Vesk")); // the launcher: started and idle
    EXPECT_TRUE(session.appOutput().contains("Hotkey registered id=14 key=15 modifiers=768")) << session.appOutput().toStdString();
    EXPECT_EQ(lazyProcessJoin(lazyProcessMapped(session.appPid(), lazy)), "");

    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(40, 160, 90));
    const auto heifCompression = kivo::HeifCodec::canEncode(kivo::HeifCodec::Compression::hevc)
        ? kivo::HeifCodec::Compression::hevc
        : kivo::HeifCodec::Compression::av1;
    const LazyOpenCase cases[] = {
        { "lazy-open.heic", "libheif.so.1",
            [&](const QImage& picture) { return kivo::HeifCodec::encode(picture, heifCompression, 0.9); } },
        { "lazy-open.webp", "libwebp.so.7",
            [](const QImage& picture) { return kivo::WebpCodec::encode(picture, "lazy-open.webp", 90); } },
    };
    for (const LazyOpenCase& lazyCase : cases) {
        SCOPED_TRACE(lazyCase.fileName);
        const std::string bytes = lazyCase.encode(image);
        ASSERT_FALSE(bytes.empty());
        const QString path = session.home() + "/" + lazyCase.fileName;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
        file.close();
        EXPECT_FALSE(lazyProcessMapped(session.appPid(), lazy).count(lazyCase.soname));
        QString output;
        ASSERT_EQ(session.run("gdbus", { "call", "--session", "--dest", "dev.kivo.KivoVesk", "--object-path", "/dev/kivo/KivoVesk",
                                           "--method", "org.freedesktop.Application.Open", "['" + QUrl::fromLocalFile(path).toString() + "']", "{}" },
                      &output),
            0)
            << output.toStdString();
        EXPECT_TRUE(session.waitForAppWindow(lazyCase.fileName)) << session.appOutput().toStdString();
        EXPECT_TRUE(lazyProcessMapped(session.appPid(), lazy).count(lazyCase.soname))
            << "mapped now: " << lazyProcessJoin(lazyProcessMapped(session.appPid(), lazy));
    }
    // Opening images needs no video, SVG, upload or keyring library.
    for (const char* unused : { "libavformat.so.59", "libavcodec.so.59", "librsvg-2.so.2", "libcurl.so.4", "libsecret-1.so.0" })
        EXPECT_FALSE(lazyProcessMapped(session.appPid(), lazy).count(unused)) << unused;
    EXPECT_EQ(session.app().state(), QProcess::Running);
}
