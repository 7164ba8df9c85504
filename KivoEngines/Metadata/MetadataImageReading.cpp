/*
 * Turns an encoded picture into labelled text lines. Exiv2 parses the bytes, the collectors file
 * its Exif and IPTC entries in a nested map of group, label and values, and the PNG chunk fields
 * join the same map. readImageMetadata then flattens that map, so the order of the enumerators
 * sets the order of the groups and the map's key order that of the labels. Values that share a
 * label end up in one line.
 */
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/Metadata/ExivSession.h"
#include "KivoEngines/Image/GifCodec.h"
#include "KivoEngines/Image/HeifExifBlock.h"
#include "KivoEngines/Metadata/MetadataError.h"
#include "KivoEngines/Image/TiffCodec.h"
#include "KivoEngines/Image/TiffMemoryFile.h"
#include "KivoEngines/Metadata/MetadataPngText.h"
#include "KivoEngines/Metadata/MetadataReader.h"
#include "KivoEngines/Metadata/MetadataValueText.h"
#include "KivoCore/Jobs/CurrentTask.h"

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <map>
#include <set>

namespace kivo {

namespace {

// The label groups of an image, in the order they are listed.
enum class ImageMetadataGroup { camera, exif, gps, iptc, png };

// Exiv2's IFD0 tags that belong to the Camera group; the rest of IFD0 (the
// pointers to other IFDs, strip layout) describes the file, not the picture.
const std::set<std::string, std::less<>>& imageMetaCameraTags()
{
    static const std::set<std::string, std::less<>> tags = {
        "Artist", "Compression", "Copyright", "DateTime", "DocumentName", "HostComputer", "ImageDescription",
        "Make", "Model", "Orientation", "PhotometricInterpretation", "PrimaryChromaticities", "ResolutionUnit",
        "Software", "TileLength", "TileWidth", "TransferFunction", "WhitePoint", "XResolution", "YResolution",
    };
    return tags;
}

// EXIF keys whose established label differs from Exiv2's tag name.
const std::map<std::string, std::string, std::less<>>& imageMetaExifRenames()
{
    static const std::map<std::string, std::string, std::less<>> renames = {
        { "FlashpixVersion", "FlashPixVersion" },
        { "FocalLengthIn35mmFilm", "FocalLenIn35mmFilm" },
        { "SubSecTime", "SubsecTime" },
        { "SubSecTimeDigitized", "SubsecTimeDigitized" },
        { "SubSecTimeOriginal", "SubsecTimeOriginal" },
        { "PhotographicSensitivity", "ISOSpeedRatings" },
    };
    return renames;
}

// IPTC datasets by their established labels; others keep Exiv2's name.
const std::map<std::string, std::string, std::less<>>& imageMetaIptcRenames()
{
    static const std::map<std::string, std::string, std::less<>> renames = {
        { "Byline", "By-line" },
        { "BylineTitle", "By-lineTitle" },
        { "Caption", "Caption/Abstract" },
        { "Copyright", "CopyrightNotice" },
        { "CountryCode", "Country/PrimaryLocationCode" },
        { "CountryName", "Country/PrimaryLocationName" },
        { "ProvinceState", "Province/State" },
        { "SubLocation", "SubLocation" },
        { "Writer", "Writer/Editor" },
        { "TransmissionReference", "OriginalTransmissionReference" },
    };
    return renames;
}

std::string imageMetaRenamed(const std::map<std::string, std::string, std::less<>>& table, const std::string& name)
{
    // A name missing from the table is returned unchanged, so the tables need to list only the
    // exceptions.
    auto found = table.find(name);
    return found == table.end() ? name : found->second;
}

double imageMetaRational(const Exiv2::Metadatum& datum, long index)
{
    // A zero denominator, as in 0/0, gives 0 instead of a division by zero; 28/10 gives 2.8.
    auto r = datum.toRational(index);
    return r.second == 0 ? 0.0 : double(r.first) / double(r.second);
}

bool imageMetaIsRational(Exiv2::TypeId type)
{
    return type == Exiv2::unsignedRational || type == Exiv2::signedRational;
}

bool imageMetaIsFloat(Exiv2::TypeId type)
{
    return type == Exiv2::tiffFloat || type == Exiv2::tiffDouble;
}

// A value of undefined type: printable ASCII as text ("0232"), anything else
// as its bytes in decimal.
std::string imageMetaUndefinedText(const Exiv2::Metadatum& datum)
{
    // Text and number list are built side by side, since a later byte can still rule the text out.
    std::string chars;
    std::vector<std::string> numbers;
    // A value without bytes counts as not printable and so takes the list path with an empty list.
    bool printable = datum.count() > 0;
    for (long i = 0; i < long(datum.count()); ++i) {
        long byte = datum.toLong(i);
        numbers.push_back(std::to_string(byte));
        // One zero in last place is taken as a terminator: it stays out of the text without making
        // it unprintable. The bytes 48 50 51 50 0 give "0232", while 1 2 3 0 are listed as four
        // numbers.
        if (byte == 0 && i == long(datum.count()) - 1)
            continue;
        if (byte < 0x20 || byte > 0x7e)
            printable = false;
        chars += char(byte);
    }
    return printable ? chars : metadataListText(numbers);
}

std::string imageMetaValueText(const Exiv2::Metadatum& datum)
{
    const Exiv2::TypeId type = datum.typeId();
    if (type == Exiv2::asciiString || type == Exiv2::string || type == Exiv2::date || type == Exiv2::time
        || type == Exiv2::xmpText || type == Exiv2::comment) {
        // For a comment, toString would put the character set in front of the text, which
        // comment() leaves out. The cast holds only because the type was tested first.
        std::string text = type == Exiv2::comment ? static_cast<const Exiv2::CommentValue&>(datum.value()).comment() : datum.toString();
        // Zero bytes that end or pad a stored string are not part of its text.
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        return text;
    }
    if (type == Exiv2::undefined)
        return imageMetaUndefinedText(datum);
    // Numeric types: each component becomes its own text. A single component is returned bare, and
    // several, or none, go through metadataListText.
    std::vector<std::string> values;
    for (long i = 0; i < long(datum.count()); ++i) {
        if (imageMetaIsRational(type))
            values.push_back(metadataNumberText(imageMetaRational(datum, i)));
        else if (imageMetaIsFloat(type))
            values.push_back(metadataNumberText(double(datum.toFloat(i))));
        else
            values.push_back(std::to_string(datum.toLong(i)));
    }
    return values.size() == 1 ? values.front() : metadataListText(values);
}

// Degrees, minutes and seconds as decimal degrees, as GPS positions are shown.
std::string imageMetaDegreesText(const Exiv2::Metadatum& datum)
{
    // The divisor grows from 1 to 60 to 3600, so 48/1, 51/1, 2960/100 becomes 48 + 0.85 +
    // 0.00822222 = 48.85822222. Missing components add nothing, and those past the third are
    // ignored. The hemisphere is not applied: its reference tag is listed as a line of its own.
    double degrees = 0;
    double unit = 1;
    for (long i = 0; i < long(datum.count()) && i < 3; ++i, unit *= 60)
        degrees += imageMetaRational(datum, i) / unit;
    // Seconds stored in hundredths leave binary noise in the sum; eight
    // decimals are a millimetre on the ground.
    return metadataNumberText(std::round(degrees * 1e8) / 1e8);
}

std::string imageMetaTwoDigits(double value)
{
    // The fraction is dropped, not rounded: 9.7 gives "09".
    int whole = int(value);
    std::string text = std::to_string(whole);
    if (whole < 10)
        text.insert(0, "0");
    return text;
}

// Hours, minutes and seconds as "HH:mm:ss.SS".
std::string imageMetaTimeText(const Exiv2::Metadatum& datum)
{
    // Without all three components there is no time to lay out, so the plain value is shown.
    if (datum.count() < 3)
        return imageMetaValueText(datum);
    double seconds = imageMetaRational(datum, 2);
    char fraction[8];
    // Width five with two decimals pads the seconds: 9/1, 5/1, 75/10 comes out as "09:05:07.50".
    // snprintf never writes past the buffer, whatever the stored rational holds.
    std::snprintf(fraction, sizeof fraction, "%05.2f", seconds);
    return imageMetaTwoDigits(imageMetaRational(datum, 0)) + ":" + imageMetaTwoDigits(imageMetaRational(datum, 1)) + ":" + fraction;
}

std::string imageMetaGpsLabel(const std::string& tag)
{
    // An exception to the rule below, which would give "VersionID".
    if (tag == "GPSVersionID")
        return "GPSVersion";
    // The size test keeps a tag named just "GPS" from ending up with an empty label.
    if (tag.rfind("GPS", 0) == 0 && tag.size() > 3)
        return tag.substr(3);
    return tag;
}

std::string imageMetaGpsValue(const std::string& tag, const Exiv2::Metadatum& datum)
{
    static const std::set<std::string, std::less<>> positions = { "GPSLatitude", "GPSLongitude", "GPSDestLatitude", "GPSDestLongitude" };
    // The conversions to degrees and time read rationals. A position or time stored as another
    // type falls through to the general text form.
    if (positions.count(tag) && imageMetaIsRational(datum.typeId()))
        return imageMetaDegreesText(datum);
    if (tag == "GPSTimeStamp" && imageMetaIsRational(datum.typeId()))
        return imageMetaTimeText(datum);
    return imageMetaValueText(datum);
}

using ImageMetaGroups = std::map<ImageMetadataGroup, std::map<std::string, std::vector<std::string>>>;

void imageMetaCollectExif(const Exiv2::ExifData& exif, ImageMetaGroups& groups)
{
    // An entry that matches no branch is dropped: the IFD0 tags outside the camera list, the maker
    // note, and groups such as the thumbnail's.
    for (const auto& datum : exif) {
        const std::string group = datum.groupName();
        const std::string tag = datum.tagName();
        if (group == "Image" && imageMetaCameraTags().count(tag))
            groups[ImageMetadataGroup::camera][tag].push_back(imageMetaValueText(datum));
        else if (group == "Photo" && tag != "MakerNote" && tag != "InteroperabilityTag")
            groups[ImageMetadataGroup::exif][imageMetaRenamed(imageMetaExifRenames(), tag)].push_back(imageMetaValueText(datum));
        else if (group == "GPSInfo")
            groups[ImageMetadataGroup::gps][imageMetaGpsLabel(tag)].push_back(imageMetaGpsValue(tag, datum));
    }
}

void imageMetaCollectIptc(const Exiv2::IptcData& iptc, ImageMetaGroups& groups)
{
    for (const auto& datum : iptc) {
        // Only the application record describes the picture. Its version number is bookkeeping,
        // and the envelope record concerns transmission.
        if (datum.recordName() != "Application2" || datum.tagName() == "RecordVersion")
            continue;
        // IPTC allows a dataset to repeat, as keywords do; each repeat is appended under the same
        // label.
        groups[ImageMetadataGroup::iptc][imageMetaRenamed(imageMetaIptcRenames(), datum.tagName())].push_back(imageMetaValueText(datum));
    }
}

std::string imageMetaGroupName(ImageMetadataGroup group)
{
    switch (group) {
    case ImageMetadataGroup::camera: return engineString("Camera");
    case ImageMetadataGroup::exif: return "EXIF";
    case ImageMetadataGroup::gps: return "GPS";
    case ImageMetadataGroup::iptc: return "IPTC";
    case ImageMetadataGroup::png: return "PNG";
    }
    return {};
}

// How many frames (GIF images, TIFF pages) the file holds; 1 for the rest.
int imageMetaFrameCount(const std::string& bytes)
{
    // The format is told from the bytes, not from the file name. A GIF whose frames cannot be
    // counted is treated as having one.
    if (GifCodec::hasSignature(bytes))
        return GifCodec::frameCount(bytes).value_or(1);
    if (TiffCodec::hasSignature(bytes)) {
        // The memory file is declared outside the handle's scope, so it is still there when the
        // handle closes. A TIFF that does not open falls through to 1.
        TiffMemoryFile file { bytes };
        if (TiffHandle tiff = openTiffMemory(file, "rm"))
            return std::max(1, int(TIFFNumberOfDirectories(tiff.get())));
    }
    return 1;
}

}

std::vector<MetadataField> readImageMetadata(const std::string& bytes, const std::string& fileName)
{
    ImageMetaGroups groups;
    try {
        prepareExiv();
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()), long(bytes.size()));
        if (!image.get())
            throw MetadataError::unreadable(fileName);
        image->readMetadata();
        // A picture whose size cannot be found holds no image (a header
        // alone, or another file under a picture's magic bytes).
        if (image->pixelWidth() <= 0 || image->pixelHeight() <= 0)
            throw MetadataError::unreadable(fileName);
        Exiv2::ExifData& exif = image->exifData();
        // For HEIF-family files Exiv2 may deliver no Exif data. The block is then located
        // separately and decoded into the image's own container, so the collector below sees no
        // difference. The empty test prevents entries from being added twice.
        if (exif.empty() && image->imageType() == Exiv2::ImageType::bmff) {
            if (auto block = heifExifBlock(bytes))
                Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(block->data()), uint32_t(block->size()));
        }
        imageMetaCollectExif(exif, groups);
        imageMetaCollectIptc(image->iptcData(), groups);
    } catch (const MetadataError&) {
        // Passed on as it is; other standard exceptions, Exiv2's included, become unreadable
        // below.
        throw;
    } catch (const std::exception&) {
        throw MetadataError::unreadable(fileName);
    }
    // Needs no format test, as other formats yield no pairs here. These fields come from the raw
    // chunks, independently of what Exiv2 found.
    for (auto& [key, value] : readPngTextFields(bytes))
        groups[ImageMetadataGroup::png][key].push_back(value);

    CurrentTask::checkCancellation();
    // The groups read here are those of the first frame; a file of several
    // frames says so in every label.
    std::string framePrefix;
    // In English, a TIFF of three pages gets labels such as "Frame 1 · Camera · Make", while a
    // single picture gets "Camera · Make". The number is put in by hand, and a translation without
    // the placeholder is used unchanged.
    if (imageMetaFrameCount(bytes) > 1) {
        framePrefix = engineString("Frame %lld · ");
        if (auto at = framePrefix.find("%lld"); at != std::string::npos)
            framePrefix.replace(at, 4, "1");
    }
    std::vector<MetadataField> fields;
    // Only groups that received an entry exist in the map, so no group appears without lines.
    for (const auto& [group, entries] : groups) {
        const std::string prefix = framePrefix + imageMetaGroupName(group) + metadataLabelSeparator;
        // std::map orders the keys by their bytes, which for UTF-8 is code point order.
        for (const auto& [key, values] : entries)
            fields.push_back({ prefix + key, values.size() == 1 ? values.front() : metadataListText(values) });
    }
    return fields;
}

}
