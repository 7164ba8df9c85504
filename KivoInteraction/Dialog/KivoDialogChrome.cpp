/*
 * Builds a dialog's frame in the constructor: a surface at the back, then a column of header,
 * content and footer, with the close button and two shortcuts wired to the same callback. The
 * subtitle can be replaced later; its full text is kept apart from what the label shows, which is
 * cut again at each resize. The width is fixed, so the height is worked out from the column at
 * that width. The surface is in no layout and has to follow the frame's size by hand.
 */
#include "KivoInteraction/Dialog/KivoDialogChrome.h"

#include "KivoDesign/KivoPaint.h"
#include "KivoInteraction/InteractionStrings.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSurface.h"
#include "PlissaCore/PlissaSymbolImage.h"

#include <QtGui/QKeySequence>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

namespace kivo {

namespace {

constexpr double dialogChromeCorner = 14;

// The round close button: the kit's close symbol on a hairline circle, 24 × 24.
class DialogChromeCloseButton final : public QAbstractButton {
public:
    explicit DialogChromeCloseButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(24, 24);
        setCursor(Qt::ArrowCursor);
        setAccessibleName(QString::fromStdString(interactionLocalized("Close")));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PlissaChrome::hairline().color());
        painter.drawEllipse(QRectF(2, 2, 20, 20));
        // Asked for in device pixels to stay sharp on dense screens: at a ratio of 2 the size
        // passed is 22, drawn into 11 units. The square starts at 6.5, so its centre is at 12, the
        // same as the circle's.
        const QImage symbol = PlissaSymbolImage::tintedImage(PlissaSymbol(PlissaIcon::close), PlissaChrome::inkSecondary().color(),
            static_cast<int>(11 * devicePixelRatioF()));
        painter.drawImage(QRectF(6.5, 6.5, 11, 11), symbol);
    }
};

// The subtitle: shortened in the middle to the room its label is given, each
// time that room changes, so that both its ends stay in sight.
class DialogChromeSubtitle final : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text)
    {
        // Kept whole because the label holds only the cut text, from which a wider label could not
        // bring back the lost characters.
        m_full = text;
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    // The new text can't change the width it was cut for: the label's horizontal policy is
    // Ignored, so no loop of resizes starts.
    void fit() { setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, contentsRect().width())); }

    QString m_full;
};

template<class Label = QLabel>
Label* dialogChromeLabel(const QString& text, double size, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* label = new Label(text, parent);
    label->setFont(KivoPaint::systemFont(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // Plain, so that a title or subtitle with markup in it appears as typed instead of being read
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}

KivoDialogChrome::KivoDialogChrome(const QString& title, const QString& subtitle, int width, std::function<void()> onClose,
    QWidget* content, QWidget* footer, QWidget* parent)
    : QWidget(parent), m_onClose(std::move(onClose)), m_width(width), m_content(content), m_footer(footer)
{
    setFixedWidth(width);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(KivoPaint::systemFont(13, QFont::Normal));
    m_surface = new PlissaSurfaceView(PlissaSurface::panel, SurfaceShape::roundedRectangle(dialogChromeCorner), false, this);
    m_surface->lower();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_closeButton = new DialogChromeCloseButton(this);
    connect(static_cast<QAbstractButton*>(m_closeButton), &QAbstractButton::clicked, this, [this] { if (m_onClose) m_onClose(); });
    header->addWidget(m_closeButton, 0, Qt::AlignVCenter);
    m_title = dialogChromeLabel(title, 15, QFont::DemiBold, PlissaChrome::ink().color(), this);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    m_subtitle = dialogChromeLabel<DialogChromeSubtitle>({}, 11, QFont::Normal, PlissaChrome::inkSecondary().color(), this);
    // All the room the title leaves, its text at the right end of it; the
    // first to give up room: it may shrink to nothing.
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_subtitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(m_subtitle, 1, Qt::AlignVCenter);
    column->addLayout(header);

    if (m_content) {
        // The frame becomes the parent and so deletes the content with itself. A null content is
        // left out, as is a null footer.
        m_content->setParent(this);
        column->addWidget(m_content);
    }
    if (m_footer) {
        m_footer->setParent(this);
        column->addSpacing(2);
        column->addWidget(m_footer);
    }
    setSubtitle(subtitle);

    for (const QKeySequence& keys : { QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W) }) {
        auto* shortcut = new QShortcut(keys, this);
        // The keys act while the focus is in the frame or a widget inside it, not elsewhere in the
        // window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { if (m_onClose) m_onClose(); });
    }
}

// Both size policies are Fixed, so a parent layout takes this size as it is. Wrapping text makes
// the height depend on the width, so the column is then asked for its height at m_width.
QSize KivoDialogChrome::sizeHint() const
{
    // Exactly its width; as tall as the content needs at that width.
    const int height = layout()->hasHeightForWidth() ? layout()->heightForWidth(m_width) : layout()->sizeHint().height();
    return { m_width, height };
}

QString KivoDialogChrome::title() const
{
    return m_title->text();
}

QString KivoDialogChrome::subtitle() const
{
    return m_fullSubtitle;
}

void KivoDialogChrome::setSubtitle(const QString& subtitle)
{
    m_fullSubtitle = subtitle;
    m_subtitle->setVisible(!subtitle.isEmpty());
    // The cast holds because the constructor always makes this label a DialogChromeSubtitle.
    static_cast<DialogChromeSubtitle*>(m_subtitle)->setFullText(subtitle);
}

void KivoDialogChrome::resizeEvent(QResizeEvent*)
{
    m_surface->setGeometry(rect());
}

void KivoDialogChrome::paintEvent(QPaintEvent*)
{
    // The hairline border over the surface, inside the rounded rectangle.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(PlissaChrome::inkTertiary().color(), 0.5));
    painter.setBrush(Qt::NoBrush);
    // The 0.5 pen reaches 0.25 to each side of the path, so this inset puts the stroke's outer
    // edge on the widget's edge and none of it is clipped.
    painter.drawPath(KivoPaint::roundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), dialogChromeCorner));
}

}
