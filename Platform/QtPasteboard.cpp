#include "Platform/QtPasteboard.h"

#include "Platform/PasteboardReadError.h"
#include "Platform/PasteboardX11Reader.h"

#include <QtCore/QMimeData>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <iterator>

namespace kivo {

struct QtPasteboard::State {
    QPointer<QClipboard> clipboard;
    // The data we last handed to the clipboard; Qt deletes it when someone else
    // takes over, which clears the pointer.
    QPointer<QMimeData> written;
    std::int64_t changeCount = 0;
    QMetaObject::Connection connection;
    // Opened on the first read of another application's offer.
    mutable std::unique_ptr<PasteboardX11Reader> reader;
    mutable bool readerUnavailable = false;

    // Null when no second connection to the display can be opened.
    PasteboardX11Reader* foreignReader() const
    {
        if (!reader && !readerUnavailable) {
            reader = PasteboardX11Reader::connect();
            readerUnavailable = !reader;
        }
        return reader.get();
    }
    // Another X11 client owns the clipboard; while we own it, Qt holds the
    // data in memory (and nobody would answer a request while we wait).
    bool isForeignX11() const
    {
        return clipboard && !clipboard->ownsClipboard() && QGuiApplication::platformName() == QLatin1String("xcb");
    }

    bool holdsOurWrite() const
    {
        return written && clipboard && clipboard->mimeData(QClipboard::Clipboard) == written.data();
    }
};

QtPasteboard::QtPasteboard(QClipboard* clipboard)
    : m_state(std::make_unique<State>())
{
    m_state->clipboard = clipboard ? clipboard : QGuiApplication::clipboard();
    State* state = m_state.get();
    m_state->connection = QObject::connect(m_state->clipboard.data(), &QClipboard::changed,
        [state](QClipboard::Mode mode) {
            if (mode != QClipboard::Clipboard)
                return;
            // Our own write was counted when it was made; the notices Qt sends
            // for it (one or more, by back end) are not new content.
            if (state->holdsOurWrite())
                return;
            ++state->changeCount;
        });
}

QtPasteboard::~QtPasteboard()
{
    QObject::disconnect(m_state->connection);
}

std::int64_t QtPasteboard::changeCount() const
{
    return m_state->changeCount;
}

bool QtPasteboard::writeItem(const PasteboardItem& item)
{
    if (!m_state->clipboard)
        return false;
    auto* mime = new QMimeData;
    for (const auto& [type, bytes] : item.representations)
        mime->setData(QString::fromStdString(type), QByteArray(bytes.data(), qsizetype(bytes.size())));
    QPointer<QMimeData> guard(mime);
    m_state->written = mime;
    m_state->clipboard->setMimeData(mime, QClipboard::Clipboard);
    if (!m_state->holdsOurWrite()) {
        // The platform did not take it (no selection owner could be set).
        // The clipboard owns what it was given either way, so we do not delete it.
        m_state->written = nullptr;
        return false;
    }
    ++m_state->changeCount;
    return true;
}

void QtPasteboard::clearContents()
{
    if (!m_state->clipboard)
        return;
    m_state->written = nullptr;
    m_state->clipboard->clear(QClipboard::Clipboard);
    ++m_state->changeCount;
}

namespace qt_pasteboard {

// Targets that describe the transfer rather than the content.
bool isProtocolTarget(const std::string& name)
{
    static const char* const names[] = { "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INCR",
        "INSERT_SELECTION", "INSERT_PROPERTY", "CLIPBOARD_MANAGER" };
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// MIME types and the marker types of the clipboard conventions
// ("x-kde-passwordManagerHint", "org.nspasteboard.ConcealedType") are kept;
// X11's own upper-case names ("PIXMAP", "BITMAP") stand for no MIME type.
bool isContentTypeName(const std::string& name)
{
    return std::any_of(name.begin(), name.end(), [](char c) { return c == '/' || (c >= 'a' && c <= 'z'); });
}

// X11's names for plain text; shown as "text/plain" as Qt does.
bool isTextTarget(const std::string& name)
{
    return name == "UTF8_STRING" || name == "STRING" || name == "TEXT" || name == "COMPOUND_TEXT"
        || name == "text/plain;charset=utf-8";
}

}

std::vector<std::string> QtPasteboard::availableTypes() const
{
    using namespace qt_pasteboard;
    std::vector<std::string> result;
    if (!m_state->clipboard)
        return result;
    if (m_state->isForeignX11()) {
        PasteboardX11Reader* reader = m_state->foreignReader();
        if (!reader)
            return result;
        for (const std::string& target : reader->targets("CLIPBOARD")) {
            std::string type;
            if (isTextTarget(target))
                type = "text/plain";
            else if (!isProtocolTarget(target) && isContentTypeName(target))
                type = target;
            if (!type.empty() && std::find(result.begin(), result.end(), type) == result.end())
                result.push_back(type);
        }
        return result;
    }
    const QMimeData* mime = m_state->clipboard->mimeData(QClipboard::Clipboard);
    if (!mime)
        return result;
    for (const QString& format : mime->formats())
        result.push_back(format.toStdString());
    return result;
}

std::optional<std::string> QtPasteboard::data(std::string_view type, std::int64_t maximumBytes) const
{
    using namespace qt_pasteboard;
    if (!m_state->clipboard)
        return std::nullopt;
    if (m_state->isForeignX11()) {
        PasteboardX11Reader* reader = m_state->foreignReader();
        if (!reader)
            throw PasteboardReadError(PasteboardReadError::Case::failed);
        std::string target(type);
        if (type == "text/plain") {
            // Text goes by one of X11's text targets; take the owner's first.
            for (const std::string& offered : reader->targets("CLIPBOARD")) {
                if (isTextTarget(offered) || offered == "text/plain") {
                    target = offered;
                    break;
                }
            }
        }
        return reader->read("CLIPBOARD", target, maximumBytes);
    }
    // Our own contents, or a platform whose clipboard Qt reads whole: the bytes
    // are in memory already, the limit still holds for the caller.
    const QMimeData* mime = m_state->clipboard->mimeData(QClipboard::Clipboard);
    QString format = QString::fromUtf8(type.data(), qsizetype(type.size()));
    if (!mime || !mime->hasFormat(format))
        return std::nullopt;
    QByteArray bytes = mime->data(format);
    if (std::int64_t(bytes.size()) > maximumBytes)
        throw PasteboardReadError(PasteboardReadError::Case::tooLarge);
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

}
