/*
 * Tells a compressed tar from a single compressed file by looking at the bytes. isCompressed()
 * checks the file's first bytes, and holdsTar() lets the decompressor expand just the start
 * through a pipe. beginsTar() then judges those bytes, either by the header checksum or as an
 * empty archive of zeros.
 */
#include "KivoEngines/Archive/ArchiveCompressedStream.h"

#include "KivoEngines/Archive/ArchiveToolProcess.h"
#include "KivoEngines/Archive/ArchiveToolRunner.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace kivo {

namespace {

constexpr std::size_t tarBlockSize = 512;
// GNU tar and bsdtar pad an archive to 20 blocks; an empty one is only zeros.
constexpr std::size_t tarRecordSize = 20 * tarBlockSize;

// The header's checksum: the sum of its bytes with the checksum field taken as spaces.
bool compressedTarChecksumHolds(std::string_view block)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < tarBlockSize; ++i)
        sum += i >= 148 && i < 156 ? unsigned(' ') : static_cast<unsigned char>(block[i]);
    // The stored sum is octal text, perhaps after spaces: "0012" is 10. Reading stops at the first
    // other character, and a field without digits fails.
    std::size_t i = 148;
    while (i < 156 && block[i] == ' ')
        ++i;
    unsigned stored = 0;
    std::size_t digits = 0;
    for (; i < 156 && block[i] >= '0' && block[i] <= '7'; ++i, ++digits)
        stored = stored * 8 + unsigned(block[i] - '0');
    return digits > 0 && stored == sum;
}

}

bool ArchiveCompressedStream::isCompressed(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::array<char, 6> magic {};
    in.read(magic.data(), magic.size());
    const std::string_view head(magic.data(), static_cast<std::size_t>(in.gcount()));
    // The xz literal is split so that the 7 isn't read as part of the hex escape. Its length is
    // given because it ends in a zero byte.
    return head.starts_with("\x1f\x8b") || head.starts_with("BZh") || head.starts_with(std::string_view("\xfd" "7zXZ\0", 6));
}

bool ArchiveCompressedStream::beginsTar(std::string_view head, bool streamEnded)
{
    if (head.size() < tarBlockSize)
        return false;
    // Zeros count only as a whole, ended stream of 2 to 20 blocks: 1024 bytes pass, 512 or 10752
    // don't.
    if (std::all_of(head.begin(), head.end(), [](char c) { return c == '\0'; }))
        return streamEnded && head.size() % tarBlockSize == 0 && head.size() <= tarRecordSize && head.size() >= 2 * tarBlockSize;
    return compressedTarChecksumHolds(head.substr(0, tarBlockSize));
}

bool ArchiveCompressedStream::holdsTar(const std::filesystem::path& file)
{
    std::optional<ArchiveToolProcess> tool;
    try {
        tool.emplace(archiveDecompressorPath, std::vector<std::string> { "--", file.string() }, -1, -1);
    } catch (const std::system_error&) {
        return false;
    }
    std::string head;
    bool ended = false;
    std::array<char, 4096> buffer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // At exactly 10240 bytes it reads once more, to learn whether the stream ends there.
    while (head.size() <= tarRecordSize && std::chrono::steady_clock::now() < deadline) {
        pollfd descriptor { tool->outputPipe(), POLLIN, 0 };
        ::poll(&descriptor, 1, 50);
        const ssize_t count = ::read(tool->outputPipe(), buffer.data(), buffer.size());
        if (count == 0) {
            ended = true;
            break;
        }
        if (count > 0)
            head.append(buffer.data(), static_cast<std::size_t>(count));
        else if (errno != EAGAIN && errno != EINTR)
            break;
    }
    // The decompressor may still be writing output nobody will read, so it is stopped before the
    // wait.
    tool->terminate();
    tool->wait();
    // The one byte beyond the limit is kept so that a longer run of zeros is not taken for an
    // empty archive.
    return beginsTar(std::string_view(head).substr(0, std::min(head.size(), tarRecordSize + 1)), ended);
}

}
