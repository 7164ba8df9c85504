// Uploads one large file to a local moto server through our storage client and
// through `aws s3 cp`, in rounds that alternate which goes first (the second
// meets a server that has already stored a file that size), and prints both
// throughputs, each client's own CPU and our peak memory during the upload.
// moto bounds the throughput of both, so the clients' CPU is the fairer figure.
// Usage: UploadBenchmark [size in MiB, default 1024] [rounds, default 3]
#include "KivoActions/Upload/CurlTransport.h"
#include "KivoActions/Upload/S3Client.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/LoopbackCertificate.h"
#include "testsupport/MotoProcess.h"
#include "bench/RecordingBenchSupport.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>

using namespace kivo;

namespace {

long statusField(const char* name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name, 0) == 0)
            return std::stol(line.substr(std::strlen(name)));
    return -1;
}

bool run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    test::HelperRun result = test::runHelperProcess(program, arguments, environment, -1);
    if (!result.succeeded)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), result.error.c_str());
    return result.succeeded;
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::int64_t mebibytes = argc > 1 ? std::atoll(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::int64_t size = mebibytes * 1024 * 1024;

    QTemporaryDir folder;
    const QString dir = folder.path();
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("AWS_ACCESS_KEY_ID", "benchmark");
    environment.insert("AWS_SECRET_ACCESS_KEY", "benchmark");
    environment.insert("AWS_DEFAULT_REGION", "us-east-1");
    environment.insert("AWS_EC2_METADATA_DISABLED", "true");
    const test::LoopbackCertificate loopback(dir.toStdString());
    const QString certificate = QString::fromStdString(loopback.certificate);

    // The file, written a MiB at a time so that making it costs no memory.
    const std::string file = (dir + "/upload.bin").toStdString();
    {
        std::ofstream stream(file, std::ios::binary);
        std::mt19937_64 random(7);
        std::string block(1 << 20, '\0');
        for (std::int64_t written = 0; written < size; written += std::int64_t(block.size())) {
            for (std::size_t i = 0; i < block.size(); i += 8) {
                auto value = random();
                std::memcpy(block.data() + i, &value, 8);
            }
            stream.write(block.data(), std::streamsize(block.size()));
        }
    }

    std::fprintf(stderr, "moto log: %s/moto.log\n", qPrintable(dir));
    folder.setAutoRemove(std::getenv("KIVO_KEEP_BENCH_DIR") == nullptr);
    auto moto = std::make_unique<test::MotoProcess>(loopback, environment, dir + "/moto.log");
    if (!moto->isListening()) {
        std::fprintf(stderr, "moto did not start: %s\n", moto->failure().c_str());
        return 1;
    }
    const QString endpoint = QString::fromStdString(moto->endpoint());
    const QStringList common { "--endpoint-url", endpoint, "--ca-bundle", certificate };
    if (!run("aws", QStringList { "s3api", "create-bucket", "--bucket", "bench" } + common, environment))
        return 1;

    CurlTransport::Options options;
    options.certificateAuthorityFile = certificate.toStdString();
    S3Client client(S3Configuration { endpoint.toStdString(), "bench", "us-east-1", { "benchmark", "benchmark" } },
        std::make_shared<CurlTransport>(options));

    const double mib = double(size) / (1024 * 1024);
    std::printf("file %lld MiB, %d rounds, load average %s\n", static_cast<long long>(mebibytes), rounds,
        recordingbench::loadAverage().c_str());
    std::printf("%-7s %-6s %9s %11s %11s\n", "round", "client", "wall s", "MiB/s", "client CPU s");
    long peak = 0, baseline = 0;
    int upload = 0;
    auto uploadOurs = [&](int round) {
        // Peak memory of the upload alone: reset the high-water mark first.
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        baseline = statusField("VmRSS:");
        const double cpuBefore = recordingbench::cpuSeconds(RUSAGE_SELF);
        const auto started = std::chrono::steady_clock::now();
        client.upload(file, "ours-" + std::to_string(++upload) + ".bin", {});
        const double wall = recordingbench::wallSince(started);
        const double cpu = recordingbench::cpuSeconds(RUSAGE_SELF) - cpuBefore;
        peak = std::max(peak, statusField("VmHWM:"));
        std::printf("%-7d %-6s %9.2f %11.1f %11.2f\n", round, "kivo", wall, mib / wall, cpu);
    };
    auto uploadAws = [&](int round) {
        // moto is not reaped before the end, so the children's CPU is aws's alone.
        const double cpuBefore = recordingbench::cpuSeconds(RUSAGE_CHILDREN);
        const auto started = std::chrono::steady_clock::now();
        const bool ok = run("aws",
            QStringList { "s3", "cp", QString::fromStdString(file),
                QStringLiteral("s3://bench/aws-%1.bin").arg(++upload), "--only-show-errors" }
                + common,
            environment);
        const double wall = recordingbench::wallSince(started);
        const double cpu = recordingbench::cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
        if (ok)
            std::printf("%-7d %-6s %9.2f %11.1f %11.2f\n", round, "aws", wall, mib / wall, cpu);
        else
            std::printf("%-7d %-6s failed\n", round, "aws");
    };
    for (int round = 1; round <= rounds; ++round) {
        if (round % 2) {
            uploadOurs(round);
            uploadAws(round);
        } else {
            uploadAws(round);
            uploadOurs(round);
        }
    }
    moto.reset();
    std::printf("kivo peak RSS %.1f MiB (baseline %.1f MiB, growth %.1f MiB; one part is %.1f MiB)\n", peak / 1024.0,
        baseline / 1024.0, (peak - baseline) / 1024.0, double(S3Client::effectivePartSize(client.partSize, size)) / (1024 * 1024));
    return 0;
}
