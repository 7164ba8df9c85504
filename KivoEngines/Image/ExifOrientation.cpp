/*
 * Reads the orientation tag through libexif and applies the matching flip or turn to an image.
 * Both readers end in one helper that answers 1, upright, whenever the tag is absent or unusable,
 * so a damaged block never stops a conversion. The number they return can go straight to applied,
 * which hands back the image as it is for 1 or an unknown value.
 */
#include "KivoEngines/Image/ExifOrientation.h"

#include <QtGui/QTransform>

#include <libexif/exif-data.h>

#include <cstring>
#include <memory>
#include <string>

namespace kivo {

namespace {

struct ExifDataUnref {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

int orientationOf(const unsigned char* bytes, std::size_t size)
{
    if (!bytes || size == 0)
        return 1;
    std::unique_ptr<ExifData, ExifDataUnref> data(exif_data_new());
    if (!data)
        return 1;
    // Read as stored: no MakerNote parsing, no repair of the tag list.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_option(data.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    // libexif takes a 32-bit length, so a longer input is cut at the limit instead of wrapping to
    // a small number.
    exif_data_load_data(data.get(), bytes, static_cast<unsigned int>(std::min<std::size_t>(size, 0xffffffffu)));
    ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    // exif_get_short reads two bytes from entry->data, so type, count and pointer are checked
    // first.
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || !entry->data)
        return 1;
    int value = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
    return value >= 1 && value <= 8 ? value : 1;
}

}

namespace ExifOrientation {

int fromJpeg(std::string_view jpegBytes)
{
    return orientationOf(reinterpret_cast<const unsigned char*>(jpegBytes.data()), jpegBytes.size());
}

int fromExifBlock(std::string_view block)
{
    static constexpr char lead[] = "Exif\0\0";
    // libexif looks for the six-byte lead in raw data, so a bare block is copied behind one.
    if (block.size() >= 6 && std::memcmp(block.data(), lead, 6) == 0)
        return orientationOf(reinterpret_cast<const unsigned char*>(block.data()), block.size());
    std::string withLead(lead, 6);
    withLead.append(block);
    return orientationOf(reinterpret_cast<const unsigned char*>(withLead.data()), withLead.size());
}

QImage applied(const QImage& image, int orientation)
{
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.transformed(QTransform().rotate(180));
    case 4: return image.mirrored(false, true);
    // Maps (x, y) to (y, x), swapping rows and columns.
    case 5: return image.transformed(QTransform(0, 1, 1, 0, 0, 0)); // transpose
    case 6: return image.transformed(QTransform().rotate(90));
    // Maps (x, y) to (-y, -x); QImage::transformed shifts the result back so that it starts at 0,
    // 0.
    case 7: return image.transformed(QTransform(0, -1, -1, 0, 0, 0)); // transverse
    case 8: return image.transformed(QTransform().rotate(270));
    default: return image;
    }
}

}

}
