#include "Platform/QtPasteboard.h"

#include <QtCore/QMimeData>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace kivo {

struct QtPasteboard::State {
    QPointer<QClipboard> clipboard;
    // The data we last handed to the clipboard; Qt deletes it when someone else
    // takes over, which clears the pointer.
    QPointer<QMimeData> written;
    std::int64_t changeCount = 0;
    QMetaObject::Connection connection;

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

std::vector<std::string> QtPasteboard::availableTypes() const
{
    std::vector<std::string> result;
    if (!m_state->clipboard)
        return result;
    const QMimeData* mime = m_state->clipboard->mimeData(QClipboard::Clipboard);
    if (!mime)
        return result;
    for (const QString& format : mime->formats())
        result.push_back(format.toStdString());
    return result;
}

std::optional<std::string> QtPasteboard::data(std::string_view type) const
{
    if (!m_state->clipboard)
        return std::nullopt;
    const QMimeData* mime = m_state->clipboard->mimeData(QClipboard::Clipboard);
    QString format = QString::fromUtf8(type.data(), qsizetype(type.size()));
    if (!mime || !mime->hasFormat(format))
        return std::nullopt;
    QByteArray bytes = mime->data(format);
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

}
