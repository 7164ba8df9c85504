/*
 * Turns a step's identity into the texts it is stored and uploaded under, and hashes input files
 * in a way that notices changes made meanwhile. toJson feeds rowKey, while objectKey hashes the
 * fields other than the workflow identifier into a storage path. Identifiers read by fromJson pass
 * through canonicalUUID, so spellings that differ only in case end in equal keys. inputDigest
 * compares file states taken around the read and looks for cancellation between chunks.
 */
#include "workflow/StepKey.h"

#include "KivoActions/Upload/Sha256.h"
#include "KivoActions/Upload/UploadSettings.h"
#include "Platform/JsonWriter.h"
#include "workflow/WorkflowError.h"

#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace kivo {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor number twice, perhaps after the system had given that
    // number to another file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

int openForReading(const std::filesystem::path& file)
{
    // O_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "open " + file.string());
    return fd;
}

void checkCancelled(const CancellationToken& cancellation)
{
    if (cancellation.isCancelled())
        throw WorkflowCancelled();
}

}

std::optional<std::string> canonicalUUID(const std::string& text)
{
    QUuid uuid = QUuid::fromString(QString::fromStdString(text));
    // fromString gives the null UUID both for bad text and for the valid all-zero UUID, so the
    // text itself has to tell the two apart.
    if (uuid.isNull() && text != "00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    // Only the bare hyphenated form is a UUID in the stored formats; braces are not.
    if (text.size() != 36)
        return std::nullopt;
    return uuid.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::string newUUIDText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

nlohmann::json StepKey::toJson() const
{
    nlohmann::json json = {
        { "workflowID", workflowID },
        { "stepID", stepID },
        { "operationID", operationID },
        { "operationVersion", operationVersion },
        { "inputSHA256", inputSHA256 },
        { "optionsHash", optionsHash },
        { "schema", schema },
    };
    // An unset destination leaves the key out altogether, so its row key differs from that of a
    // step whose destination is an empty text.
    if (destinationHash)
        json["destinationHash"] = *destinationHash;
    return json;
}

StepKey StepKey::fromJson(const nlohmann::json& json)
{
    StepKey key;
    auto uuid = canonicalUUID(json.at("workflowID").get<std::string>());
    if (!uuid)
        throw std::invalid_argument("workflowID is not a UUID");
    key.workflowID = *uuid;
    key.stepID = json.at("stepID").get<std::string>();
    key.operationID = json.at("operationID").get<std::string>();
    // get would convert 1.5 to 1 without complaint and so yield the key of a different step.
    if (!json.at("operationVersion").is_number_integer() || !json.at("schema").is_number_integer())
        throw std::invalid_argument("version is not an integer");
    key.operationVersion = json.at("operationVersion").get<std::int64_t>();
    key.inputSHA256 = json.at("inputSHA256").get<std::string>();
    key.optionsHash = json.at("optionsHash").get<std::string>();
    if (auto it = json.find("destinationHash"); it != json.end() && !it->is_null())
        key.destinationHash = it->get<std::string>();
    key.schema = json.at("schema").get<std::int64_t>();
    return key;
}

std::string StepKey::rowKey() const
{
    // A step's claim, heartbeat and commit each ask for the same key's row key,
    // twice inside their write transaction (to read the record and to write it),
    // while the database is locked for every process of the family: the last key
    // asked for on this thread keeps its row key.
    thread_local StepKey lastKey;
    thread_local std::string lastRowKey;
    // On a new thread lastKey equals a default StepKey, so it is the empty row text that shows
    // nothing has been kept yet.
    if (!lastRowKey.empty() && lastKey == *this)
        return lastRowKey;
    JsonWriteOptions options;
    options.escapeSlashes = true;
    std::string row = writeJson(toJson(), options);
    lastKey = *this;
    lastRowKey = row;
    return row;
}

std::string canonicalSettingsJson(const UploadSettings& settings)
{
    JsonWriteOptions options;
    options.escapeSlashes = true;
    return writeJson(settings.toJson(), options);
}

std::string StepKey::objectKey(const std::string& fileName, const UploadSettings& settings) const
{
    std::string joined;
    const std::string parts[] = { stepID, operationID, std::to_string(operationVersion), inputSHA256, optionsHash,
        destinationHash.value_or(std::string()), std::to_string(schema) };
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        // The zero byte marks the field borders: "ab" with "c" and "a" with "bc" would otherwise
        // join to the same text and hash alike. An unset destination still takes up its slot, as
        // empty text.
        if (i > 0)
            joined.push_back('\0');
        joined += parts[i];
    }
    std::string lowerID = QString::fromStdString(workflowID).toLower().toStdString();
    return settings.objectKey(lowerID + "/" + Sha256::hexOf(joined) + "/" + fileName);
}

StepKey::FileState StepKey::FileState::capture(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw std::system_error(EIO, std::generic_category(), "fstat");
    FileState state;
    state.device = std::int32_t(status.st_dev);
    state.inode = std::uint64_t(status.st_ino);
    state.size = std::int64_t(status.st_size);
    state.modifiedSeconds = status.st_mtim.tv_sec;
    state.modifiedNanoseconds = status.st_mtim.tv_nsec;
    // The change time is kept beside the modification time because a program can set the latter
    // back to an old value, and doing so moves the change time on.
    state.changedSeconds = status.st_ctim.tv_sec;
    state.changedNanoseconds = status.st_ctim.tv_nsec;
    return state;
}

StepKey::FileState StepKey::FileState::ofFile(const std::filesystem::path& file)
{
    Descriptor fd(openForReading(file));
    return capture(fd.get());
}

std::string StepKey::inputDigest(const std::filesystem::path& file, const CancellationToken& cancellation)
{
    checkCancelled(cancellation);
    Descriptor first(openForReading(file));
    FileState before = FileState::capture(first.get());
    Sha256 digest;
    checkCancelled(cancellation);
    std::string chunk(1 << 20, '\0');
    for (;;) {
        ssize_t count = ::read(first.get(), chunk.data(), chunk.size());
        if (count < 0) {
            // A signal interrupted the call before it read anything, so the same read is simply
            // repeated.
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "read " + file.string());
        }
        if (count == 0)
            break;
        digest.update(chunk.data(), std::size_t(count));
        std::this_thread::yield();
        // Checked once per chunk, so a cancelled call reads at most one more chunk of 1 MiB; the
        // exception closes the file through Descriptor.
        checkCancelled(cancellation);
    }
    checkCancelled(cancellation);
    FileState after = FileState::capture(first.get());
    // The first descriptor keeps referring to the file it opened, so only a fresh open by path
    // shows whether the name now leads to another one. If the path is gone by now, the open error
    // is thrown ahead of both comparisons.
    Descriptor second(openForReading(file));
    if (before != after)
        throw WorkflowError(WorkflowError::Case::inputChanged);
    FileState current = FileState::capture(second.get());
    if (before != current)
        throw WorkflowError(WorkflowError::Case::inputChanged);
    auto bytes = digest.finish();
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (auto b : bytes) {
        // One byte gives two digits, high half first: 0x3a splits into 3 and 10 and becomes "3a".
        text.push_back(hex[b >> 4]);
        text.push_back(hex[b & 15]);
    }
    return text;
}

}
