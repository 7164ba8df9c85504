// The media and archive engines against the command-line tools doing the same
// work with the same settings, in one run on one machine.
//   bench/MediaArchiveBenchmark [seconds of 1080p movie] [MiB of archive input]

#include "KivoEngines/ArchiveCreation.h"
#include "KivoEngines/ArchiveExtraction.h"
#include "KivoEngines/VideoCompress.h"
#include "KivoEngines/VideoConversion.h"
#include "KivoEngines/VideoJoin.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>

namespace {

using namespace kivo;

double mediaBenchSeconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void mediaBenchTool(const QString& program, const QStringList& arguments)
{
    const auto run = test::runHelperProcess(program, arguments, QProcessEnvironment::systemEnvironment(), -1);
    if (!run.succeeded)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), run.error.c_str());
}

QString mediaBenchPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

OperationRequest mediaBenchRequest(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder)
{
    OperationRequest request;
    for (const auto& file : files)
        request.items.emplace_back(QUrl::fromLocalFile(mediaBenchPath(file)));
    request.outputDirectory = QUrl::fromLocalFile(mediaBenchPath(folder));
    return request;
}

void mediaBenchRow(const char* what, double ours, double theirs)
{
    std::printf("%-44s ours %7.2f s   tool %7.2f s   ratio %.2f\n", what, ours, theirs, ours / theirs);
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int mebibytes = argc > 2 ? std::atoi(argv[2]) : 256;
    test::TemporaryFolder folder;
    const auto out = folder / "out";
    std::filesystem::create_directory(out);

    // A 1080p QuickTime movie with sound, and two more clips of it for the join.
    const auto movie = folder / "movie.mov";
    const QString duration = QString::number(seconds);
    mediaBenchTool("ffmpeg", { "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=" + duration, "-f", "lavfi", "-i",
                                   "sine=duration=" + duration, "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-shortest", mediaBenchPath(movie) });
    for (const char* name : { "b.mov", "c.mov" })
        std::filesystem::copy_file(movie, folder / name);

    const double passthrough = mediaBenchSeconds([&] { VideoConversion(VideoFormat::mp4).run(mediaBenchRequest({ movie }, out), {}); });
    const double copyTool = mediaBenchSeconds([&] {
        mediaBenchTool("ffmpeg", { "-v", "error", "-y", "-i", mediaBenchPath(movie), "-c", "copy", "-movflags", "+faststart", mediaBenchPath(folder / "copy.mp4") });
    });
    mediaBenchRow("MOV to MP4, passthrough vs ffmpeg -c copy", passthrough, copyTool);

    const double compress = mediaBenchSeconds([&] { VideoCompress({ VideoCompressionPreset::p720 }).run(mediaBenchRequest({ movie }, out), {}); });
    const double compressTool = mediaBenchSeconds([&] {
        mediaBenchTool("ffmpeg", { "-v", "error", "-y", "-i", mediaBenchPath(movie), "-vf", "scale=1280:720,setsar=1,format=yuv420p", "-c:v", "libx265",
                                     "-crf", "28", "-preset", "medium", "-x265-params", "log-level=error", "-tag:v", "hvc1", "-c:a", "copy",
                                     "-movflags", "+faststart", mediaBenchPath(folder / "small.mp4") });
    });
    mediaBenchRow("compress to 720p HEVC vs ffmpeg libx265", compress, compressTool);

    const double join = mediaBenchSeconds([&] { VideoJoin().run(mediaBenchRequest({ movie, folder / "b.mov", folder / "c.mov" }, out), {}); });
    {
        std::ofstream list(folder / "list.txt");
        for (const char* name : { "movie.mov", "b.mov", "c.mov" })
            list << "file '" << (folder / name).string() << "'\n";
    }
    const double joinTool = mediaBenchSeconds([&] {
        mediaBenchTool("ffmpeg", { "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", mediaBenchPath(folder / "list.txt"), "-c", "copy", "-movflags",
                                     "+faststart", mediaBenchPath(folder / "joined.mp4") });
    });
    mediaBenchRow("join three clips vs ffmpeg concat -c copy", join, joinTool);

    // A folder of mixed files: half random bytes, half text, in files of 64 KiB to 4 MiB.
    const auto tree = folder / "tree";
    std::mt19937_64 random(7);
    std::int64_t written = 0;
    for (int i = 0; written < std::int64_t(mebibytes) << 20; ++i) {
        const auto size = std::int64_t(64 * 1024) << (i % 7);
        std::filesystem::create_directories(tree / std::to_string(i % 10));
        std::ofstream file(tree / std::to_string(i % 10) / ("f" + std::to_string(i) + (i % 2 ? ".bin" : ".txt")), std::ios::binary);
        std::string bytes(static_cast<std::size_t>(size), 'a');
        for (auto& byte : bytes)
            byte = i % 2 ? static_cast<char>(random()) : static_cast<char>('a' + random() % 26);
        file << bytes;
        written += size;
    }
    const double zipOurs = mediaBenchSeconds([&] { ArchiveCreation(ArchiveFormat::zip).run(mediaBenchRequest({ tree }, out), {}); });
    const double zipTool = mediaBenchSeconds([&] {
        mediaBenchTool("sh", { "-c", "cd \"$0\" && zip -qr \"$1\" tree", mediaBenchPath(folder.path()), mediaBenchPath(folder / "tool.zip") });
    });
    mediaBenchRow("create zip vs zip -r", zipOurs, zipTool);
    const double unzipOurs = mediaBenchSeconds([&] { ArchiveExtraction().run(mediaBenchRequest({ out / "tree.zip" }, out), {}); });
    std::filesystem::create_directory(folder / "unzipped");
    const double unzipTool = mediaBenchSeconds([&] { mediaBenchTool("unzip", { "-q", mediaBenchPath(folder / "tool.zip"), "-d", mediaBenchPath(folder / "unzipped") }); });
    mediaBenchRow("extract zip vs unzip", unzipOurs, unzipTool);
    const double tarOurs = mediaBenchSeconds([&] { ArchiveCreation(ArchiveFormat::gz).run(mediaBenchRequest({ tree }, out), {}); });
    const double tarTool = mediaBenchSeconds([&] { mediaBenchTool("tar", { "-czf", mediaBenchPath(folder / "tool.tar.gz"), "-C", mediaBenchPath(folder.path()), "tree" }); });
    mediaBenchRow("create tar.gz vs tar -czf", tarOurs, tarTool);
    std::filesystem::create_directory(folder / "untarred");
    const double untarOurs = mediaBenchSeconds([&] { ArchiveExtraction().run(mediaBenchRequest({ out / "tree.tar.gz" }, folder / "untarred"), {}); });
    std::filesystem::create_directory(folder / "untarred-tool");
    const double untarTool = mediaBenchSeconds([&] { mediaBenchTool("tar", { "-xzf", mediaBenchPath(folder / "tool.tar.gz"), "-C", mediaBenchPath(folder / "untarred-tool") }); });
    mediaBenchRow("extract tar.gz vs tar -xzf", untarOurs, untarTool);
    return 0;
}
