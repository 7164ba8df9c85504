// Uploads an annotated 3024 x 1964 capture from an editor to the loopback
// Filebin stand-in and measures how long the main thread is held while the
// upload runs: a 2 ms timer on the main thread records every gap between its
// ticks from the request until the link is on the clipboard.
// Usage: EditorUploadBenchmark [runs, default 5]
#include "KivoActions/Upload/CurlTransport.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/EditorModel/VeskEditorUpload.h"
#include "KivoVeskApp/EditorModel/VeskUploadStatus.h"
#include "Platform/Defaults.h"
#include "Platform/MemoryPasteboard.h"
#include "Platform/VirtualClock.h"
#include "testsupport/LoopbackCertificate.h"
#include "testsupport/LoopbackPort.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace kivo;

namespace {

// A store that holds nothing: reads report no secret and writes are dropped, so no run depends on
// an earlier one.
class BenchSecrets final : public WorkflowSecretStore {
public:
    std::optional<std::string> read() override { return std::nullopt; }
    void replace(const std::string&) override { }
};

// A busy capture (noise compresses poorly, as a real screenshot's detail does)
// with a few annotations.
VeskDocument benchDocument()
{
    QImage image(3024, 1964, QImage::Format_RGBA8888_Premultiplied);
    // The seed is fixed, so each run of the program draws the same pixels and timings can be
    // compared.
    std::mt19937 random(11);
    for (int y = 0; y < image.height(); ++y) {
        // Writing whole 32-bit pixels relies on the format having four bytes per pixel.
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        // Alpha is forced to 255, which keeps the premultiplied format valid for any colour. The
        // low six bits of each channel are random and 0x40 is set on top, so channels run from
        // 0x40 to 0x7f: a random byte of 0xff becomes 0x3f, then 0x7f.
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | (random() & 0x3f3f3fu) | 0x404040u;
    }
    VeskDocument document(image, 2);
    const VeskStyle style(VeskColor::defaultAnnotationColor, 5, 24, true, 12);
    document.annotations.push_back({ QUuid::createUuid(), AnnotationKind::shape(ShapeVariant::rect, { 200, 150, 600, 400 }), style });
    document.annotations.push_back({ QUuid::createUuid(), AnnotationKind::arrow({ 1200, 900 }, { 800, 500 }), style });
    document.annotations.push_back({ QUuid::createUuid(), AnnotationKind::text({ "Upload me", { 1100, 880, 300, 60 } }), style });
    return document;
}

}

int main(int argc, char** argv)
{
    // Has to come before QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 1, so at least one run happens and the
    // summary has figures.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QTemporaryDir folder;
    const test::LoopbackCertificate certificate(folder.path().toStdString());
    const int port = test::freeLoopbackPort();
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.setStandardOutputFile(QProcess::nullDevice());
    server.start("python3", { QStringLiteral(KIVO_SOURCE_DIR "/KivoActions/tests/filebin_server.py"), QString::number(port),
                                QString::fromStdString(certificate.certificate), QString::fromStdString(certificate.key) });
    // The first upload needs a listening server, so nothing is built or timed until the port
    // answers.
    if (!test::waitUntilListening(port, server)) {
        std::fprintf(stderr, "the Filebin stand-in did not start: %s\n", test::whyNotListening(server).c_str());
        return 1;
    }

    auto defaults = Defaults::inMemory();
    VirtualClock clock;
    MemoryPasteboard pasteboard;
    VeskEditorModel model(benchDocument(), *defaults, false, clock);
    VeskUploadWorkflow::Setup setup;
    setup.privateFallback = folder.path().toStdString() + "/workflow";
    setup.secrets = std::make_shared<BenchSecrets>();
    setup.privateDefaults = Defaults::inMemory();
    CurlTransport::Options options;
    // The server was started with this same certificate; naming it as the authority lets the
    // client verify the loopback connection.
    options.certificateAuthorityFile = certificate.certificate;
    UploadClients clients { [](const S3Configuration& c) { return S3Client(c); }, FilebinClient(std::make_shared<CurlTransport>(options)) };
    // Set before the clients are copied into the setup, as a later change here would not reach
    // that copy.
    clients.filebin.base = "https://127.0.0.1:" + std::to_string(port);
    setup.clients = clients;

    VeskUploadEnvironment environment;
    environment.pasteboard = &pasteboard;
    environment.clock = &clock;
    // Captures the setup by value, so each workflow is made from the settings as they stand here.
    environment.makeWorkflow = [setup] { return VeskUploadWorkflow::make(setup); };
    std::int64_t fileBytes = 0;
    // Wraps the editor's own snapshot writer only to note the file's size; each run overwrites it,
    // so the summary shows the last run's.
    environment.writeSnapshot = [&fileBytes](const VeskDocument& document, double scale) {
        auto file = VeskEditorUpload::writeSnapshotFile(document, scale);
        fileBytes = std::int64_t(std::filesystem::file_size(file));
        return file;
    };
    VeskUploadStatus& status = VeskUploadStatus::of(model);

    std::printf("run  total ms  longest main-thread gap ms  ticks  start() ms\n");
    double worstGap = 0;
    for (int run = 0; run < runs; ++run) {
        status.reset();
        QEventLoop loop;
        QElapsedTimer total;
        QElapsedTimer sinceTick;
        double longest = 0;
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(2);
        // Each tick compares the time since the previous one with the longest so far. A main
        // thread held for 30 ms delays the tick and shows up as a gap of about 30 ms.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
            ++ticks;
        });
        // Any of these four states ends the wait, but only `done` passes the check after the loop.
        QObject::connect(&status, &VeskUploadStatus::stateChanged, &loop, [&] {
            const auto kind = status.state().kind;
            if (kind == VeskUploadState::Kind::done || kind == VeskUploadState::Kind::uploaded
                || kind == VeskUploadState::Kind::failed || kind == VeskUploadState::Kind::outcomeUnknown)
                loop.quit();
        });
        total.start();
        // Started before the upload call, so time spent inside that call counts towards the first
        // gap.
        sinceTick.start();
        ticker.start();
        QElapsedTimer startCall;
        startCall.start();
        VeskEditorUpload::start(model, VeskUploadDestination::filebin, environment);
        const double startMs = startCall.nsecsElapsed() / 1e6;
        // No tick can fire while start() runs, so its hold is recorded here, even if the upload
        // ends before the first tick.
        longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
        loop.exec();
        ticker.stop();
        if (!status.state().is(VeskUploadState::Kind::done)) {
            std::fprintf(stderr, "upload ended %d: %s\n", int(status.state().kind), status.state().message.c_str());
            return 1;
        }
        worstGap = std::max(worstGap, longest);
        std::printf("%3d  %8.1f  %26.1f  %5d  %9.2f\n", run + 1, total.nsecsElapsed() / 1e6, longest, ticks, startMs);
        QObject::disconnect(&status, nullptr, &loop, nullptr);
    }
    std::printf("PNG %.1f MiB; longest main-thread gap over all runs: %.1f ms (goal: under 50 ms)\n",
        double(fileBytes) / (1024.0 * 1024.0), worstGap);
    server.terminate();
    server.waitForFinished(5000);
    // Exit code 0 means the goal was met, 2 that it was missed and 1 that a run could not finish.
    // The unrounded gap decides: 49.96 prints as 50.0 yet returns 0.
    return worstGap < 50 ? 0 : 2;
}
