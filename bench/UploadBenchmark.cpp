// Uploads one large file to a local moto server, first through our storage
// client and then through `aws s3 cp`, and prints both throughputs and our
// peak memory during the upload. Usage: UploadBenchmark [size in MiB, default 1024]
#include "KivoActions/CurlTransport.h"
#include "KivoActions/S3Client.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/LoopbackCertificate.h"
#include "testsupport/MotoProcess.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTemporaryDir>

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

    // Peak memory of the upload alone: reset the high-water mark first.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long baseline = statusField("VmRSS:");
    auto started = std::chrono::steady_clock::now();
    client.upload(file, "ours.bin", {});
    double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long peak = statusField("VmHWM:");

    started = std::chrono::steady_clock::now();
    bool awsOk = run("aws", QStringList { "s3", "cp", QString::fromStdString(file), "s3://bench/aws.bin", "--only-show-errors" } + common,
        environment);
    double aws = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    moto.reset();

    const double mib = double(size) / (1024 * 1024);
    std::printf("file                 %lld MiB\n", static_cast<long long>(mebibytes));
    std::printf("kivo S3Client        %.2f s   %.1f MiB/s\n", ours, mib / ours);
    if (awsOk)
        std::printf("aws s3 cp            %.2f s   %.1f MiB/s\n", aws, mib / aws);
    std::printf("kivo peak RSS        %.1f MiB (baseline %.1f MiB, growth %.1f MiB; one part is %.1f MiB)\n", peak / 1024.0,
        baseline / 1024.0, (peak - baseline) / 1024.0, double(S3Client::effectivePartSize(client.partSize, size)) / (1024 * 1024));
    return 0;
}
