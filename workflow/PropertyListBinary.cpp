/*
 * Writes a value tree as a binary property list, reads one back, and chooses between the binary
 * and XML readers by the leading bytes. The writer turns values into a numbered list of objects,
 * in which containers refer to their members by index, and lays out header, objects, offset table
 * and trailer. The reader starts from the trailer, since later lookups rest on its sizes, and
 * follows references down from the top object. On the way it charges running totals, limits the
 * depth and marks the containers it is inside, so that shared or circular references cannot make
 * it run on without end.
 */
#include "workflow/PropertyList.h"

#include "workflow/PropertyListError.h"

#include <QString>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace kivo {

namespace {

// Six bytes written as zero and not read back, two one-byte widths and three 8-byte numbers: 6 + 2
// + 24 = 32.
constexpr std::size_t trailerSize = 32;
constexpr std::string_view magic = "bplist00";

// Smallest width of 1, 2, 4 or 8 bytes that holds the value: 255 takes 1, 256 takes 2, 65536 takes
// 4. The widths are powers of two because an integer's marker stores the exponent.
int bytesFor(std::uint64_t value)
{
    return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFFu ? 4 : 8;
}

// Most significant byte first: 0x0102 with size 2 appends 01, then 02. Bits above the given size
// are dropped, so the caller must choose a size that fits.
void appendBigEndian(std::string& out, std::uint64_t value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        out.push_back(char((value >> (8 * i)) & 0xFF));
}

// Encodes the tree into m_objects on construction and joins the pieces in finish(). The width of a
// reference must be known before the first container is encoded, which is why the objects are
// counted beforehand. Equal values are not shared; each occurrence becomes an object of its own.
class BinaryWriter {
public:
    explicit BinaryWriter(const PlistValue& root)
        : m_refSize(bytesFor(count(root)))
    {
        // The root goes in first and so gets index 0, the top index that finish() writes.
        add(root);
    }

    std::string finish()
    {
        std::string out(magic);
        std::vector<std::uint64_t> offsets;
        offsets.reserve(m_objects.size());
        for (const auto& object : m_objects) {
            offsets.push_back(out.size());
            out += object;
        }
        // The objects lie before the table, so a width that holds the table's offset holds theirs
        // too. Offsets count from the start of the file, which puts the first object at 8.
        const std::uint64_t tableOffset = out.size();
        const int offsetSize = bytesFor(tableOffset);
        for (auto offset : offsets)
            appendBigEndian(out, offset, offsetSize);
        // The trailer, in the order BinaryReader takes it apart: padding, offset width, reference
        // width, object count, top index, table offset.
        out.append(6, '\0');
        out.push_back(char(offsetSize));
        out.push_back(char(m_refSize));
        appendBigEndian(out, m_objects.size(), 8);
        appendBigEndian(out, 0, 8);
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

private:
    // Must agree with what add() creates: one object for the value, one for each dictionary key,
    // and those of the members. A dictionary with one key holding an array of two integers counts
    // 1 + 1 + 3 = 5. Too low a count could make references too narrow.
    static std::uint64_t count(const PlistValue& value)
    {
        std::uint64_t n = 1;
        if (auto array = value.get<PlistValue::Array>())
            for (const auto& element : *array)
                n += count(element);
        if (auto dictionary = value.get<PlistValue::Dictionary>())
            for (const auto& [key, element] : *dictionary)
                n += 1 + count(element);
        return n;
    }

    static void appendInteger(std::string& out, std::int64_t value)
    {
        // Negative numbers take the full 8 bytes in two's complement, because the reader treats
        // shorter integers as unsigned: -1 is 13 followed by eight FF bytes.
        if (value < 0) {
            out.push_back(char(0x13));
            appendBigEndian(out, std::uint64_t(value), 8);
            return;
        }
        const int size = bytesFor(std::uint64_t(value));
        // The low nibble is the exponent of the width: 300 needs 2 bytes, so the marker is 0x11
        // and the bytes 01 2C follow.
        out.push_back(char(0x10 | std::countr_zero(unsigned(size))));
        appendBigEndian(out, std::uint64_t(value), size);
    }

    // A length below 15 fits in the marker's low nibble; the nibble 15 says that an integer with
    // the length follows. ASCII text of 3 bytes starts with 53, text of 20 bytes with 5F 10 14.
    static void appendHead(std::string& out, int kind, std::uint64_t length)
    {
        if (length < 15) {
            out.push_back(char(kind << 4 | int(length)));
            return;
        }
        out.push_back(char(kind << 4 | 0xF));
        appendInteger(out, std::int64_t(length));
    }

    // Encodes a value and, depth first, its members; returns the index by which the parent refers
    // to it.
    std::uint64_t add(const PlistValue& value)
    {
        const std::uint64_t index = m_objects.size();
        // Reserves the slot before the members take theirs. The body is built apart and stored by
        // index at the end, because nested calls grow the vector and would invalidate a reference
        // to the element.
        m_objects.emplace_back();
        std::string body;
        switch (value.kind()) {
        case PlistValue::Kind::string: {
            const std::string& text = *value.get<std::string>();
            bool ascii = true;
            for (unsigned char c : text)
                ascii = ascii && c < 0x80;
            if (ascii) {
                appendHead(body, 0x5, text.size());
                body += text;
            } else {
                // Invalid UTF-8 was never a valid text: it is stored with U+FFFD in its place.
                const QString utf16 = QString::fromUtf8(text.data(), qsizetype(text.size()));
                // The length counts UTF-16 units, not UTF-8 bytes: a character outside the basic
                // plane counts as two.
                appendHead(body, 0x6, std::uint64_t(utf16.size()));
                for (QChar unit : utf16)
                    appendBigEndian(body, unit.unicode(), 2);
            }
            break;
        }
        case PlistValue::Kind::boolean:
            body.push_back(*value.get<bool>() ? char(0x09) : char(0x08));
            break;
        case PlistValue::Kind::integer:
            appendInteger(body, *value.get<std::int64_t>());
            break;
        case PlistValue::Kind::real:
            body.push_back(char(0x23));
            appendBigEndian(body, std::bit_cast<std::uint64_t>(*value.get<double>()), 8);
            break;
        case PlistValue::Kind::date:
            body.push_back(char(0x33));
            appendBigEndian(body, std::bit_cast<std::uint64_t>(value.get<PlistDate>()->secondsSinceReferenceDate), 8);
            break;
        case PlistValue::Kind::data: {
            const auto& data = *value.get<PlistValue::Data>();
            appendHead(body, 0x4, data.size());
            body.append(reinterpret_cast<const char*>(data.data()), data.size());
            break;
        }
        case PlistValue::Kind::array: {
            const auto& array = *value.get<PlistValue::Array>();
            appendHead(body, 0xA, array.size());
            for (const auto& element : array)
                appendBigEndian(body, add(element), m_refSize);
            break;
        }
        case PlistValue::Kind::dictionary: {
            const auto& dictionary = *value.get<PlistValue::Dictionary>();
            appendHead(body, 0xD, dictionary.size());
            // The key references come first, then the value references. Both loops walk the same
            // sorted map, so place i in one half belongs to place i in the other.
            std::string values;
            for (const auto& [key, element] : dictionary)
                appendBigEndian(body, add(PlistValue(key)), m_refSize);
            for (const auto& [key, element] : dictionary)
                appendBigEndian(values, add(element), m_refSize);
            body += values;
            break;
        }
        }
        m_objects[index] = std::move(body);
        return index;
    }

    int m_refSize;
    std::vector<std::string> m_objects;
};

// Decodes from a view, so the caller's bytes must outlive the reader. The constructor settles the
// header, widths, counts and table position that object() then relies on. The totals are not
// reset, so one reader is meant for one read().
class BinaryReader {
public:
    explicit BinaryReader(std::string_view bytes)
        : m_bytes(bytes)
    {
        if (bytes.size() > PropertyList::maxInputBytes)
            fail("file too large");
        // The least that can hold a list is header, one object byte and trailer, 41 bytes. The
        // full "bplist00" is required here, though decode() sends anything starting with "bplist"
        // this way.
        if (bytes.size() < magic.size() + 1 + trailerSize || bytes.substr(0, magic.size()) != magic)
            fail("not a binary property list");
        const std::size_t trailer = bytes.size() - trailerSize;
        m_offsetSize = int(std::uint8_t(bytes[trailer + 6]));
        m_refSize = int(std::uint8_t(bytes[trailer + 7]));
        m_objectCount = unsignedAt(trailer + 8, 8);
        m_top = unsignedAt(trailer + 16, 8);
        m_tableOffset = unsignedAt(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            fail("bad trailer sizes");
        if (m_objectCount == 0 || m_top >= m_objectCount)
            fail("bad object count");
        // Dividing the room by the width, instead of multiplying the count, keeps a huge count
        // from wrapping past the check: 100 bytes of room and 4-byte offsets allow 25 objects.
        if (m_tableOffset < magic.size() + 1 || m_tableOffset > trailer
            || m_objectCount > (trailer - m_tableOffset) / std::uint64_t(m_offsetSize))
            fail("offset table outside the file");
        // Allocated only now that the count is bounded by the file's length.
        m_onPath.assign(std::size_t(m_objectCount), false);
    }

    PlistValue read() { return object(m_top, 0); }

private:
    // Marked noreturn so that branches ending in a failure need no return value.
    [[noreturn]] static void fail(const std::string& why) { throw PropertyListError::corrupt(why); }

    std::uint64_t unsignedAt(std::uint64_t position, int size) const
    {
        // The position is compared before the subtraction, so neither an overflowing sum nor an
        // underflow can let a bad range through.
        if (position > m_bytes.size() || std::uint64_t(size) > m_bytes.size() - position)
            fail("read past the end");
        std::uint64_t value = 0;
        for (int i = 0; i < size; ++i)
            value = value << 8 | std::uint8_t(m_bytes[std::size_t(position) + i]);
        return value;
    }

    // Object bytes end where the offset table begins.
    void needObjectBytes(std::uint64_t position, std::uint64_t count, std::uint64_t unit) const
    {
        // Checked by division, as count times unit could wrap. The unit must not be zero; callers
        // pass 1, 2 or the reference width, which the constructor holds between 1 and 8.
        if (position > m_tableOffset || count > (m_tableOffset - position) / unit)
            fail("object runs past its area");
    }

    // Called before text, data or a container's members are built, so a limit stops the work and
    // the allocation instead of noticing them afterwards.
    void spend(std::uint64_t bytes)
    {
        if (++m_values > PropertyList::maxValues)
            fail("too many values");
        // The total never passes the maximum, so this subtraction cannot underflow, whereas adding
        // first could overflow.
        if (bytes > PropertyList::maxDecodedBytes - m_decodedBytes)
            fail("too much decoded data");
        m_decodedBytes += std::size_t(bytes);
    }

    // Length after a marker: the low nibble, or an integer object that follows.
    std::pair<std::uint64_t, std::uint64_t> length(std::uint64_t position, int low)
    {
        // The pair is the length and the position of the first content byte. For 5F 10 14 the
        // nibble is 15, the integer after it gives 20, and the content starts three bytes after
        // the marker's position.
        if (low < 15)
            return { std::uint64_t(low), position + 1 };
        needObjectBytes(position + 1, 1, 1);
        const int marker = std::uint8_t(m_bytes[std::size_t(position) + 1]);
        if (marker >> 4 != 0x1 || (marker & 0xF) > 3)
            fail("bad length");
        const int size = 1 << (marker & 0xF);
        needObjectBytes(position + 2, std::uint64_t(size), 1);
        std::uint64_t value = unsignedAt(position + 2, size);
        // The 8-byte form is signed, so a set top bit means a negative number; shorter forms are
        // unsigned.
        if (size == 8 && value > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            fail("negative length");
        return { value, position + 2 + std::uint64_t(size) };
    }

    // Bounds the index here, because object() uses it unchecked for the offset table and for
    // m_onPath.
    std::uint64_t reference(std::uint64_t position)
    {
        std::uint64_t index = unsignedAt(position, m_refSize);
        if (index >= m_objectCount)
            fail("reference outside the object table");
        return index;
    }

    // The count is in bytes for kind 5 and in UTF-16 units for kind 6; the result is UTF-8 in both
    // cases.
    std::string text(std::uint64_t position, int kind, std::uint64_t count)
    {
        if (kind == 0x5) {
            needObjectBytes(position, count, 1);
            // Charged for the worst case, as a byte from 0x80 up becomes two in UTF-8. The area
            // check above has bounded count, so the product cannot wrap.
            spend(count * 2);
            const char* start = m_bytes.data() + position;
            bool ascii = true;
            for (std::uint64_t i = 0; i < count; ++i)
                ascii = ascii && std::uint8_t(start[i]) < 0x80;
            if (ascii)
                return std::string(start, std::size_t(count));
            // High bytes in a one-byte text are taken as Latin-1 instead of being refused: E9
            // becomes "é".
            return QString::fromLatin1(start, qsizetype(count)).toStdString();
        }
        needObjectBytes(position, count, 2);
        // One unit gives at most three UTF-8 bytes; a surrogate pair gives four for its two units,
        // well within the charge.
        spend(count * 3);
        std::u16string units;
        units.reserve(std::size_t(count));
        for (std::uint64_t i = 0; i < count; ++i)
            units.push_back(char16_t(unsignedAt(position + 2 * i, 2)));
        // A high surrogate needs a low one right after it, and the pair is then stepped over, so a
        // low one met here stands alone. D83D DE00 passes; DE00 by itself fails.
        for (std::size_t i = 0; i < units.size(); ++i) {
            const bool high = units[i] >= 0xD800 && units[i] <= 0xDBFF;
            const bool lowUnit = units[i] >= 0xDC00 && units[i] <= 0xDFFF;
            if (lowUnit || (high && (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)))
                fail("unpaired surrogate in text");
            if (high)
                ++i;
        }
        return QString::fromUtf16(units.data(), qsizetype(units.size())).toStdString();
    }

    // Decodes the object with this index and, by recursion, its members. An object referred to
    // twice is decoded twice, which is why spend() counts uses and not objects.
    PlistValue object(std::uint64_t index, int depth)
    {
        if (depth > PropertyList::maxDepth)
            fail("nested too deeply");
        // The constructor has checked that the whole table lies in the file and index is below the
        // object count, so this product cannot overflow.
        const std::uint64_t position = unsignedAt(m_tableOffset + index * std::uint64_t(m_offsetSize), m_offsetSize);
        if (position < magic.size() || position >= m_tableOffset)
            fail("object offset outside the object area");
        const int marker = std::uint8_t(m_bytes[std::size_t(position)]);
        const int kind = marker >> 4;
        const int low = marker & 0xF;
        switch (kind) {
        case 0x0:
            spend(0);
            if (marker == 0x08 || marker == 0x09)
                return marker == 0x09;
            fail("unsupported marker");
        case 0x1: {
            spend(0);
            if (low > 4)
                fail("bad integer size");
            const int size = 1 << low;
            needObjectBytes(position + 1, std::uint64_t(size), 1);
            if (size == 16) {
                // Written for values above the signed range: a zero high half.
                const std::uint64_t high = unsignedAt(position + 1, 8);
                const std::uint64_t value = unsignedAt(position + 9, 8);
                if (high == 0)
                    return value > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? PlistValue(double(value))
                                                                                            : PlistValue(std::int64_t(value));
                // A high half of all ones is the sign extension of a negative number; the low half
                // must have its top bit set too, or the value lies below the signed 64-bit range.
                if (high == ~std::uint64_t(0) && std::int64_t(value) < 0)
                    return std::int64_t(value);
                fail("integer out of range");
            }
            const std::uint64_t value = unsignedAt(position + 1, size);
            return std::int64_t(value); // 8 bytes are two's complement; smaller sizes are unsigned
        }
        case 0x2:
        case 0x3: {
            spend(0);
            // The low nibble is the exponent of the size: dates take 8 bytes, reals 4 or 8.
            if ((kind == 0x3 && low != 3) || (low != 2 && low != 3))
                fail("bad real size");
            const int size = 1 << low;
            needObjectBytes(position + 1, std::uint64_t(size), 1);
            const std::uint64_t bits = unsignedAt(position + 1, size);
            const double value = size == 4 ? double(std::bit_cast<float>(std::uint32_t(bits))) : std::bit_cast<double>(bits);
            // A date keeps its double as it is, while a real of 2.0 comes back as the integer 2.
            if (kind == 0x3)
                return PlistDate { value };
            return PropertyList::realOrInteger(value);
        }
        case 0x4: {
            auto [count, start] = length(position, low);
            needObjectBytes(start, count, 1);
            spend(count);
            const auto* data = reinterpret_cast<const std::uint8_t*>(m_bytes.data() + start);
            return PlistValue::Data(data, data + count);
        }
        case 0x5:
        case 0x6: {
            auto [count, start] = length(position, low);
            return text(start, kind, count);
        }
        case 0xA:
        case 0xD: {
            auto [count, start] = length(position, low);
            // A dictionary holds a key and a value reference per entry, so 3 entries take 6
            // references.
            const std::uint64_t refs = kind == 0xD ? 2 : 1;
            // Without this, a wrapped product could look small enough to pass the area check.
            if (count > std::numeric_limits<std::uint64_t>::max() / refs)
                fail("bad container length");
            needObjectBytes(start, count * refs, std::uint64_t(m_refSize));
            // Charged for the container's slots, on top of what its members charge for themselves.
            spend(count * 8);
            // Set only for containers now being decoded: two siblings may refer to the same array,
            // but an array that leads back to itself is refused before the recursion repeats.
            if (m_onPath[std::size_t(index)])
                fail("container contains itself");
            m_onPath[std::size_t(index)] = true;
            PlistValue result;
            if (kind == 0xA) {
                PlistValue::Array array;
                for (std::uint64_t i = 0; i < count; ++i)
                    array.push_back(object(reference(start + i * std::uint64_t(m_refSize)), depth + 1));
                result = std::move(array);
            } else {
                PlistValue::Dictionary dictionary;
                for (std::uint64_t i = 0; i < count; ++i) {
                    PlistValue key = object(reference(start + i * std::uint64_t(m_refSize)), depth + 1);
                    if (key.kind() != PlistValue::Kind::string)
                        fail("dictionary key is not text");
                    // Value references start after the count keys: with 3 entries, entry 0 uses
                    // references 0 and 3. A repeated key keeps its last value.
                    PlistValue value = object(reference(start + (count + i) * std::uint64_t(m_refSize)), depth + 1);
                    dictionary.insert_or_assign(*key.get<std::string>(), std::move(value));
                }
                result = std::move(dictionary);
            }
            // Cleared on the way out, so that a later sibling may refer to this container again.
            m_onPath[std::size_t(index)] = false;
            return result;
        }
        default:
            fail("unsupported marker");
        }
    }

    std::string_view m_bytes;
    int m_offsetSize = 0;
    int m_refSize = 0;
    std::uint64_t m_objectCount = 0;
    std::uint64_t m_top = 0;
    std::uint64_t m_tableOffset = 0;
    std::vector<bool> m_onPath;
    std::size_t m_values = 0;
    std::size_t m_decodedBytes = 0;
};

}

PlistValue PropertyList::realOrInteger(double value)
{
    // The upper bound is exclusive because 2^63 is one above the largest signed value, while -2^63
    // still fits. So 3.0 becomes 3, and 3.5, NaN and the infinities stay real.
    if (std::isfinite(value) && value == std::trunc(value) && value >= -0x1p63 && value < 0x1p63)
        return std::int64_t(value);
    return value;
}

std::string PropertyList::encodeBinary(const PlistValue& root)
{
    return BinaryWriter(root).finish();
}

PlistValue PropertyList::decodeBinary(std::string_view bytes)
{
    return BinaryReader(bytes).read();
}

PlistValue PropertyList::decode(std::string_view bytes)
{
    // substr() stops at the end of shorter input, so an empty or tiny file goes to the XML reader.
    if (bytes.substr(0, 6) == "bplist")
        return decodeBinary(bytes);
    return decodeXml(bytes);
}

}
