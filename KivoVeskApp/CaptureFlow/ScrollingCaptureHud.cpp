/*
 * Shows the capture's progress in a floating panel and marks the region with four thin windows
 * around it. The panel gets a whole state at a time through setState(), which fills the preview,
 * the hint and the height. Its buttons, Return and Escape, and a close by the window system lead
 * to the two callbacks it was built with. fittedSize() is asked before the panel is placed, then
 * setCompact() sets the preview's width to suit the size chosen.
 */
#include "KivoVeskApp/CaptureFlow/ScrollingCaptureHud.h"

#include "KivoVeskApp/CaptureFlow/OwnWindowConcealment.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaWindowCorners.h"
#include "Platform/Localization.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <array>

namespace kivo {

namespace {

QString hudText(const char* english)
{
    return QString::fromStdString(localized("KivoVeskApp", english));
}

QString inkStyle(const QColor& color)
{
    return QStringLiteral("color: %1;").arg(color.name());
}

QString scrollingInstruction(bool isLost)
{
    return isLost ? hudText("Lost track — scroll back up a little, then scroll slower")
                  : hudText("Scroll the content inside the selection");
}

// Below this width the preview narrows: 300 is still full, 208 is compact. showWindows() in the
// controller compares with the same 300, so both must change together.
constexpr int scrollingHudCompactWidth = 300;

}

// The stitched image scaled to fit its column, top-aligned, over the hairline tone.
class ScrollingCaptureHud::Preview final : public QWidget {
public:
    explicit Preview(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(72, 164);
        setAccessibleName(hudText("Stitched preview"));
    }
    void setImage(QImage image)
    {
        m_image = std::move(image);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), PlissaChrome::hairline().color());
        if (m_image.isNull())
            return;
        // A stitched image of 800 x 2000 fits the 72 x 164 column as 65.6 x 164, centred at x =
        // 3.2; one of 800 x 400 becomes 72 x 36 and stays at the top.
        const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(width(), height()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2, 0), fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

ScrollingCaptureHud::ScrollingCaptureHud(std::function<void()> done, std::function<void()> cancel)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_done(std::move(done))
    , m_cancel(std::move(cancel))
    , m_preview(new Preview(this))
    , m_instruction(new QLabel(this))
    , m_height(new QLabel(this))
{
    // Leaves the corners outside the rounded shape of paintEvent() see-through; the 14 below is
    // the radius drawn there.
    setAttribute(Qt::WA_TranslucentBackground);
    PlissaWindowCorners::keepRounded(*this, 14);
    setWindowTitle(hudText("Capture Scrolling"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    row->addWidget(m_preview, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    auto* title = new QLabel(hudText("Capture Scrolling"), this);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setStyleSheet(inkStyle(PlissaChrome::ink().color()));
    m_instruction->setWordWrap(true);
    m_instruction->setTextFormat(Qt::PlainText);
    QFont digits = m_height->font();
    digits.setStyleHint(QFont::Monospace);
    digits.setFamily(QStringLiteral("DejaVu Sans Mono"));
    m_height->setFont(digits);
    m_height->setStyleSheet(inkStyle(PlissaChrome::ink().color()));
    auto* doneButton = new QPushButton(hudText("Done"), this);
    doneButton->setDefault(true);
    const QColor accent = PlissaChrome::accent().color();
    doneButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                             "border-radius: 6px; padding: 5px 14px; font-weight: 600; }")
                                  .arg(accent.name()));
    auto* cancelButton = new QPushButton(hudText("Cancel"), this);
    cancelButton->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; "
                                               "border-radius: 6px; padding: 4px 14px; }")
                                    .arg(PlissaChrome::ink().color().name(), PlissaChrome::inkTertiary().color().name()));
    column->addWidget(title);
    column->addWidget(m_instruction);
    column->addWidget(m_height);
    column->addWidget(doneButton, 0, Qt::AlignLeft);
    column->addWidget(cancelButton, 0, Qt::AlignLeft);
    // Takes the spare height, so the widgets stay at the top and fittedSize() can read the lowest
    // edge from them.
    column->addStretch();
    row->addLayout(column, 1);
    connect(doneButton, &QPushButton::clicked, this, [this] {
        if (m_done)
            m_done();
    });
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        if (m_cancel)
            m_cancel();
    });
    setState({});
}

void ScrollingCaptureHud::setState(const ScrollingCaptureState& state)
{
    m_preview->setImage(state.preview);
    m_instruction->setText(scrollingInstruction(state.isLost));
    m_instruction->setStyleSheet(
        inkStyle(state.isLost ? PlissaChrome::warning().color() : PlissaChrome::inkSecondary().color()));
    // %lld is a mark inside the translated text, replaced as plain text: a height of 1200 gives
    // "Height: 1200 px" in English.
    QString height = hudText("Height: %lld px");
    height.replace(QStringLiteral("%lld"), QString::number(state.height));
    m_height->setText(height);
}

void ScrollingCaptureHud::setCompact(bool compact)
{
    m_preview->setFixedWidth(compact ? 32 : 72);
}

QSize ScrollingCaptureHud::fittedSize(QSize maximum)
{
    // Laid out for real at the largest size (the content sits at the top),
    // once with each hint: the lowest widget and the bottom padding give the height.
    ensurePolished();
    // Measuring changes the widget itself, so its size, preview width and hint are kept and put
    // back at the end.
    const QSize shownSize = size();
    const int shownPreviewWidth = m_preview->width();
    const QString shownInstruction = m_instruction->text();
    setCompact(maximum.width() < scrollingHudCompactWidth);
    resize(maximum);
    int height = 0;
    // The hint changes during the capture; the taller result decides, so the panel has room for
    // either, up to the maximum.
    for (const bool isLost : { false, true }) {
        m_instruction->setText(scrollingInstruction(isLost));
        // Forces the layout now, as the new text would otherwise take effect in a later event.
        layout()->invalidate();
        layout()->activate();
        // Direct children alone, since their geometry is in the panel's coordinates. bottom() is
        // the last row inside, hence + 1: the preview at y = 16, 164 high, gives 180, and with the
        // padding of 16 at least 196 before the cap.
        for (const QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            height = std::max(height, child->geometry().bottom() + 1);
    }
    height += layout()->contentsMargins().bottom();
    m_preview->setFixedWidth(shownPreviewWidth);
    m_instruction->setText(shownInstruction);
    resize(shownSize);
    return QSize(maximum.width(), std::min(maximum.height(), height));
}

QString ScrollingCaptureHud::instructionText() const
{
    return m_instruction->text();
}

QString ScrollingCaptureHud::heightText() const
{
    return m_height->text();
}

void ScrollingCaptureHud::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel in, so the 1 px outline falls on whole pixels and is not cut off at the
    // window's edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    QColor surface = PlissaChrome::surface().color();
    surface.setAlpha(248);
    painter.fillPath(shape, surface);
    painter.setPen(QPen(PlissaChrome::hairline().color(), 1));
    painter.drawPath(shape);
}

void ScrollingCaptureHud::keyPressEvent(QKeyEvent* event)
{
    // Enter on the keypad comes with KeypadModifier, so it counts as plain; Ctrl+Return goes on to
    // QWidget.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (m_done)
                m_done();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            if (m_cancel)
                m_cancel();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// A close() made by the app is not spontaneous and cancels nothing; the controller's closeHud()
// uses hide(), which sends no close event.
void ScrollingCaptureHud::closeEvent(QCloseEvent* event)
{
    // The window closed by the window manager or the user: the capture is cancelled.
    if (m_cancel && event->spontaneous())
        m_cancel();
    QWidget::closeEvent(event);
}

ScrollingCaptureBorder::ScrollingCaptureBorder(const QRect& region, const QColor& colour)
    : m_outer(region.adjusted(-2, -2, 2, 2))
{
    // The strips lie just outside the region and cover none of it. A region of 200 x 100 at (100,
    // 100) gives an outer rectangle of 204 x 104 at (98, 98), with the bottom strip at y = 200 and
    // the right one at x = 300.
    const std::array<QRect, 4> strips {
        QRect(m_outer.left(), m_outer.top(), m_outer.width(), 2),
        QRect(m_outer.left(), region.bottom() + 1, m_outer.width(), 2),
        QRect(m_outer.left(), region.top(), 2, region.height()),
        QRect(region.right() + 1, region.top(), 2, region.height()),
    };
    QPalette accent;
    accent.setColor(QPalette::Window, colour.isValid() ? colour : PlissaChrome::accent().color());
    for (const QRect& strip : strips) {
        // Without a parent, so the destructor has to delete them. Transparent for input, so that
        // clicks and scrolling pass through the ring.
        auto* edge = new QWidget(nullptr,
            Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
                | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
        edge->setAttribute(Qt::WA_ShowWithoutActivating);
        // Before show(), so that a concealment in force does not take the strip away as it
        // appears.
        OwnWindowConcealment::leaveInSight(edge);
        edge->setPalette(accent);
        edge->setAutoFillBackground(true);
        edge->setGeometry(strip);
        m_edges.push_back(edge);
    }
}

ScrollingCaptureBorder::~ScrollingCaptureBorder()
{
    for (QWidget* edge : m_edges) {
        // Off the screen at once; the deletion waits for the event loop.
        edge->hide();
        edge->deleteLater();
    }
}

void ScrollingCaptureBorder::show()
{
    for (QWidget* edge : m_edges)
        edge->show();
}

void ScrollingCaptureBorder::hide()
{
    for (QWidget* edge : m_edges)
        edge->hide();
}

}
