// The media and archive engines against the command-line tools doing the same
// work with the same settings, in one run on one machine. Whole process
// against whole process: ours runs as a child of this driver (this program
// again, with "--ours"), started and ended as the tool is, so both sides pay
// for a process start and both are measured the same way (wait4: wall, CPU
// of the process and the children it waited for, peak resident memory).
// Each row runs ours and each tool in turns whose order alternates (ours
// first, then last), and checks that both sides wrote the same thing: the
// same streams and duration (ffprobe), the same entries (bsdtar -t), the same
// files and sizes extracted.
//   taskset -c 0,1 build/bench/MediaArchiveBenchmark [seconds of 1080p movie] [MiB of archive input] [turns]

#include "KivoEngines/Archive/ArchiveCreation.h"
#include "KivoEngines/Archive/ArchiveExtraction.h"
#include "KivoEngines/Media/VideoCompress.h"
#include "KivoEngines/Media/VideoConversion.h"
#include "KivoEngines/Media/VideoJoin.h"
#include "bench/RecordingBenchSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace {

using namespace kivo;
using namespace kivo::recordingbench;

OperationRequest mediaBenchRequest(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder)
{
    OperationRequest request;
    for (const auto& file : files)
        request.items.emplace_back(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    request.outputDirectory = QUrl::fromLocalFile(QString::fromStdString(folder.string()));
    return request;
}

// The "--ours" child: one engine call, inputs then the output folder last.
int mediaBenchOurs(const std::string& operation, std::vector<std::filesystem::path> paths)
{
    const std::filesystem::path out = paths.back();
    paths.pop_back();
    const OperationRequest request = mediaBenchRequest(paths, out);
    if (operation == "mp4")
        VideoConversion(VideoFormat::mp4).run(request, {});
    else if (operation == "compress")
        VideoCompress({ VideoCompressionPreset::p720 }).run(request, {});
    else if (operation == "join")
        VideoJoin().run(request, {});
    else if (operation == "zip")
        ArchiveCreation(ArchiveFormat::zip).run(request, {});
    else if (operation == "gz")
        ArchiveCreation(ArchiveFormat::gz).run(request, {});
    else if (operation == "extract")
        ArchiveExtraction().run(request, {});
    else
        return 2;
    return 0;
}

// A command run with its output folder: the program, its arguments and the
// folder it runs in (none: the driver's), "{out}" standing for the output folder.
struct MediaBenchSide {
    std::string name;
    std::string program;
    std::vector<std::string> arguments;
    std::string directory;
};

// The one thing a side wrote into its empty output folder (a hidden work
// folder an engine keeps beside its output is not it).
std::filesystem::path mediaBenchWritten(const std::filesystem::path& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().front() != '.')
            return entry.path();
    return {};
}

// An archive's entries as bsdtar lists them, without "./" and a folder's
// trailing "/", sorted; zip -r, tar and ours name folders differently.
std::string archiveSummary(const std::filesystem::path& folder)
{
    const ProcessRun listing = measureProcess("bsdtar", { "-tf", mediaBenchWritten(folder).string() }, 600'000);
    std::set<std::string> names;
    std::istringstream lines(listing.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("./", 0) == 0)
            line.erase(0, 2);
        while (!line.empty() && line.back() == '/')
            line.pop_back();
        if (!line.empty() && line != ".")
            names.insert(line);
    }
    std::string joined = std::to_string(names.size()) + " entries:";
    for (const auto& name : names)
        joined += " " + name;
    return joined;
}

// The files an extraction left: each one's path and size, below the deepest
// folder that holds them all (ours puts an archive's contents in a folder
// named for the archive, the tools beside it: the same files either way).
std::string extractedSummary(const std::filesystem::path& folder)
{
    std::filesystem::path top = folder;
    for (;;) {
        std::vector<std::filesystem::path> entries;
        for (const auto& entry : std::filesystem::directory_iterator(top))
            if (entry.path().filename().string().front() != '.')
                entries.push_back(entry.path());
        if (entries.size() != 1 || !std::filesystem::is_directory(entries.front()))
            break;
        top = entries.front();
    }
    std::map<std::string, std::uintmax_t> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), top).string()] = entry.file_size();
    std::string joined = std::to_string(files.size()) + " files:";
    for (const auto& [name, size] : files)
        joined += " " + name + "=" + std::to_string(size);
    return joined;
}

std::string movieWrittenSummary(const std::filesystem::path& folder)
{
    return movieSummary(mediaBenchWritten(folder));
}

std::string mediaBenchShort(const std::string& summary)
{
    return summary.size() > 90 ? summary.substr(0, 87) + "..." : summary;
}

struct MediaBenchFigures {
    std::vector<double> wall, cpu, peak;
};

// Runs every side `turns` times, the order reversed on every other turn;
// prints the medians, the ratios of ours to each tool, the load, and
// whether each tool wrote what ours wrote. Each output folder is emptied
// after its turn; the first turn's are compared.
void mediaBenchRow(const char* what, const std::filesystem::path& runs, const std::vector<MediaBenchSide>& sides, int turns,
    const std::function<std::string(const std::filesystem::path&)>& summary)
{
    std::vector<MediaBenchFigures> figures(sides.size());
    std::vector<std::string> written(sides.size());
    const std::string loadBefore = loadAverage();
    for (int turn = 0; turn < turns; ++turn) {
        for (std::size_t k = 0; k < sides.size(); ++k) {
            const std::size_t s = turn % 2 == 0 ? k : sides.size() - 1 - k;
            const MediaBenchSide& side = sides[s];
            const auto out = runs / (std::to_string(turn) + "-" + std::to_string(s));
            std::filesystem::create_directories(out);
            const auto filled = [&](std::string text) {
                if (const auto at = text.find("{out}"); at != std::string::npos)
                    text.replace(at, 5, out.string());
                return text;
            };
            std::vector<std::string> arguments;
            for (const auto& argument : side.arguments)
                arguments.push_back(filled(argument));
            const ProcessRun run = measureProcess(side.program, arguments, 1'800'000, filled(side.directory));
            figures[s].wall.push_back(run.wallSeconds);
            figures[s].cpu.push_back(run.cpuSeconds);
            figures[s].peak.push_back(run.peakMegabytes);
            if (turn == 0)
                written[s] = run.succeeded ? summary(out) : "failed";
            std::filesystem::remove_all(out);
        }
    }
    std::printf("%s (%d turns, order alternating; load %s before, %s after)\n", what, turns, loadBefore.c_str(), loadAverage().c_str());
    for (std::size_t s = 0; s < sides.size(); ++s) {
        const MediaBenchFigures& f = figures[s];
        std::printf("  %-26s wall %7.2f s  CPU %7.2f s  peak %7.1f MB", sides[s].name.c_str(), median(f.wall), median(f.cpu), median(f.peak));
        if (s > 0)
            std::printf("  ours/this: wall %.2fx CPU %.2fx peak %.2fx; output %s", median(figures[0].wall) / median(f.wall),
                median(figures[0].cpu) / median(f.cpu), median(figures[0].peak) / median(f.peak),
                written[s] == written[0] ? "the same" : "DIFFERS");
        std::printf("\n");
    }
    std::printf("  ours wrote: %s\n", mediaBenchShort(written[0]).c_str());
    for (std::size_t s = 1; s < sides.size(); ++s)
        if (written[s] != written[0])
            std::printf("  %s wrote: %s\n", sides[s].name.c_str(), mediaBenchShort(written[s]).c_str());
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 3 && std::strcmp(argv[1], "--ours") == 0)
        return mediaBenchOurs(argv[2], std::vector<std::filesystem::path>(argv + 3, argv + argc));
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int mebibytes = argc > 2 ? std::atoi(argv[2]) : 256;
    const int turns = argc > 3 ? std::max(2, std::atoi(argv[3])) : 6;
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    test::TemporaryFolder folder;
    const auto runs = folder / "runs";
    std::printf("%s, %ld cores, load %s at the start; whole process against whole process\n",
        QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8().constData(), sysconf(_SC_NPROCESSORS_ONLN), loadAverage().c_str());

    // A 1080p QuickTime movie with sound, and two more clips of it for the join.
    const auto movie = (folder / "movie.mov").string();
    const std::string duration = std::to_string(seconds);
    measureProcess("ffmpeg", { "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=" + duration, "-f", "lavfi", "-i",
                                  "sine=duration=" + duration, "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-shortest", movie },
        600'000);
    const auto b = (folder / "b.mov").string(), c = (folder / "c.mov").string();
    std::filesystem::copy_file(movie, b);
    std::filesystem::copy_file(movie, c);

    mediaBenchRow("MOV to MP4, passthrough", runs,
        { { "kivo", self, { "--ours", "mp4", movie, "{out}" } },
            { "ffmpeg -c copy", "ffmpeg", { "-v", "error", "-i", movie, "-c", "copy", "-movflags", "+faststart", "movie.mp4" }, "{out}" } },
        turns, movieWrittenSummary);
    mediaBenchRow("compress to 720p HEVC", runs,
        { { "kivo", self, { "--ours", "compress", movie, "{out}" } },
            { "ffmpeg libx265", "ffmpeg",
                { "-v", "error", "-i", movie, "-vf", "scale=1280:720,setsar=1,format=yuv420p", "-c:v", "libx265", "-crf", "28", "-preset",
                    "medium", "-x265-params", "log-level=error", "-tag:v", "hvc1", "-c:a", "copy", "-movflags", "+faststart", "small.mp4" },
                "{out}" } },
        turns, movieWrittenSummary);
    {
        std::ofstream list(folder / "list.txt");
        for (const auto& clip : { movie, b, c })
            list << "file '" << clip << "'\n";
    }
    mediaBenchRow("join three clips", runs,
        { { "kivo", self, { "--ours", "join", movie, b, c, "{out}" } },
            { "ffmpeg concat -c copy", "ffmpeg",
                { "-v", "error", "-f", "concat", "-safe", "0", "-i", (folder / "list.txt").string(), "-c", "copy", "-movflags", "+faststart",
                    "joined.mp4" },
                "{out}" } },
        turns, movieWrittenSummary);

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
    // The archives extracted below, made once by the tools.
    const std::string parent = folder.path().string(), zipFile = (folder / "tree.zip").string(), gzFile = (folder / "tree.tar.gz").string();
    measureProcess("bsdtar", { "--format", "zip", "-cf", zipFile, "-C", parent, "tree" }, 600'000);
    measureProcess("bsdtar", { "-czf", gzFile, "-C", parent, "tree" }, 600'000);

    mediaBenchRow("create zip", runs,
        { { "kivo", self, { "--ours", "zip", tree.string(), "{out}" } },
            { "zip -r", "zip", { "-qr", "{out}/tree.zip", "tree" }, parent },
            { "bsdtar --format zip", "bsdtar", { "--format", "zip", "-cf", "{out}/tree.zip", "-C", parent, "tree" } } },
        turns, archiveSummary);
    mediaBenchRow("extract zip", runs,
        { { "kivo", self, { "--ours", "extract", zipFile, "{out}" } }, { "unzip", "unzip", { "-q", zipFile, "-d", "{out}" } },
            { "bsdtar -x", "bsdtar", { "-xf", zipFile, "-C", "{out}" } } },
        turns, extractedSummary);
    mediaBenchRow("create tar.gz", runs,
        { { "kivo", self, { "--ours", "gz", tree.string(), "{out}" } },
            { "tar -czf", "tar", { "-czf", "{out}/tree.tar.gz", "-C", parent, "tree" } },
            { "bsdtar -czf", "bsdtar", { "-czf", "{out}/tree.tar.gz", "-C", parent, "tree" } } },
        turns, archiveSummary);
    mediaBenchRow("extract tar.gz", runs,
        { { "kivo", self, { "--ours", "extract", gzFile, "{out}" } }, { "tar -xzf", "tar", { "-xzf", gzFile, "-C", "{out}" } },
            { "bsdtar -xzf", "bsdtar", { "-xzf", gzFile, "-C", "{out}" } } },
        turns, extractedSummary);
    return 0;
}
