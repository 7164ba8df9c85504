/*
 * Turns the bytes of an XML property list into a PlistValue tree by recursive descent over Qt's
 * streaming reader. decodeXml builds one XmlReader per document; read() checks the prolog and the
 * plist element, then value() calls itself for the members of arrays and dictionaries and hands
 * scalar text to the parser for its type. Keys and scalar text pass through textOf(), which
 * charges them to budgets shared by the whole document. Malformed input and broken limits surface
 * as PropertyListError, so no partial tree is returned.
 */
#include "workflow/PropertyList.h"

#include "workflow/PropertyListError.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

namespace kivo {

namespace {

constexpr std::int64_t referenceDateUnix = 978307200; // 2001-01-01 00:00:00 UTC

// Single use: the stream position and the two budget counters run on through the document and are
// not reset. The position is the contract between the methods: value() is entered on a start
// element and returns on the matching end element, from where nextElement() can go on to the next
// sibling.
class XmlReader {
public:
    explicit XmlReader(std::string_view bytes)
        : m_xml(QByteArray(bytes.data(), qsizetype(bytes.size())))
    {
        if (bytes.size() > PropertyList::maxInputBytes)
            fail("file too large");
        m_xml.setEntityExpansionLimit(0);
    }

    PlistValue read()
    {
        // A plist's document type declares nothing: entities are refused outright.
        while (!m_xml.atEnd() && m_xml.readNext() != QXmlStreamReader::StartElement) {
            if (m_xml.tokenType() == QXmlStreamReader::DTD
                && (!m_xml.entityDeclarations().isEmpty() || !m_xml.notationDeclarations().isEmpty()))
                fail("document type declares entities");
        }
        // A parse error also ends the loop above, so it is tested first; a damaged prolog then
        // reports the parser's own message instead of "no plist element".
        if (m_xml.hasError())
            fail(m_xml.errorString().toStdString());
        if (m_xml.tokenType() != QXmlStreamReader::StartElement || m_xml.name() != u"plist")
            fail("no plist element");
        if (!nextElement())
            fail("empty plist");
        PlistValue root = value(0);
        if (nextElement())
            fail("more than one value in the plist");
        if (m_xml.hasError())
            fail(m_xml.errorString().toStdString());
        return root;
    }

private:
    [[noreturn]] void fail(const std::string& why) const { throw PropertyListError::corrupt(why); }

    // The next start element inside the current one; false at its end.
    bool nextElement()
    {
        if (m_xml.readNextStartElement())
            return true;
        // readNextStartElement() returns false both at the parent's end and on a parse error.
        // Without this check a file cut off inside an array would pass for a complete, shorter
        // one.
        if (m_xml.hasError())
            fail(m_xml.errorString().toStdString());
        return false;
    }

    QString textOf()
    {
        QString text = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (m_xml.hasError())
            fail(m_xml.errorString().toStdString());
        // One UTF-16 unit takes at most three bytes in UTF-8, so this is an upper bound: "abc" is
        // charged 9 bytes though it takes 3.
        spend(std::size_t(text.size()) * 3);
        return text;
    }

    void spend(std::size_t bytes)
    {
        // The total never exceeds the maximum, so the subtraction cannot wrap, while adding first
        // could. Keys are counted as well, so a dictionary entry uses at least two of maxValues.
        if (++m_values > PropertyList::maxValues || bytes > PropertyList::maxDecodedBytes - m_decodedBytes)
            fail("too much decoded data");
        m_decodedBytes += bytes;
    }

    // Moves from the start tag of a true or false element to its end tag, where value() has to
    // leave the reader. Whitespace and comments in between are accepted; text, a child element or
    // a parse error fails.
    void endEmpty()
    {
        m_xml.readNext();
        while (m_xml.isWhitespace() || m_xml.isComment())
            m_xml.readNext();
        if (!m_xml.isEndElement())
            fail("content inside an empty element");
    }

    // Sign, base prefix and digits are taken apart by hand: "-0x10" gives base 16, magnitude 16
    // and the result -16. A lone sign or a bare "0x" leaves no digits and fails.
    PlistValue integer(const QString& raw)
    {
        std::string text = raw.trimmed().toStdString();
        bool negative = !text.empty() && text[0] == '-';
        std::size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
        int base = 10;
        if (text.size() > start + 1 && text[start] == '0' && (text[start + 1] == 'x' || text[start + 1] == 'X')) {
            base = 16;
            start += 2;
        }
        std::uint64_t magnitude = 0;
        const char* first = text.data() + start;
        const char* last = text.data() + text.size();
        auto [end, error] = std::from_chars(first, last, magnitude, base);
        if (first == last || end != last || error != std::errc())
            fail("bad integer");
        if (negative) {
            // The negative range reaches one further than the positive: magnitude
            // 9223372036854775808 is accepted and becomes the smallest int64. Subtracting in
            // unsigned arithmetic avoids negating a number int64 cannot hold.
            if (magnitude > std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1)
                fail("integer out of range");
            return std::int64_t(0 - magnitude);
        }
        // Values from 2^63 to 2^64 - 1 become a double and are rounded to its 53-bit precision.
        // Anything larger has already failed in from_chars.
        if (magnitude > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return double(magnitude);
        return std::int64_t(magnitude);
    }

    PlistValue real(const QString& raw)
    {
        const QString text = raw.trimmed();
        const QString lower = text.toLower();
        if (lower == "nan")
            return std::numeric_limits<double>::quiet_NaN();
        if (lower == "inf" || lower == "infinity" || lower == "+inf" || lower == "+infinity")
            return std::numeric_limits<double>::infinity();
        if (lower == "-inf" || lower == "-infinity")
            return -std::numeric_limits<double>::infinity();
        std::string ascii = text.toStdString();
        double parsed = 0;
        const char* first = ascii.data();
        // from_chars accepts a leading minus but not a plus. It also ignores the locale, so the
        // decimal separator is a point on every system.
        if (!ascii.empty() && ascii[0] == '+')
            ++first;
        auto [end, error] = std::from_chars(first, ascii.data() + ascii.size(), parsed);
        if (ascii.empty() || end != ascii.data() + ascii.size() || error != std::errc())
            fail("bad real");
        return PropertyList::realOrInteger(parsed);
    }

    // Accepts only the 20-character UTC form and returns seconds since 2001:
    // "2001-01-02T00:00:00Z" is 978393600 in Unix time, less 978307200, so 86400. %n is reached
    // only if the final Z matched, which the count of six fields alone would not show.
    PlistDate date(const QString& raw)
    {
        const std::string text = raw.trimmed().toStdString();
        std::tm parts {};
        int consumed = 0;
        if (text.size() != 20
            || std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                   &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &consumed)
                != 6
            || consumed != 20)
            fail("bad date");
        // Second 60 is accepted, as in a leap second; timegm carries it into the next minute.
        if (parts.tm_mon < 1 || parts.tm_mon > 12 || parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour > 23
            || parts.tm_min > 59 || parts.tm_sec > 60)
            fail("bad date");
        parts.tm_year -= 1900;
        parts.tm_mon -= 1;
        const std::int64_t unix = std::int64_t(timegm(&parts));
        return PlistDate { double(unix - referenceDateUnix) };
    }

    PlistValue::Data data(const QString& raw)
    {
        QByteArray compact;
        // Whitespace goes because base64 text may be wrapped and indented. A non-ASCII character
        // becomes '!', which is outside the base64 alphabet and makes the decoder stop; plain
        // narrowing would turn U+0141 into a valid 'A'.
        for (QChar c : raw)
            if (!c.isSpace())
                compact.append(char(c.unicode() < 0x80 ? c.unicode() : '!'));
        auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            fail("bad base64 data");
        const QByteArray& bytes = *decoded;
        return PlistValue::Data(bytes.begin(), bytes.end());
    }

    PlistValue value(int depth)
    {
        // Each nesting level uses native stack, so the check comes before any descent. The root
        // has depth 0, and a value at exactly maxDepth still passes.
        if (depth > PropertyList::maxDepth)
            fail("nested too deeply");
        const auto name = m_xml.name();
        if (name == u"string")
            return textOf().toStdString();
        if (name == u"integer")
            return integer(textOf());
        if (name == u"real")
            return real(textOf());
        if (name == u"date")
            return date(textOf());
        if (name == u"data")
            return data(textOf());
        if (name == u"true" || name == u"false") {
            // Taken before endEmpty() moves the reader on, because name is a view into the reader
            // and not a copy.
            const bool truth = name == u"true";
            spend(0);
            endEmpty();
            return truth;
        }
        if (name == u"array") {
            // Containers have no text of their own but still count as values; otherwise a flood of
            // empty arrays would escape the budget.
            spend(0);
            PlistValue::Array array;
            while (nextElement())
                array.push_back(value(depth + 1));
            return array;
        }
        if (name == u"dict") {
            spend(0);
            PlistValue::Dictionary dictionary;
            while (nextElement()) {
                if (m_xml.name() != u"key")
                    fail("dictionary entry without a key");
                std::string key = textOf().toStdString();
                if (!nextElement())
                    fail("key without a value");
                // A repeated key keeps its last value: a = 1 followed by a = 2 yields 2. Both stay
                // charged to the budget.
                dictionary.insert_or_assign(std::move(key), value(depth + 1));
            }
            return dictionary;
        }
        fail("unknown element");
    }

    QXmlStreamReader m_xml;
    std::size_t m_values = 0;
    std::size_t m_decodedBytes = 0;
};

}

PlistValue PropertyList::decodeXml(std::string_view bytes)
{
    return XmlReader(bytes).read();
}

}
