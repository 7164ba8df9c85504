/*
 * Walks a JSON value recursively and appends its text to one string, with the options deciding
 * layout, slashes and whole doubles. Containers call back into value() for their members with a
 * depth one higher, which sets the indentation. Object keys and string values share one escaping
 * routine, which also repairs broken UTF-8, so the result is valid UTF-8 whatever bytes the input
 * holds.
 */
#include "Platform/JsonWriter.h"

#include "Platform/Base64.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>

namespace kivo {

namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0 when it is not one.
std::size_t utf8SequenceLength(const std::string& text, std::size_t i)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    std::size_t length;
    std::uint32_t minimum;
    std::uint32_t code;
    // ASCII bytes stand alone. For longer sequences the lead byte gives the length, the first bits
    // of the code point and the smallest code point that needs this length.
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; this check also keeps the loop below
    // inside the string.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 starts with 3 and gives 3 * 64 + 0x29 =
        // 0xE9.
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Refuses overlong forms (C0 80 decodes to 0, below the minimum 0x80), values past the end of
    // Unicode, and surrogate halves such as ED A0 80, which decodes to D800.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Meant for one document: the text gathers in m_out and take() moves it out. The options are held
// by reference and must outlive the writer.
class Writer {
public:
    explicit Writer(const JsonWriteOptions& options) : m_options(options) { }

    std::string take() { return std::move(m_out); }

    // The depth is that of the value itself; it matters to containers, which indent their members
    // one level deeper.
    void value(const nlohmann::json& value, int depth)
    {
        using Type = nlohmann::json::value_t;
        switch (value.type()) {
        case Type::null:
        case Type::discarded:
            m_out += "null";
            break;
        case Type::boolean:
            m_out += value.get<bool>() ? "true" : "false";
            break;
        case Type::number_integer:
            m_out += std::to_string(value.get<std::int64_t>());
            break;
        case Type::number_unsigned:
            // Unsigned numbers have their own case because those above 9223372036854775807 don't
            // fit the signed type.
            m_out += std::to_string(value.get<std::uint64_t>());
            break;
        case Type::number_float:
            number(value.get<double>());
            break;
        case Type::string:
            string(value.get_ref<const std::string&>());
            break;
        case Type::binary:
            // Bytes travel as base64 text, the way the stored formats carry data.
            string(base64Encode(value.get_binary()));
            break;
        case Type::array:
            array(value, depth);
            break;
        case Type::object:
            object(value, depth);
            break;
        }
    }

private:
    void number(double number)
    {
        if (!std::isfinite(number)) {
            // JSON has no text for NaN or infinity.
            m_out += "null";
            return;
        }
        // Up to 2^53 every whole number has an exact double, and the limit also keeps the cast to
        // a 64-bit integer in range. 28.0 gives 28, while 1e+100 goes on to the general form
        // below.
        if (m_options.wholeDoublesAsIntegers && std::trunc(number) == number && std::fabs(number) <= 9007199254740992.0) {
            // Zero compares equal to negative zero and the cast would drop the sign, so it is
            // checked first.
            if (number == 0 && std::signbit(number))
                m_out += "-0";
            else
                m_out += std::to_string(static_cast<std::int64_t>(number));
            return;
        }
        // nlohmann writes the shortest text that reads back to the same double.
        m_out += nlohmann::json(number).dump();
    }

    void string(const std::string& text)
    {
        static constexpr char hex[] = "0123456789abcdef";
        m_out += '"';
        // The index moves inside the body, since one step may consume a single byte or a whole
        // UTF-8 sequence.
        for (std::size_t i = 0; i < text.size();) {
            auto c = static_cast<unsigned char>(text[i]);
            switch (c) {
            case '"': m_out += "\\\""; break;
            case '\\': m_out += "\\\\"; break;
            case '\n': m_out += "\\n"; break;
            case '\t': m_out += "\\t"; break;
            case '\r': m_out += "\\r"; break;
            case '\b': m_out += "\\b"; break;
            case '\f': m_out += "\\f"; break;
            case '/':
                m_out += m_options.escapeSlashes ? "\\/" : "/";
                break;
            default:
                if (c < 0x20) {
                    m_out += "\\u00";
                    m_out += hex[c >> 4];
                    m_out += hex[c & 15];
                } else if (c < 0x80) {
                    m_out += static_cast<char>(c);
                } else {
                    // Non-ASCII text goes out as UTF-8, as is; a byte that is not
                    // valid UTF-8 would make the whole document unreadable, so it
                    // becomes U+FFFD.
                    auto length = utf8SequenceLength(text, i);
                    // Moves on by one byte, so that a valid character right after the bad byte is
                    // kept. A sequence cut short after E2 82 therefore gives two replacement
                    // characters.
                    if (length == 0) {
                        m_out += "\xEF\xBF\xBD";
                        ++i;
                        continue;
                    }
                    m_out.append(text, i, length);
                    i += length;
                    continue;
                }
            }
            ++i;
        }
        m_out += '"';
    }

    // Does nothing in compact form, so callers needn't check the layout; in pretty form depth 2
    // indents by four spaces.
    void newline(int depth)
    {
        if (!m_options.pretty)
            return;
        m_out += '\n';
        m_out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    void array(const nlohmann::json& value, int depth)
    {
        // Returns before any newline is written, which keeps empty containers on one line in
        // pretty form.
        if (value.empty()) {
            m_out += "[]";
            return;
        }
        m_out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                m_out += ',';
            first = false;
            newline(depth + 1);
            this->value(element, depth + 1);
        }
        // The closing bracket goes back to the container's own depth.
        newline(depth);
        m_out += ']';
    }

    void object(const nlohmann::json& value, int depth)
    {
        if (value.empty()) {
            m_out += "{}";
            return;
        }
        m_out += '{';
        bool first = true;
        // nlohmann::json keeps object members in a std::map: iteration is in key order.
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                m_out += ',';
            first = false;
            newline(depth + 1);
            string(it.key());
            m_out += m_options.pretty ? ": " : ":";
            this->value(it.value(), depth + 1);
        }
        newline(depth);
        m_out += '}';
    }

    const JsonWriteOptions& m_options;
    std::string m_out;
};

}

std::string writeJson(const nlohmann::json& value, const JsonWriteOptions& options)
{
    Writer writer(options);
    writer.value(value, 0);
    return writer.take();
}

}
