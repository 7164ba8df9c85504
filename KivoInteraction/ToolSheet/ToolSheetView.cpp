/*
 * Builds the widgets of a tool sheet and the content of a confirmation. The sheet stacks content,
 * hint and buttons inside the dialog frame and passes clicks to the callbacks in its Actions. A
 * report, when given, drives the hint line and the enabled state through signals, after its
 * present state has been read once. The confirmation view is plain content without callbacks and
 * writes straight into the caller's flag.
 */
#include "KivoInteraction/ToolSheet/ToolSheetView.h"

#include "KivoDesign/KivoButton.h"
#include "KivoDesign/KivoCheckbox.h"
#include "KivoDesign/KivoPaint.h"
#include "KivoInteraction/Dialog/KivoDialogChrome.h"
#include "KivoInteraction/InteractionStrings.h"
#include "KivoInteraction/ToolSheet/ToolSheetReport.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSymbolImage.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

namespace kivo {

static QString toolSheetText(std::string_view key)
{
    return QString::fromStdString(interactionLocalized(key));
}

// Sets the colour through the label's own palette copy, so its other palette roles stay as they
// were.
static void toolSheetSetColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

ToolSheetView::ToolSheetView(const QString& title, const QString& subtitle, const QString& primaryLabel,
    const std::optional<QString>& cancelLabel, QWidget* content, ToolSheetReport* report, Actions actions)
    : m_actions(std::move(actions))
{
    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(8);
    // addWidget makes body the parent of the content, so ownership passes from the caller to body.
    // Null content leaves the hint alone in the body.
    if (content)
        bodyColumn->addWidget(content);
    m_hint = new QLabel(body);
    m_hint->setFont(KivoPaint::systemFont(11, QFont::Normal));
    m_hint->setWordWrap(true);
    // Plain text keeps characters such as "<" in a hint from being read as rich text.
    m_hint->setTextFormat(Qt::PlainText);
    // Hidden until a non-empty hint arrives, so an empty line takes no room in the column.
    m_hint->hide();
    bodyColumn->addWidget(m_hint);

    auto* footer = new QWidget;
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(8);
    // Without this action m_savePreset stays null, which is why setReady tests it first.
    if (m_actions.onSavePreset) {
        m_savePreset = new KivoButton(KivoButton::Style::secondary, toolSheetText("Save Preset…"), footer);
        connect(m_savePreset, &QAbstractButton::clicked, this, [this] { if (m_enabled && m_actions.onSavePreset) m_actions.onSavePreset(); });
        footerColumn->addWidget(m_savePreset, 0, Qt::AlignRight);
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    m_cancel = new KivoButton(KivoButton::Style::secondary, cancelLabel ? *cancelLabel : toolSheetText("Cancel"), footer);
    m_primary = new KivoButton(KivoButton::Style::primary, primaryLabel, footer);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { if (m_actions.onCancel) m_actions.onCancel(); });
    connect(m_primary, &QAbstractButton::clicked, this, [this] { if (m_actions.onApply) m_actions.onApply(); });
    row->addWidget(m_cancel);
    row->addWidget(m_primary);
    footerColumn->addLayout(row);

    // The frame's own callback runs the same cancel action as the Cancel button, so both ways out
    // end alike.
    m_chrome = new KivoDialogChrome(title, subtitle, 320, [this] { if (m_actions.onCancel) m_actions.onCancel(); }, body, footer, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_chrome);
    // The sheet is held at its size hint, so it grows and shrinks by itself when the hint appears,
    // wraps or goes away.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // Parts may have reported before this view existed, and signals carry only later changes. The
    // current hint and state are therefore read by hand after connecting.
    if (report) {
        connect(report, &ToolSheetReport::hintChanged, this, &ToolSheetView::showHint);
        connect(report, &ToolSheetReport::enabledChanged, this, &ToolSheetView::setReady);
        showHint(report->hint());
        // Only the not-ready case needs a call, as m_enabled and the buttons start enabled.
        // onEnabledChange can thus run while the constructor is still running, and is not called
        // for a report that starts ready.
        if (!report->isEnabled())
            setReady(false);
    }
}

void ToolSheetView::setSubtitle(const QString& subtitle)
{
    m_chrome->setSubtitle(subtitle);
}

void ToolSheetView::showHint(const QString& hint)
{
    m_hint->setText(hint);
    m_hint->setVisible(!hint.isEmpty());
    // The "!" only selects the colour; it stays in the text that is shown.
    toolSheetSetColor(m_hint, hint.startsWith('!') ? PlissaChrome::danger().color() : PlissaChrome::inkSecondary().color());
}

void ToolSheetView::setReady(bool enabled)
{
    m_enabled = enabled;
    m_primary->setEnabled(enabled);
    if (m_savePreset)
        m_savePreset->setEnabled(enabled);
    // Told last, when the buttons and isReady() already match the new state.
    if (m_actions.onEnabledChange)
        m_actions.onEnabledChange(enabled);
}

namespace {

// A label that fills a rounded box behind its text.
class ToolConfirmationWarning final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PlissaChrome::hairline().color());
        painter.drawPath(KivoPaint::roundedRect(QRectF(rect()), 7));
        // Only one painter may be active on a widget at a time, so this one ends before QLabel
        // paints the text over the box.
        painter.end();
        QLabel::paintEvent(event);
    }
};

}

ToolConfirmationView::ToolConfirmationView(const std::vector<QString>& steps, const std::optional<QString>& warning,
    std::shared_ptr<bool> suppression, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Tinted once and shared by all rows.
    const QImage check = PlissaSymbolImage::tintedImage(PlissaSymbol(PlissaIcon::selected), PlissaChrome::success().color(), 28);
    for (const QString& step : steps) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* icon = new QLabel(this);
        QPixmap mark = QPixmap::fromImage(check);
        // A ratio of 2 halves the laid-out size and keeps the mark sharp on dense screens: 28
        // pixels take 14 points.
        mark.setDevicePixelRatio(2);
        icon->setPixmap(mark);
        // Top alignment keeps the mark beside the first line when a step wraps.
        icon->setAlignment(Qt::AlignTop);
        auto* text = new QLabel(step, this);
        text->setWordWrap(true);
        text->setTextFormat(Qt::PlainText);
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        column->addLayout(row);
    }
    if (warning) {
        auto* box = new ToolConfirmationWarning(*warning, this);
        box->setObjectName(QStringLiteral("warning"));
        box->setFont(KivoPaint::systemFont(11, QFont::Normal));
        box->setWordWrap(true);
        box->setTextFormat(Qt::PlainText);
        box->setContentsMargins(10, 10, 10, 10);
        toolSheetSetColor(box, PlissaChrome::inkSecondary().color());
        column->addWidget(box);
    }
    if (suppression) {
        auto* toggle = new KivoCheckbox(toolSheetText("Don't ask again"), this);
        // The flag's present value is set before connecting, so showing it does not write it back.
        toggle->setChecked(*suppression);
        // The lambda holds its own share of the flag, which keeps the flag alive as long as the
        // connection.
        connect(toggle, &QAbstractButton::toggled, this, [suppression](bool on) { *suppression = on; });
        column->addWidget(toggle);
    }
}

}
