/*
 * Passes a request along as a JSON file in an inbox folder and lets it be taken once. deliver()
 * writes the envelope under its request ID, consume() checks it and renames it from .json to
 * .consumed, and sweepInbox() removes what has expired. Each of the three holds an exclusive lock
 * on the folder, so that its checks and the change that follows are one step among callers taking
 * the same lock. decode() checks the shape of the text, while validate() checks nonce, request ID
 * and staged paths both at delivery and at consumption.
 */
#include "workflow/WorkflowEnvelope.h"

#include "Platform/AtomicFile.h"
#include "Platform/Base64.h"
#include "Platform/BoundedJson.h"
#include "Platform/JsonWriter.h"
#include "Platform/RegularFile.h"
#include "workflow/FolderListing.h"
#include "workflow/WorkflowError.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kivo {

namespace {

using nlohmann::json;

[[noreturn]] void fail(WorkflowError::Case kind)
{
    throw WorkflowError(kind);
}

// The inbox opened without following a link, and locked for the whole call.
class InboxLock {
public:
    explicit InboxLock(const std::filesystem::path& inbox)
    {
        m_fd = ::open(inbox.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd < 0)
            fail(WorkflowError::Case::invalidEnvelope);
        // Waits until any other holder lets go. A constructor that throws gets no destructor call,
        // so on failure the descriptor has to be closed here.
        if (::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            fail(WorkflowError::Case::database);
        }
    }
    ~InboxLock()
    {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// A link counts as present even when its target is missing, so a name it occupies is not taken for
// free.
bool existsAt(int dir, const std::string& name)
{
    struct stat status {};
    return ::fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Reads an inbox entry only when it is a regular file (never through a link) of
// bounded size; anything else is refused with an error of the file system.
std::string readEntry(int dir, const std::string& name)
{
    try {
        std::vector<std::uint8_t> bytes = readRegularFileAt(dir, name, std::int64_t(WorkflowEnvelope::maximumFileSize), RegularFileLinks::refuse);
        return { bytes.begin(), bytes.end() };
    } catch (const RegularFileLimitError&) {
        throw std::system_error(EFBIG, std::generic_category(), "envelope too large: " + name);
    }
}

const json& need(const json& object, const char* key)
{
    // On a value that is not an object, find() gives end(), so a "staged" entry holding plain text
    // is refused for its missing _0. The returned reference points into the object, which must
    // outlive it.
    auto it = object.find(key);
    if (it == object.end())
        throw EnvelopeDecodingError(std::string("missing key ") + key);
    return *it;
}

std::string needText(const json& object, const char* key)
{
    const json& value = need(object, key);
    if (!value.is_string())
        throw EnvelopeDecodingError(std::string("not a string: ") + key);
    return value.get<std::string>();
}

std::int64_t needInteger(const json& object, const char* key)
{
    const json& value = need(object, key);
    if (auto integer = exactInt64(value))
        return *integer;
    // Only the message differs: 1e300 is whole but does not fit and is called out of range, while
    // 1.5 or a text is called not an integer.
    if (value.is_number() && std::isfinite(value.get<double>()) && std::trunc(value.get<double>()) == value.get<double>())
        throw EnvelopeDecodingError(std::string("integer out of range: ") + key);
    throw EnvelopeDecodingError(std::string("not an integer: ") + key);
}

double needNumber(const json& object, const char* key)
{
    const json& value = need(object, key);
    if (!value.is_number())
        throw EnvelopeDecodingError(std::string("not a number: ") + key);
    return value.get<double>();
}

// Returns the canonical spelling rather than the text as found, so that later comparisons of IDs
// do not depend on how the file spelt them.
std::string needUUID(const json& object, const char* key)
{
    auto uuid = canonicalUUID(needText(object, key));
    if (!uuid)
        throw EnvelopeDecodingError(std::string("not a UUID: ") + key);
    return *uuid;
}

// A staged input's path: relative, without a NUL, and no ".." piece.
bool isRelativeStagedPath(const std::string& path)
{
    if (path.empty() || path[0] == '/' || path.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    // Takes the path piece by piece. In "a/../b" the first piece ends at 1, the next runs from 2
    // to 4 and is "..", so the path is refused; "a/..b" passes, since that piece is longer. The
    // last piece ends at size(), which puts start one past it and ends the loop.
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

}

// The request ID fills two fields, so envelopes with different request IDs give different keys
// even for the same operation and options. Nonce, target, inputs and dates do not enter the key.
StepKey WorkflowEnvelope::stepKey() const
{
    return StepKey { workflowID, requestID, operationID, operationVersion, requestID, optionsHash, "vesk-editor", 1 };
}

std::string WorkflowEnvelope::encode() const
{
    json list = json::array();
    // Each input becomes an object with one key naming its kind and the payload under _0, the
    // shape decode() expects. A bookmark is raw bytes, which a JSON string cannot hold as they
    // are, hence the base64.
    for (const auto& input : inputs) {
        if (input.kind == InputHandle::Kind::staged)
            list.push_back({ { "staged", { { "_0", input.payload } } } });
        else
            list.push_back({ { "bookmark", { { "_0", base64Encode(std::vector<std::uint8_t>(input.payload.begin(), input.payload.end())) } } } });
    }
    json out = {
        { "version", version },
        { "requestID", requestID },
        { "workflowID", workflowID },
        { "nonce", nonce },
        { "source", source },
        { "target", rawValue(target) },
        { "operationID", operationID },
        { "operationVersion", operationVersion },
        { "inputs", list },
        { "optionsHash", optionsHash },
        { "created", created },
        { "expires", expires },
    };
    JsonWriteOptions options;
    options.escapeSlashes = true;
    return writeJson(out, options);
}

// Turns text into an envelope or throws EnvelopeDecodingError, also for errors of the JSON parser.
// Only presence, type and form are checked: an empty nonce, a staged path with ".." or a past
// expiry still decodes, and is left to validate() and consume().
WorkflowEnvelope WorkflowEnvelope::decode(const std::string& text)
{
    json object;
    try {
        object = parseBoundedJson(text);
    } catch (const std::exception& error) {
        throw EnvelopeDecodingError(error.what());
    }
    if (!object.is_object())
        throw EnvelopeDecodingError("envelope is not an object");
    WorkflowEnvelope envelope;
    envelope.version = needInteger(object, "version");
    envelope.requestID = needUUID(object, "requestID");
    envelope.workflowID = needUUID(object, "workflowID");
    envelope.nonce = needText(object, "nonce");
    envelope.source = needText(object, "source");
    auto target = kivoProductFromRaw(needText(object, "target"));
    if (!target)
        throw EnvelopeDecodingError("unknown target");
    envelope.target = *target;
    envelope.operationID = needText(object, "operationID");
    envelope.operationVersion = needInteger(object, "operationVersion");
    const json& inputs = need(object, "inputs");
    if (!inputs.is_array())
        throw EnvelopeDecodingError("inputs is not an array");
    for (const auto& input : inputs) {
        if (!input.is_object())
            throw EnvelopeDecodingError("input is not an object");
        // Exactly one of the two kinds must be there: both give 2 and neither gives 0, and each is
        // refused. Other keys beside them are ignored.
        int recognised = int(input.contains("staged")) + int(input.contains("bookmark"));
        if (recognised != 1)
            throw EnvelopeDecodingError("Invalid number of keys found, expected one.");
        if (input.contains("staged")) {
            envelope.inputs.push_back(InputHandle::staged(needText(input.at("staged"), "_0")));
        } else {
            auto bytes = base64Decode(needText(input.at("bookmark"), "_0"));
            if (!bytes)
                throw EnvelopeDecodingError("bookmark is not base64");
            envelope.inputs.push_back(InputHandle::bookmark(std::string(bytes->begin(), bytes->end())));
        }
    }
    envelope.optionsHash = needText(object, "optionsHash");
    envelope.created = needNumber(object, "created");
    envelope.expires = needNumber(object, "expires");
    return envelope;
}

void WorkflowEnvelope::validate(const WorkflowEnvelope& envelope)
{
    if (envelope.nonce.empty())
        fail(WorkflowError::Case::invalidEnvelope);
    // The request ID names the inbox file: only the canonical upper-case UUID
    // text may, so it can neither leave the inbox nor miss its reader.
    if (canonicalUUID(envelope.requestID) != envelope.requestID)
        fail(WorkflowError::Case::invalidEnvelope);
    for (const auto& input : envelope.inputs) {
        // Only a staged payload is a path; a bookmark's bytes are not looked at here.
        if (input.kind == InputHandle::Kind::staged && !isRelativeStagedPath(input.payload))
            fail(WorkflowError::Case::invalidEnvelope);
    }
}

std::optional<std::filesystem::path> WorkflowEnvelope::confinedStagedPath(const std::filesystem::path& staging,
    const std::string& relative)
{
    if (!isRelativeStagedPath(relative))
        return std::nullopt;
    // No piece of the way may be a link: a link could lead out of staging.
    std::filesystem::path current = staging;
    struct stat status {};
    // Staging itself must exist and be a real folder, not a link to one.
    if (::lstat(current.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    // Normalising removes "." pieces and doubled slashes, so "a/./b//c" gives a, b and c below
    // staging. A trailing slash leaves an empty last piece, which is skipped.
    for (const auto& piece : std::filesystem::path(relative).lexically_normal()) {
        if (piece.empty() || piece == ".")
            continue;
        current /= piece;
        // A piece that does not exist is let through, so the returned path need not exist yet; the
        // caller has to handle that.
        if (::lstat(current.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            return std::nullopt;
    }
    return current;
}

void WorkflowEnvelope::deliver(const WorkflowEnvelope& envelope, const std::filesystem::path& inbox)
{
    validate(envelope);
    InboxLock lock(inbox);
    // Either name blocks delivery: .json is a request still waiting, .consumed one already taken.
    // Without the second check a used request ID could be delivered, and then consumed, once more.
    if (existsAt(lock.fd(), envelope.requestID + ".json") || existsAt(lock.fd(), envelope.requestID + ".consumed"))
        fail(WorkflowError::Case::alreadyConsumed);
    writeFileAtomically(inbox / (envelope.requestID + ".json"), envelope.encode(), { ReplaceMode::noReplace });
}

// Every check comes before the rename, so a call that is refused, for instance with the wrong
// nonce or target, leaves the .json in place for the right consumer.
WorkflowEnvelope WorkflowEnvelope::consume(const std::string& requestID, const std::string& nonce, KivoProductID consumer,
    const std::filesystem::path& inbox, WorkflowDate now, const std::optional<std::string>& operationID,
    const std::optional<std::int64_t>& operationVersion)
{
    auto id = canonicalUUID(requestID);
    if (!id)
        fail(WorkflowError::Case::invalidEnvelope);
    InboxLock lock(inbox);
    // Looked for before reading, because a consumed request has no .json any more and would
    // otherwise show up as a plain read error.
    if (existsAt(lock.fd(), *id + ".consumed"))
        fail(WorkflowError::Case::alreadyConsumed);
    WorkflowEnvelope envelope = decode(readEntry(lock.fd(), *id + ".json"));
    if (envelope.version != 1)
        fail(WorkflowError::Case::unsupportedVersion);
    // The file's name and its content must agree, or a file renamed to another ID would be
    // accepted under it.
    if (envelope.requestID != *id)
        fail(WorkflowError::Case::invalidEnvelope);
    // The envelope is valid from created up to, but not including, expires, and may span at most
    // 86400. With created 1000 and expires 87400 it is accepted at 1000 and at 87399 and refused
    // at 87400; with expires 87401 it is refused at any time.
    if (!(envelope.expires > now) || envelope.created > now || envelope.expires - envelope.created > 86400.0)
        fail(WorkflowError::Case::expired);
    if (envelope.target != consumer)
        fail(WorkflowError::Case::wrongTarget);
    if (envelope.nonce != nonce)
        fail(WorkflowError::Case::nonceMismatch);
    // An operation or version the caller leaves out is not compared.
    if (operationID && *operationID != envelope.operationID)
        fail(WorkflowError::Case::invalidEnvelope);
    if (operationVersion && *operationVersion != envelope.operationVersion)
        fail(WorkflowError::Case::unsupportedVersion);
    // The text comes from a file that need not have been written by deliver(), and decode() does
    // not check the nonce for emptiness or the staged paths.
    validate(envelope);
    // The rename is what takes the request: .json disappears and the marker appears in one step.
    // The marker keeps the envelope's content, which sweepInbox() needs to read its dates.
    if (::renameat2(lock.fd(), (*id + ".json").c_str(), lock.fd(), (*id + ".consumed").c_str(), RENAME_NOREPLACE) != 0)
        fail(WorkflowError::Case::database);
    return envelope;
}

void WorkflowEnvelope::sweepInbox(const std::filesystem::path& inbox, WorkflowDate now)
{
    // Only a real folder is swept: a link in its place (dangling or not) is
    // not followed, and holds nothing of ours to remove.
    struct stat status {};
    if (::lstat(inbox.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return;
    InboxLock lock(inbox);
    // The directory stream takes over the descriptor it is given, so it gets a duplicate; closing
    // that leaves the lock's own descriptor open and the lock held.
    int listing = ::dup(lock.fd());
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        throw std::system_error(errno, std::generic_category(), "list inbox");
    }
    for (const auto& name : takeFolderListingNames(dir)) {
        // The text after the last dot decides, so "a.b.json" counts as json, and a name without a
        // dot is passed over.
        auto dot = name.rfind('.');
        std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
        if (extension != "json" && extension != "consumed")
            continue;
        struct stat entryStatus {};
        if (::fstatat(lock.fd(), name.c_str(), &entryStatus, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(entryStatus.st_mode))
            continue;
        WorkflowEnvelope envelope;
        // An entry that cannot be read or decoded has no dates to go by, so it stays and the sweep
        // moves on.
        try {
            envelope = decode(readEntry(lock.fd(), name));
        } catch (const std::exception&) {
            continue;
        }
        if (envelope.expires > now)
            continue;
        // An expired .json goes at once, but a marker stays until created is more than 604800 ago,
        // so that deliver() keeps refusing its ID. With created 0 and expires 86400, a sweep at
        // 86400 removes the .json form but keeps the .consumed form, which goes only after 604800.
        bool remove = extension == "json" || now - envelope.created > 604800.0;
        if (!remove)
            continue;
        // The first entry that cannot be removed ends the sweep with an error; those after it stay
        // for a later call.
        if (::unlinkat(lock.fd(), name.c_str(), 0) != 0)
            throw std::system_error(errno, std::generic_category(), "remove " + name);
    }
}

}
