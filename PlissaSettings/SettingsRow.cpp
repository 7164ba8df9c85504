/*
 * Lays out a title, subtitle and accessory, and paints a wash behind them when the search query
 * matches the title. Showing the row or changing the query leads to runHighlight, which hands
 * title and query to the highlight state machine. That reports back through applyHighlight, which
 * sets m_washOpacity at once or lets m_fade lower it, and paintEvent turns the opacity into
 * colour. The query is looked up through the parent widgets, so the row has to sit in its tree
 * first.
 */
#include "PlissaSettings/SettingsRow.h"

#include "PlissaCore/PlissaAccessibilitySettings.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaSettings/SettingsSearchQuery.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kivo {

namespace {
constexpr double washAlpha = 0.18;
}

SettingsRow::SettingsRow(const QString& title, const std::optional<QString>& subtitle, QWidget* accessory,
    QWidget* parent)
    : QWidget(parent)
    , m_accessory(accessory)
{
    // The callback uses m_fade, which is created further down; nothing runs the highlight before
    // the row is shown, so it exists by then.
    m_highlight = std::make_unique<SettingsRowHighlight>(Clock::system(),
        [this](bool highlighted, bool animated) { applyHighlight(highlighted, animated); });
    m_highlight->setReduceMotion(reduceMotion());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto* label = new QVBoxLayout;
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(3);
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    label->addWidget(m_title);
    if (subtitle) {
        m_subtitle = new QLabel(*subtitle, this);
        m_subtitle->setTextFormat(Qt::PlainText);
        m_subtitle->setWordWrap(true);
        QFont small = m_subtitle->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        m_subtitle->setFont(small);
        m_subtitle->setObjectName(QStringLiteral("settingsRowSubtitle"));
    }
    if (m_subtitle)
        label->addWidget(m_subtitle);
    row->addLayout(label, 1);
    if (m_accessory) {
        m_accessory->setParent(this);
        row->addWidget(m_accessory, 0, Qt::AlignVCenter | Qt::AlignRight);
        // An accessory that brings no accessible name takes the title, so a bare control is still
        // announced with a meaning.
        if (m_accessory->accessibleName().isEmpty())
            m_accessory->setAccessibleName(title);
    }
    setAccessibleName(title);
    if (subtitle)
        setAccessibleDescription(*subtitle);

    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(int(SettingsRowHighlight::fadeDuration.count()));
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_washOpacity = value.toDouble();
        update();
    });
}

SettingsRow::~SettingsRow()
{
    m_highlight->cancel();
}

QString SettingsRow::title() const
{
    return m_title->text();
}

void SettingsRow::setClock(Clock& clock)
{
    // The new highlight starts unlit and without a hold. It keeps a reference to the clock, so the
    // clock has to outlive its use here.
    m_highlight = std::make_unique<SettingsRowHighlight>(clock,
        [this](bool highlighted, bool animated) { applyHighlight(highlighted, animated); });
    m_highlight->setReduceMotion(reduceMotion());
}

void SettingsRow::setReduceMotion(bool reduce)
{
    PlissaAccessibilitySettings::setReduceMotion(reduce);
}

bool SettingsRow::reduceMotion()
{
    return PlissaAccessibilitySettings::reduceMotion();
}

void SettingsRow::attachQuery()
{
    SettingsSearchQuery* query = SettingsSearchQuery::find(this);
    // Returning here also avoids a second connection to the same query, which would run the
    // highlight twice per change.
    if (query == m_query)
        return;
    disconnect(m_queryConnection);
    m_query = query;
    if (query)
        m_queryConnection = connect(query, &SettingsSearchQuery::changed, this, [this] { runHighlight(); });
}

void SettingsRow::runHighlight()
{
    // The flag is process-wide and may have changed since the last run, so it is read anew each
    // time.
    m_highlight->setReduceMotion(reduceMotion());
    const QString query = m_query ? m_query->text() : QString();
    m_highlight->run(m_title->text().toStdString(), query.toStdString());
}

void SettingsRow::applyHighlight(bool highlighted, bool animated)
{
    // A fade still running would go on overwriting m_washOpacity, so it stops before a new value
    // is set.
    m_fade->stop();
    if (!highlighted && animated && m_washOpacity > 0) {
        m_fade->setStartValue(m_washOpacity);
        m_fade->setEndValue(0.0);
        m_fade->start();
        return;
    }
    // Showing the wash is never animated; nor is clearing it early.
    m_washOpacity = highlighted ? 1.0 : 0.0;
    update();
}

void SettingsRow::paintEvent(QPaintEvent*)
{
    if (m_washOpacity <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor wash = PlissaChrome::kivo().color();
    // Halfway through the opacity range, 0.18 * 0.5 gives an alpha of 0.09.
    wash.setAlphaF(float(washAlpha * m_washOpacity));
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

void SettingsRow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming into view runs the sequence against the query of the moment.
    attachQuery();
    runHighlight();
}

void SettingsRow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The wash itself stays as it was; the run at the next show sets it anew, even when nothing
    // matches.
    m_highlight->cancel();
}

bool SettingsRow::event(QEvent* event)
{
    // Another parent may carry another query. A hidden row can wait, as showEvent looks it up
    // again.
    if (event->type() == QEvent::ParentChange && isVisible()) {
        attachQuery();
        runHighlight();
    }
    // A colour set on the subtitle's own palette does not follow a theme change, so it is set
    // again here.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::Polish) {
        // The title takes the window's text colour; the subtitle is secondary ink.
        if (m_subtitle) {
            QPalette palette = m_subtitle->palette();
            palette.setColor(QPalette::WindowText, PlissaChrome::inkSecondary().color());
            m_subtitle->setPalette(palette);
        }
    }
    return QWidget::event(event);
}

}
