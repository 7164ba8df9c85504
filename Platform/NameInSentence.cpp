#include "Platform/NameInSentence.h"

#include <QtCore/QString>

#include <vector>

namespace kivo {

namespace {

constexpr char32_t sentenceNameFSI = 0x2068;
constexpr char32_t sentenceNamePDI = 0x2069;
constexpr char32_t sentenceNamePDF = 0x202C;

bool sentenceNameStartsEmbedding(char32_t c)
{
    return c == 0x202A || c == 0x202B || c == 0x202D || c == 0x202E; // LRE, RLE, LRO, RLO
}

bool sentenceNameStartsIsolate(char32_t c)
{
    return c == 0x2066 || c == 0x2067 || c == sentenceNameFSI; // LRI, RLI, FSI
}

bool sentenceNameBreaksLine(char32_t c)
{
    return c == '\n' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// What is drawn for a character that would otherwise break the line or show nothing.
char32_t sentenceNameVisibleMark(char32_t c)
{
    if (sentenceNameBreaksLine(c))
        return 0x21B5; // DOWNWARDS ARROW WITH CORNER LEFTWARDS, the mark of a line break
    // The common sans fonts (DejaVu Sans among them) lack the Control
    // Pictures, which then draw as empty boxes: the tab, the one control a
    // name commonly holds, takes the arrow editors show for it.
    if (c == '\t')
        return 0x21E5; // RIGHTWARDS ARROW TO BAR
    if (c < 0x20)
        return 0x2400 + c; // the Control Pictures block, in the same order
    if (c == 0x7F)
        return 0x2421; // SYMBOL FOR DELETE
    if (c >= 0x80 && c < 0xA0)
        return 0xFFFD;
    return c;
}

bool sentenceNameIsolatedAlready(const std::u32string& name)
{
    if (name.size() < 2 || name.front() != sentenceNameFSI || name.back() != sentenceNamePDI)
        return false;
    // The first isolate closes only at the very end: the whole name is one.
    int depth = 0;
    for (std::size_t at = 0; at < name.size(); ++at) {
        if (sentenceNameStartsIsolate(name[at]))
            ++depth;
        else if (name[at] == sentenceNamePDI && --depth == 0)
            return at + 1 == name.size();
    }
    return false;
}

}

std::string nameInSentence(std::string_view name)
{
    const std::u32string text = QString::fromUtf8(name.data(), qsizetype(name.size())).toStdU32String();
    if (sentenceNameIsolatedAlready(text))
        return std::string(name);
    // Each open embedding or isolate of the name, innermost last.
    std::vector<char32_t> open;
    std::u32string shown;
    shown.reserve(text.size() + 4);
    shown += sentenceNameFSI;
    for (const char32_t c : text) {
        if (sentenceNameStartsEmbedding(c) || sentenceNameStartsIsolate(c)) {
            open.push_back(c);
        } else if (c == sentenceNamePDF) {
            if (open.empty() || !sentenceNameStartsEmbedding(open.back()))
                continue; // it would end nothing of the name's own
            open.pop_back();
        } else if (c == sentenceNamePDI) {
            auto isolate = open.end();
            while (isolate != open.begin() && !sentenceNameStartsIsolate(*(isolate - 1)))
                --isolate;
            if (isolate == open.begin())
                continue; // it would end the isolate around the name
            // An isolate's end ends the embeddings opened inside it too.
            open.erase(isolate - 1, open.end());
        }
        shown += sentenceNameVisibleMark(c);
    }
    for (auto still = open.rbegin(); still != open.rend(); ++still)
        shown += sentenceNameStartsIsolate(*still) ? sentenceNamePDI : sentenceNamePDF;
    shown += sentenceNamePDI;
    return QString::fromStdU32String(shown).toStdString();
}

}
