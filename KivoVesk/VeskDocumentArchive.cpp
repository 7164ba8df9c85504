/*
 * Saves a document as a package folder, with a JSON manifest and one PNG per layer, and loads it
 * back under fixed limits on bytes, pixels and text. Writing validates first, builds the whole
 * package at a staging path and then swaps it into place. Reading lists the folder, checks the
 * manifest and its version, validates the document without layers, and only then decodes images
 * against a shrinking pixel budget before validating again. Content faults found here are thrown
 * as ArchiveError, failed system calls as filesystem_error.
 */
#include "KivoVesk/VeskDocumentArchive.h"

#include "KivoVesk/VeskDecodingError.h"
#include "KivoVesk/VeskJsonCoding.h"
#include "KivoVesk/VeskPackageStaging.h"

#include "KivoEngines/Image/ImageConversionError.h"
#include "KivoEngines/Image/PngCodec.h"
#include "Platform/AtomicFile.h"
#include "Platform/BoundedJson.h"
#include "Platform/JsonWriter.h"

#include <nlohmann/json.hpp>

#include <QtCore/QUuid>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

using nlohmann::json;
using ArchiveError = VeskDocumentArchive::ArchiveError;
using ErrorCase = ArchiveError::Case;
namespace fs = std::filesystem;

namespace {

// Written into each manifest; read() accepts exactly this number, so raising it makes packages
// with the old number unreadable unless read() learns to take both.
constexpr std::int64_t formatVersion = 1;

const char* caseDescription(ErrorCase errorCase)
{
    switch (errorCase) {
    case ErrorCase::unsupportedVersion: return "unsupported document package version";
    case ErrorCase::invalidManifest: return "invalid document package manifest";
    case ErrorCase::invalidDocument: return "invalid document";
    case ErrorCase::invalidImage: return "invalid layer image";
    case ErrorCase::imageTooLarge: return "layer images too large";
    case ErrorCase::archiveTooLarge: return "document package too large";
    }
    return "document package error";
}

[[noreturn]] void fail(ErrorCase errorCase)
{
    throw ArchiveError(errorCase);
}

// The default argument reads errno at the moment of the call. A caller that makes another system
// call in between has to save errno first and pass it in, as listPackage does.
[[noreturn]] void throwSystemError(const char* what, const fs::path& path, int error = errno)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A file descriptor closed on scope exit.
class FileDescriptor {
public:
    // A negative number stands for no open file, so a failed open can be wrapped directly and
    // tested through get().
    explicit FileDescriptor(int fd = -1) : m_fd(fd) { }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Copies are forbidden because two owners would close the same number twice, and by then it
    // may belong to another file.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

bool finite(double value) { return std::isfinite(value); }

bool finite(VeskPoint point) { return finite(point.x) && finite(point.y); }

// Origin, size and far corner all finite.
bool finite(const VeskRect& rect)
{
    // The far corner needs its own test: an origin of 1e308 and a width of 1e308 are both finite,
    // but their sum is infinite.
    return finite(rect.origin.x) && finite(rect.origin.y) && finite(rect.size.width) && finite(rect.size.height)
        && finite(rect.origin.x + rect.size.width) && finite(rect.origin.y + rect.size.height);
}

bool finite(const VeskColor& color)
{
    return finite(color.red) && finite(color.green) && finite(color.blue) && finite(color.alpha);
}

bool geometryFinite(const AnnotationKind& kind)
{
    return std::visit(
        [](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            // The last branch takes every remaining kind to have a list of points. A new kind
            // without one fails to compile here instead of passing unchecked.
            if constexpr (std::is_same_v<T, AnnotationKind::Arrow> || std::is_same_v<T, AnnotationKind::Line>)
                return finite(value.from) && finite(value.to);
            else if constexpr (std::is_same_v<T, AnnotationKind::Shape> || std::is_same_v<T, AnnotationKind::Emoji>
                || std::is_same_v<T, AnnotationKind::Redact>)
                return finite(value.rect);
            else if constexpr (std::is_same_v<T, AnnotationKind::Text>)
                return finite(value.content.rect);
            else if constexpr (std::is_same_v<T, AnnotationKind::Counter>)
                return finite(value.center);
            else
                return std::all_of(value.points.begin(), value.points.end(), [](VeskPoint p) { return finite(p); });
        },
        kind.payload());
}

// UTF-8 length of a UTF-16 string without converting it; a lone surrogate
// becomes the three-byte replacement character, as the encoder writes it.
std::uint64_t utf8Length(const QString& text)
{
    // For example "é" counts 2 bytes, "€" counts 3, and an emoji stored as a surrogate pair counts
    // 4.
    std::uint64_t length = 0;
    const qsizetype count = text.size();
    for (qsizetype index = 0; index < count; ++index) {
        const char16_t unit = text.at(index).unicode();
        if (unit < 0x80)
            length += 1;
        else if (unit < 0x800)
            length += 2;
        else if (QChar::isHighSurrogate(unit) && index + 1 < count && QChar::isLowSurrogate(text.at(index + 1).unicode())) {
            // The pair is counted as one character, so its second half is stepped over here and
            // not counted again as a lone surrogate.
            length += 4;
            ++index;
        } else
            length += 3;
    }
    return length;
}

// Whether width x height pixels fit in what is left, without overflowing.
bool fitsBudget(std::uint64_t width, std::uint64_t height, std::uint64_t remaining)
{
    // Rounding down in the division loses nothing: with 10 pixels left and a width of 4, 10 / 4
    // gives 2, and 2 is indeed the greatest height that fits.
    return width <= remaining && (width == 0 || height <= remaining / width);
}

std::string layerFileName(const QUuid& id)
{
    // read() compares stored file names with this result letter by letter, so a change of case or
    // suffix would make existing packages unreadable.
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString() + ".png";
}

// A UUID in the 8-4-4-4-12 form, either case, nothing around it.
std::optional<QUuid> parseUuid(const std::string& text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        const bool dash = index == 8 || index == 13 || index == 18 || index == 23;
        // The cast matters because isxdigit is undefined for negative values, which a plain char
        // may hold for bytes above 127.
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    const QUuid id = QUuid::fromString(QLatin1String(text.data(), qsizetype(text.size())));
    // QUuid returns the null id for text it cannot parse, but the all-zero text also means that
    // id, so only this exact spelling may produce it.
    if (id.isNull() && text != "00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return id;
}

// Reads exactly `expected` bytes from an open regular file; a file of any other
// length changed since it was listed.
std::string readExactly(int fd, std::uint64_t expected, const fs::path& path)
{
    // Asks the open descriptor and not the path, so the size and type belong to the very file that
    // is read below, even if the name has since been given to another one.
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throwSystemError("stat", path);
    if (!S_ISREG(info.st_mode) || info.st_size < 0 || std::uint64_t(info.st_size) != expected)
        fail(ErrorCase::invalidManifest);
    // Read into our own buffer rather than mapping the file: a mapped file that
    // someone truncates while we decode it would kill the process with SIGBUS.
    std::string bytes(expected, '\0');
    std::uint64_t done = 0;
    while (done < expected) {
        // One call asks for at most 16 MiB and may return less, so the loop goes on from the bytes
        // already read.
        const ssize_t count = ::read(fd, bytes.data() + done, std::min<std::uint64_t>(expected - done, 1 << 24));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError("read", path);
        }
        // The file ended early, so it was cut short after its size was checked above.
        if (count == 0)
            fail(ErrorCase::invalidManifest);
        done += std::uint64_t(count);
    }
    // Tries for one byte past the expected end: getting one means that the file grew while it was
    // being read.
    char extra;
    ssize_t more;
    do {
        more = ::read(fd, &extra, 1);
    } while (more < 0 && errno == EINTR);
    if (more != 0)
        fail(ErrorCase::invalidManifest);
    return bytes;
}

// Opens a package entry without following links and without blocking on a FIFO.
int openEntry(int directory, const std::string& name, const fs::path& path)
{
    const int fd = ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // O_NOFOLLOW reports a symbolic link as ELOOP, and opening a socket gives ENXIO. Both mean
        // a malformed package, so they become an archive error and not a system error.
        if (errno == ELOOP || errno == ENXIO)
            fail(ErrorCase::invalidManifest);
        throwSystemError("open", path);
    }
    return fd;
}

// How many images a PNG holds: an animation control chunk before the image data
// declares its frame count; without one the file holds one image.
std::uint32_t pngImageCount(std::string_view bytes)
{
    // Skips the 8-byte PNG signature, which decodeLayer has already checked. Each chunk that
    // follows is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte checksum.
    std::size_t offset = 8;
    while (offset + 8 <= bytes.size()) {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
        const std::uint32_t length = (std::uint32_t(data[0]) << 24) | (std::uint32_t(data[1]) << 16) | (std::uint32_t(data[2]) << 8) | data[3];
        const std::string_view type(bytes.data() + offset + 4, 4);
        if (type == "IDAT" || type == "IEND")
            return 1;
        if (type == "acTL") {
            // The frame count is in the first 4 data bytes, so 12 bytes from the start of the
            // chunk must be present. Returning 0 marks the file as malformed.
            if (length < 8 || offset + 12 > bytes.size())
                return 0;
            return (std::uint32_t(data[8]) << 24) | (std::uint32_t(data[9]) << 16) | (std::uint32_t(data[10]) << 8) | data[11];
        }
        // Added up in 64 bits, so a huge declared length cannot wrap around and pass as a small
        // offset.
        if (std::uint64_t(offset) + 12 + length > bytes.size())
            return 0;
        // The 12 covers length, type and checksum: a 13-byte first chunk at offset 8 puts the next
        // one at 33.
        offset += 12 + std::size_t(length);
    }
    return 0;
}

QImage decodeLayer(std::string_view bytes, std::uint64_t remainingPixelBudget)
{
    // The checks run from cheap to costly. Signature, declared size, image count and budget need
    // only the encoded bytes, so an image over the budget is refused before its pixels are
    // decoded.
    if (!PngCodec::hasSignature(bytes))
        fail(ErrorCase::invalidImage);
    const std::optional<QSize> declared = PngCodec::declaredSize(bytes);
    // A count of 0 is a broken chunk sequence and a count above 1 an animation; neither is
    // accepted as a layer.
    if (!declared || pngImageCount(bytes) != 1)
        fail(ErrorCase::invalidImage);
    if (declared->width() < 1 || declared->height() < 1)
        fail(ErrorCase::invalidImage);
    if (!fitsBudget(std::uint64_t(declared->width()), std::uint64_t(declared->height()), remainingPixelBudget))
        fail(ErrorCase::imageTooLarge);
    QImage image;
    try {
        image = PngCodec::decode(bytes);
    } catch (const Error&) {
        fail(ErrorCase::invalidImage);
    }
    // The budget was checked against the declared size, so a decoded image of another size would
    // make that check meaningless.
    if (image.isNull() || image.size() != *declared)
        fail(ErrorCase::invalidImage);
    return image;
}

// --- Manifest -------------------------------------------------------------

json encodeManifest(const VeskDocument& document)
{
    json layers = json::array();
    for (const ImageLayer& layer : document.layers) {
        layers.push_back({
            { "id", layer.id.toString(QUuid::WithoutBraces).toUpper().toStdString() },
            { "frame", VeskJsonCoding::encodeRect(layer.frame) },
            { "filename", layerFileName(layer.id) },
        });
    }
    json annotations = json::array();
    for (const Annotation& annotation : document.annotations) {
        annotations.push_back({
            { "id", annotation.id.toString(QUuid::WithoutBraces).toUpper().toStdString() },
            { "kind", annotation.kind.toJson() },
            { "style", annotation.style.toJson() },
        });
    }
    json manifest = {
        { "version", formatVersion },
        { "layers", std::move(layers) },
        { "annotations", std::move(annotations) },
        { "canvasBounds", VeskJsonCoding::encodeRect(document.canvasBounds) },
    };
    // Crop and frame are left out when unset, and decodeManifest then leaves them unset as well.
    // All the other members are required when reading.
    if (document.crop)
        manifest["crop"] = VeskJsonCoding::encodeRect(*document.crop);
    if (document.frame)
        manifest["frame"] = document.frame->toJson();
    return manifest;
}

// A layer as the manifest describes it, before its image has been loaded.
struct StoredLayer {
    QUuid id;
    VeskRect frame;
    std::string filename;
};

// The manifest's content in typed form. Its layers are kept apart from the document because an
// ImageLayer needs its decoded image, which read() loads last.
struct DecodedManifest {
    std::vector<StoredLayer> layers;
    std::vector<Annotation> annotations;
    std::optional<VeskRect> crop;
    std::optional<FrameStyle> frame;
    VeskRect canvasBounds;
};

QUuid decodeUuid(const json& value, const std::string& path)
{
    const QString text = VeskJsonCoding::decodeString(value, path);
    const auto id = parseUuid(text.toStdString());
    if (!id)
        throw VeskDecodingError(VeskDecodingError::Case::dataCorrupted, "Attempted to decode UUID from invalid UUID string.", path);
    return *id;
}

// The stored style takes every value exactly: all five members required, no
// default for "textOutline" and no normalising of "strength".
VeskStyle decodeStoredStyle(const json& value)
{
    using namespace VeskJsonCoding;
    requireObject(value, "style");
    VeskStyle style(VeskColor::fromJson(requireMember(value, "color", "style")),
        decodeNumber(requireMember(value, "lineWidth", "style"), "style.lineWidth"),
        decodeNumber(requireMember(value, "fontSize", "style"), "style.fontSize"),
        decodeBool(requireMember(value, "textOutline", "style"), "style.textOutline"),
        12);
    // Assigned after construction, so the stored number is kept whatever the constructor set the
    // strength to.
    style.strength = decodeNumber(requireMember(value, "strength", "style"), "style.strength");
    return style;
}

// Throws VeskDecodingError (or the JSON library's errors) on any fault.
DecodedManifest decodeManifest(const json& manifest)
{
    using namespace VeskJsonCoding;
    requireObject(manifest, "");
    DecodedManifest result;

    const json& layers = requireMember(manifest, "layers", "");
    requireArray(layers, "layers");
    // Error paths name the member but not the position in the list: a bad id in any layer is
    // reported as "layers.id".
    for (const json& layer : layers) {
        requireObject(layer, "layers");
        StoredLayer stored;
        stored.id = decodeUuid(requireMember(layer, "id", "layers"), "layers.id");
        stored.frame = decodeRect(requireMember(layer, "frame", "layers"), "layers.frame");
        stored.filename = decodeString(requireMember(layer, "filename", "layers"), "layers.filename").toStdString();
        result.layers.push_back(std::move(stored));
    }

    const json& annotations = requireMember(manifest, "annotations", "");
    requireArray(annotations, "annotations");
    for (const json& annotation : annotations) {
        requireObject(annotation, "annotations");
        const QUuid id = decodeUuid(requireMember(annotation, "id", "annotations"), "annotations.id");
        AnnotationKind kind = AnnotationKind::fromJson(requireMember(annotation, "kind", "annotations"));
        VeskStyle style = decodeStoredStyle(requireMember(annotation, "style", "annotations"));
        result.annotations.push_back(Annotation { id, std::move(kind), style });
    }

    // The manifest is const here, and operator[] on a const json object must not be given a
    // missing key, so absence has to be tested first.
    if (!isAbsent(manifest, "crop"))
        result.crop = decodeRect(manifest["crop"], "crop");
    if (!isAbsent(manifest, "frame"))
        result.frame = FrameStyle::fromJson(manifest["frame"]);
    result.canvasBounds = decodeRect(requireMember(manifest, "canvasBounds", ""), "canvasBounds");
    return result;
}

// The version is read on its own first, so a newer package is recognised as
// newer even when the rest of it would not decode.
std::int64_t decodeVersion(const json& manifest)
{
    if (!manifest.is_object())
        fail(ErrorCase::invalidManifest);
    const auto found = manifest.find("version");
    if (found == manifest.end())
        fail(ErrorCase::invalidManifest);
    if (found->is_number_integer())
        return found->get<std::int64_t>();
    if (found->is_number_float()) {
        const double value = found->get<double>();
        // A whole number written as 1.0 counts as version 1, while 1.5 is refused. The bounds lie
        // just inside the 64-bit range, since converting a larger double would be undefined; NaN
        // and infinity fail as well.
        if (std::trunc(value) == value && value >= -9.2e18 && value <= 9.2e18)
            return std::int64_t(value);
    }
    fail(ErrorCase::invalidManifest);
}

// --- Package directory ------------------------------------------------------

struct ListedEntry {
    // The size seen while listing; readExactly later insists on this same length.
    std::uint64_t size = 0;
};

// Lists every entry (hidden ones too), refusing anything that is not a plain
// regular file, and the package once its files pass the byte budget.
std::map<std::string, ListedEntry> listPackage(int directory, const fs::path& package)
{
    // closedir also closes the descriptor that the stream was opened on, and the caller still
    // needs its own for opening files. The duplicate shares its read position with the original,
    // so the stream is rewound before the first entry.
    const int listFd = ::dup(directory);
    if (listFd < 0)
        throwSystemError("dup", package);
    DIR* stream = ::fdopendir(listFd);
    if (!stream) {
        // Saved at once, because the close that follows may overwrite errno.
        const int error = errno;
        ::close(listFd);
        throwSystemError("opendir", package, error);
    }
    std::unique_ptr<DIR, int (*)(DIR*)> closer(stream, ::closedir);
    ::rewinddir(stream);

    std::map<std::string, ListedEntry> entries;
    std::uint64_t total = 0;
    while (true) {
        // readdir returns null both at the end and on failure. Clearing errno before each call is
        // the only way to tell the two apart.
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) {
            if (errno != 0)
                throwSystemError("readdir", package);
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            throwSystemError("stat", package / name);
        // The lookup above does not follow links, so a symbolic link is judged as itself and
        // refused, as are subfolders and devices.
        if (!S_ISREG(info.st_mode) || info.st_size < 0)
            fail(ErrorCase::invalidManifest);
        // Every file counts, including those the manifest does not mention, and listing stops as
        // soon as the total passes the limit.
        total += std::uint64_t(info.st_size);
        if (total > VeskDocumentArchive::maximumPackageBytes)
            fail(ErrorCase::archiveTooLarge);
        entries[name] = ListedEntry { std::uint64_t(info.st_size) };
    }
    return entries;
}

}

// --- ArchiveError -----------------------------------------------------------

VeskDocumentArchive::ArchiveError::ArchiveError(Case errorCase, std::int64_t version)
    : Error(errorCase == Case::unsupportedVersion ? std::string(caseDescription(errorCase)) + " " + std::to_string(version)
                                                  : std::string(caseDescription(errorCase)))
    , m_case(errorCase)
    , m_version(errorCase == Case::unsupportedVersion ? version : 0)
{
}

bool VeskDocumentArchive::ArchiveError::operator==(const ArchiveError& other) const
{
    // The version is 0 for every case except unsupportedVersion, so the other cases are equal
    // whenever their case is.
    return m_case == other.m_case && m_version == other.m_version;
}

// --- Validation -------------------------------------------------------------

void VeskDocumentArchive::validate(const VeskDocument& document)
{
    // write() runs these checks before it touches the disk. read() runs them twice, first without
    // layers and then with them, so they must also hold for an empty layer list.
    if (!finite(document.canvasBounds))
        fail(ErrorCase::invalidDocument);
    if (document.crop && !finite(*document.crop))
        fail(ErrorCase::invalidDocument);
    if (document.frame && !finite(document.frame->padding))
        fail(ErrorCase::invalidDocument);
    const VeskSize output = document.outputSize();
    // Finite parts can still overflow together: a padding of 1e308 is finite, but twice that is
    // infinite.
    if (!finite(output.width) || !finite(output.height))
        fail(ErrorCase::invalidDocument);

    std::set<QUuid> layerIds;
    for (const ImageLayer& layer : document.layers) {
        // The id also makes the layer's file name, so two layers with one id would end up in the
        // same file.
        if (!layerIds.insert(layer.id).second)
            fail(ErrorCase::invalidDocument);
    }
    std::set<QUuid> annotationIds;
    for (const Annotation& annotation : document.annotations) {
        if (!annotationIds.insert(annotation.id).second)
            fail(ErrorCase::invalidDocument);
    }

    // The scale the flattened output is drawn at: captures at 2 pixels per point
    // draw at 2, and anything from 1.5 up to 2 rounds up to 2.
    double scale = 1;
    for (const ImageLayer& layer : document.layers) {
        const double frameWidth = layer.frame.width();
        const double frameHeight = layer.frame.height();
        // Written as a negation so that NaN is skipped too, and a zero side never reaches the
        // division below. Frames that are not finite are refused further down.
        if (!(frameWidth > 0) || !(frameHeight > 0))
            continue;
        const double ratio = std::max(layer.image.width() / frameWidth, layer.image.height() / frameHeight);
        // A ratio of 1.6 counts as 2, while 1.2 and 2.5 stay as they are. The largest one over all
        // layers decides, and never less than 1.
        if (ratio >= 1.5 && ratio < 2)
            scale = std::max(scale, 2.0);
        else
            scale = std::max(scale, ratio);
    }
    const double width = std::ceil(scale * output.width);
    const double height = std::ceil(scale * output.height);
    // A side of zero is refused, so an empty visible area passes only with a positive frame
    // padding. The height is known to be positive before the last test divides by it, which
    // compares the pixel count without multiplying.
    if (!finite(width) || !finite(height) || !(width > 0) || !(height > 0) || width > double(maximumOutputSide)
        || height > double(maximumOutputSide) || width > double(maximumOutputPixels) / height)
        fail(ErrorCase::invalidDocument);

    // One budget for all layers together: each image is taken off what its predecessors left. As
    // fitsBudget comes before the subtraction, the remainder cannot drop below zero.
    std::uint64_t remainingPixels = maximumLayerPixels;
    for (const ImageLayer& layer : document.layers) {
        if (!finite(layer.frame))
            fail(ErrorCase::invalidDocument);
        const int imageWidth = layer.image.width();
        const int imageHeight = layer.image.height();
        // A null image has no width or height, so it ends here and is reported with the same case
        // as one that is too big.
        if (imageWidth < 1 || imageHeight < 1)
            fail(ErrorCase::imageTooLarge);
        if (!fitsBudget(std::uint64_t(imageWidth), std::uint64_t(imageHeight), remainingPixels))
            fail(ErrorCase::imageTooLarge);
        remainingPixels -= std::uint64_t(imageWidth) * std::uint64_t(imageHeight);
    }

    std::uint64_t textBytes = 0;
    for (const Annotation& annotation : document.annotations) {
        const VeskStyle& style = annotation.style;
        if (!finite(style.color) || !finite(style.lineWidth) || !finite(style.fontSize) || !finite(style.strength))
            fail(ErrorCase::invalidDocument);
        const QString* text = nullptr;
        if (const auto* content = annotation.kind.as<AnnotationKind::Text>())
            text = &content->content.text;
        else if (const auto* emoji = annotation.kind.as<AnnotationKind::Emoji>())
            text = &emoji->emoji;
        if (text) {
            // Text boxes and emoji draw on one total for the whole document, so many short texts
            // can pass the limit together.
            textBytes += utf8Length(*text);
            if (textBytes > maximumTextBytes)
                fail(ErrorCase::archiveTooLarge);
        }
        if (!geometryFinite(annotation.kind))
            fail(ErrorCase::invalidDocument);
    }
}

// --- Files --------------------------------------------------------------------

std::uint64_t VeskDocumentArchive::regularFileSize(const fs::path& file)
{
    struct stat info {};
    // lstat looks at the link itself, so a symbolic link is refused even if it points to a regular
    // file.
    if (::lstat(file.c_str(), &info) != 0)
        throwSystemError("stat", file);
    if (!S_ISREG(info.st_mode) || info.st_size < 0)
        fail(ErrorCase::invalidManifest);
    return std::uint64_t(info.st_size);
}

QImage VeskDocumentArchive::loadLayerImage(const fs::path& file, std::uint64_t expectedByteCount, std::uint64_t remainingPixelBudget)
{
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ELOOP || errno == ENXIO)
            fail(ErrorCase::invalidManifest);
        throwSystemError("open", file);
    }
    // The file must have exactly the byte count given by the caller, and the pixel budget is the
    // caller's to keep: nothing is subtracted from it here.
    const std::string bytes = readExactly(fd.get(), expectedByteCount, file);
    return decodeLayer(bytes, remainingPixelBudget);
}

void removeItemIfPresent(const fs::path& path)
{
    // Errors are dropped on purpose: this is cleanup, and a failure here should neither hide the
    // exception being handled nor turn a finished write into a failed one.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// --- Writing ------------------------------------------------------------------

void VeskDocumentArchive::write(const VeskDocument& document, const fs::path& package)
{
    validate(document);

    // The manifest alone may already pass the byte limit; testing it here refuses the document
    // before any folder is created.
    const std::string manifest = writeJson(encodeManifest(document));
    if (manifest.size() > maximumPackageBytes)
        fail(ErrorCase::archiveTooLarge);

    // A path with a trailing slash has no file name: "docs/a/" becomes "docs/a", so the parent
    // below is "docs" and not the package itself.
    const fs::path destination = package.has_filename() ? package : package.parent_path();
    // A bare name has an empty parent, which stands for the current folder.
    const fs::path parent = destination.parent_path().empty() ? fs::path(".") : destination.parent_path();
    fs::create_directories(parent);

    // The package is completed at the staging path, so nobody finds a half-written one at the
    // destination.
    const VeskPackageStaging stagingFolder(parent);
    const fs::path& staging = stagingFolder.path();
    try {
        writeFileAtomically(staging / manifestFileName, manifest);
        std::uint64_t written = manifest.size();
        for (const ImageLayer& layer : document.layers) {
            std::string png;
            try {
                png = PngCodec::encode(layer.image, layerFileName(layer.id));
            } catch (const Error&) {
                fail(ErrorCase::invalidImage);
            }
            if (png.empty())
                fail(ErrorCase::invalidImage);
            const fs::path file = staging / layerFileName(layer.id);
            writeFileAtomically(file, png);
            // Adds the size found on disk, starting from the manifest's. The check after each
            // layer gives up before the remaining images are encoded.
            written += regularFileSize(file);
            if (written > maximumPackageBytes)
                fail(ErrorCase::archiveTooLarge);
        }

        // Whatever is at the destination (even a dangling link) is swapped out in
        // one step; the old package then sits at the staging path and goes below.
        struct stat existing {};
        if (::lstat(destination.c_str(), &existing) == 0) {
            exchangePaths(staging, destination);
        } else if (errno == ENOENT) {
            try {
                moveNoReplace(staging, destination);
            } catch (const fs::filesystem_error& error) {
                // Another writer placed its package since we looked: the last
                // write wins, as it would have had it come a moment later.
                if (error.code() != std::errc::file_exists)
                    throw;
                exchangePaths(staging, destination);
            }
        } else {
            throwSystemError("stat", destination);
        }
    } catch (...) {
        // Clears the staged files and passes the same exception on to the caller.
        removeItemIfPresent(staging);
        throw;
    }
    // After an exchange this path holds the old package; after a plain move there is nothing left
    // to remove.
    removeItemIfPresent(staging);
}

// --- Reading ------------------------------------------------------------------

VeskDocument VeskDocumentArchive::read(const fs::path& package)
{
    // Everything below goes through this one descriptor, so the directory cannot
    // be swapped for a link between the checks and the reads.
    FileDescriptor directory(::open(package.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directory.get() < 0) {
        // Either code means that the path itself is a link or not a directory, which counts as a
        // malformed package. Other failures, such as a missing path, stay system errors.
        if (errno == ELOOP || errno == ENOTDIR)
            fail(ErrorCase::invalidManifest);
        throwSystemError("open", package);
    }

    // Listing comes first: it gives the sizes that the reads below are held to, and it refuses
    // foreign entries before any content is read.
    const std::map<std::string, ListedEntry> entries = listPackage(directory.get(), package);

    const auto manifestEntry = entries.find(manifestFileName);
    if (manifestEntry == entries.end())
        fail(ErrorCase::invalidManifest);
    std::string manifestBytes;
    {
        // The inner block closes the manifest file as soon as its bytes are in memory.
        FileDescriptor fd(openEntry(directory.get(), manifestFileName, package / manifestFileName));
        manifestBytes = readExactly(fd.get(), manifestEntry->second.size, package / manifestFileName);
    }

    json manifestJson;
    try {
        manifestJson = parseBoundedJson(manifestBytes);
    } catch (const json::exception&) {
        fail(ErrorCase::invalidManifest);
    }
    // Drops the raw text now that it is parsed, as is done with the JSON tree further down, so
    // neither takes up memory while the images are decoded.
    manifestBytes = std::string();

    const std::int64_t version = decodeVersion(manifestJson);
    // Compared before the other members are decoded, so the caller learns the package's version
    // instead of getting a general manifest error.
    if (version != formatVersion)
        throw ArchiveError::unsupportedVersion(version);

    DecodedManifest manifest;
    try {
        manifest = decodeManifest(manifestJson);
    } catch (const VeskDecodingError&) {
        fail(ErrorCase::invalidManifest);
    } catch (const json::exception&) {
        fail(ErrorCase::invalidManifest);
    }
    manifestJson = json();

    std::set<QUuid> layerIds;
    for (const StoredLayer& layer : manifest.layers) {
        if (!layerIds.insert(layer.id).second)
            fail(ErrorCase::invalidManifest);
        // The name must be the one derived from the id, so a manifest cannot point to a path
        // elsewhere. It must also have been listed, which is why the entries.at() lookup below
        // finds it.
        if (layer.filename != layerFileName(layer.id) || !entries.count(layer.filename))
            fail(ErrorCase::invalidManifest);
    }

    // Annotations and output size are checked before any image is decoded.
    VeskDocument document({}, std::move(manifest.annotations), manifest.crop, manifest.frame, manifest.canvasBounds);
    // With no layers yet, the output size is tested at scale 1.
    validate(document);

    // The validation above saw no layers, so their frames are checked here, before any image is
    // read.
    for (const StoredLayer& layer : manifest.layers) {
        if (!finite(layer.frame))
            fail(ErrorCase::invalidDocument);
    }

    std::uint64_t pixelsUsed = 0;
    for (const StoredLayer& layer : manifest.layers) {
        const fs::path file = package / layer.filename;
        FileDescriptor fd(openEntry(directory.get(), layer.filename, file));
        const std::string bytes = readExactly(fd.get(), entries.at(layer.filename).size, file);
        // Each layer may use only what earlier ones left. decodeLayer refuses anything larger, so
        // the sum stays within the limit and the subtraction cannot wrap around.
        QImage image = decodeLayer(bytes, maximumLayerPixels - pixelsUsed);
        pixelsUsed += std::uint64_t(image.width()) * std::uint64_t(image.height());
        // Appended in manifest order, which is the drawing order from the bottom up.
        document.layers.emplace_back(layer.id, std::move(image), layer.frame);
    }

    // Now the layers set the scale: an image with 2 pixels per point doubles both output sides, so
    // a document that passed at scale 1 can still be refused.
    validate(document);
    return document;
}

}
