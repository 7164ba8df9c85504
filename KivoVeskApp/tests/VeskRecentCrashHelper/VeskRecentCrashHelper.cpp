// Writes one recent entry and ends the process abruptly at a chosen step of the
// write, as a crash or a power cut would; the disk tests then look at what a
// restarted app finds. A process of its own, because stopping a forked copy of
// a test process that runs worker threads can hang on a lock nobody releases.
//
//   VeskRecentCrashHelper <root> <step> <id> <width> <height> <colour>
//
// Exit code 0: the write reached <step> and stopped there; 1: it never reached
// it; 2: wrong arguments.

#include "KivoVeskApp/Recent/VeskRecentDisk.h"
#include "KivoVeskApp/Recent/VeskRecentRecord.h"

#include "KivoVesk/VeskDocument.h"

#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::cerr << "usage: VeskRecentCrashHelper <root> <step> <id> <width> <height> <colour>\n";
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const std::string step = argv[2];
    const auto id = kivo::uuidFromText(argv[3]);
    const int width = std::atoi(argv[4]);
    const int height = std::atoi(argv[5]);
    const QColor colour(QString::fromLocal8Bit(argv[6]));
    if (!id || width < 1 || height < 1 || !colour.isValid()) {
        std::cerr << "VeskRecentCrashHelper: bad arguments\n";
        return 2;
    }

    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(colour);
    kivo::VeskRecentRecord record;
    record.id = *id;
    record.date = 500;
    record.mode = "area";
    record.pixelWidth = width;
    record.pixelHeight = height;

    kivo::VeskRecentDisk disk(argv[1]);
    disk.load();
    disk.stepHookForTesting = [&](const char* reached) {
        if (step == reached)
            ::_exit(0);
    };
    try {
        disk.add(record, kivo::VeskDocument(image, 1.0), std::nullopt);
    } catch (const std::exception& error) {
        std::cerr << "VeskRecentCrashHelper: " << error.what() << "\n";
    }
    return 1;
}
