// HEIF files whose primary image is a grid: libheif allocates a grid at the
// output size in the grid's own data, whatever size the file declares for the
// image, so that size is the one checked against the pixel budget.
#include "KivoEngines/Image/HeifBoxes.h"
#include "KivoEngines/Image/HeifCodec.h"
#include "KivoEngines/Image/ImageConversionError.h"

#include "testsupport/PeerRequirement.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kivo {
namespace {

std::string heifGridBigEndian(std::uint64_t value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xff);
    return out;
}

std::string heifGridBox(const std::string& type, const std::string& payload)
{
    return heifGridBigEndian(8 + payload.size(), 4) + type + payload;
}

std::string heifGridFullBox(const std::string& type, int version, const std::string& payload)
{
    return heifGridBox(type, char(version) + std::string(3, '\0') + payload);
}

// A file whose primary item is a one-tile grid of `output` pixels that
// declares itself 64 x 64 (its ispe), its tile the image of a real HEIC.
std::string heifGridFile(const std::string& hvcC, const std::string& tile, QSize output)
{
    const std::string grid = std::string("\0\0\0\0", 4) + heifGridBigEndian(output.width(), 2)
        + heifGridBigEndian(output.height(), 2);
    const std::string ftyp = heifGridBox("ftyp", std::string("heic") + heifGridBigEndian(0, 4) + "mif1heic");
    auto meta = [&](std::uint32_t gridOffset) {
        const auto infe = [](int id, const char* type) {
            return heifGridFullBox("infe", 2, heifGridBigEndian(id, 2) + heifGridBigEndian(0, 2) + type + std::string(1, '\0'));
        };
        const auto location = [](int id, std::uint32_t offset, std::size_t length) {
            return heifGridBigEndian(id, 2) + heifGridBigEndian(0, 2) + heifGridBigEndian(1, 2) + heifGridBigEndian(offset, 4)
                + heifGridBigEndian(length, 4);
        };
        const std::string ispe = heifGridFullBox("ispe", 0, heifGridBigEndian(64, 4) + heifGridBigEndian(64, 4));
        const std::string ipma = heifGridFullBox("ipma", 0,
            heifGridBigEndian(2, 4) + heifGridBigEndian(1, 2) + char(1) + char(2) + heifGridBigEndian(2, 2) + char(2)
                + char(0x81) + char(2));
        return heifGridFullBox("meta", 0,
            heifGridFullBox("hdlr", 0, heifGridBigEndian(0, 4) + "pict" + std::string(13, '\0'))
                + heifGridFullBox("pitm", 0, heifGridBigEndian(1, 2))
                + heifGridFullBox("iloc", 0,
                    std::string("\x44\x00", 2) + heifGridBigEndian(2, 2) + location(1, gridOffset, grid.size())
                        + location(2, gridOffset + std::uint32_t(grid.size()), tile.size()))
                + heifGridFullBox("iinf", 0, heifGridBigEndian(2, 2) + infe(1, "grid") + infe(2, "hvc1"))
                + heifGridFullBox("iref", 0, heifGridBox("dimg", heifGridBigEndian(1, 2) + heifGridBigEndian(1, 2) + heifGridBigEndian(2, 2)))
                + heifGridBox("iprp", heifGridBox("ipco", hvcC + ispe) + ipma));
    };
    const std::uint32_t gridOffset = std::uint32_t(ftyp.size() + meta(0).size() + 8);
    return ftyp + meta(gridOffset) + heifGridBox("mdat", grid + tile);
}

TEST(HeifGridHostile, AGridCountsAtItsOutputSizeNotTheSizeItDeclares)
{
    SKIP_OR_FAIL_WITHOUT_PEER(HeifCodec::canEncode(HeifCodec::Compression::hevc) && HeifCodec::canDecode(HeifCodec::Compression::hevc),
        "libheif with an HEVC encoder and decoder");
    // The tile: a real 64 x 64 HEIC image, its coding parameters and data.
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    const std::string encoded = HeifCodec::encode(picture, HeifCodec::Compression::hevc, 0.9);
    const auto source = HeifBoxes::readMeta(encoded);
    ASSERT_TRUE(source);
    const auto hvcC = std::find_if(source->properties.begin(), source->properties.end(),
        [](const HeifBoxes::Box& box) { return box.type == "hvcC"; });
    ASSERT_NE(hvcC, source->properties.end());
    const auto tile = HeifBoxes::itemData(encoded, *source, source->primary, encoded.size());
    ASSERT_TRUE(tile);

    // Within the budget the grid decodes, at its own output size.
    const std::string modest = heifGridFile(std::string(hvcC->whole), *tile, QSize(96, 80));
    EXPECT_EQ(HeifCodec::declaredSize(modest), QSize(96, 80));
    const QImage decoded = HeifCodec::decode(modest);
    ASSERT_EQ(decoded.size(), QSize(96, 80));
    EXPECT_NEAR(qRed(decoded.pixel(10, 10)), 200, 8);

    // 20,000 x 20,000 in a file of about a kilobyte: told as it is, and refused
    // before libheif allocates it.
    const std::string bomb = heifGridFile(std::string(hvcC->whole), *tile, QSize(20000, 20000));
    ASSERT_EQ(HeifCodec::declaredSize(bomb), QSize(20000, 20000));
    EXPECT_THROW(HeifCodec::decode(bomb), ImageConversionError);
}

TEST(HeifGridHostile, TheOutputSizeOfAGridOrAnOverlayIsReadFromItsData)
{
    // Short data reads as no size; 16- and 32-bit fields; other types have none.
    EXPECT_FALSE(HeifBoxes::derivedOutputSize("grid", std::string("\0\0\0\0\x4e", 5)));
    EXPECT_EQ(HeifBoxes::derivedOutputSize("grid", std::string("\0\0\0\0\x4e\x20\x4e\x20", 8)), QSize(20000, 20000));
    EXPECT_EQ(HeifBoxes::derivedOutputSize("grid", std::string("\0\1\0\0\0\1\0\0\0\0\0\2", 12)), QSize(65536, 2));
    EXPECT_EQ(HeifBoxes::derivedOutputSize("iovl", std::string(10, '\0') + std::string("\x01\x00\x00\x02", 4)), QSize(256, 2));
    EXPECT_FALSE(HeifBoxes::derivedOutputSize("hvc1", std::string(8, '\0')));
}

}
}
