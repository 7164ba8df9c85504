/*
 * Builds the strip of controls below a reviewed recording and keeps it in step with the model. The
 * constructor creates every control once; after that refresh() reads the model anew on each
 * changedBesidesPlayhead signal and shows, hides or relabels them. Clicks go the other way:
 * outputs call the owner's Actions, while quality and cancel go to the model. The notice toast
 * lives on the bar's parent where there is one, so the bar has to position and delete it itself.
 */
#include "KivoVeskApp/Review/RecordingReviewBar.h"

#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskBarText.h"
#include "KivoVeskApp/Review/RecordingDragHandleView.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "KivoVeskApp/Review/RecordingReviewText.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSymbolImage.h"

#include <QtCore/QLocale>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>

#include <cmath>

namespace kivo {

namespace {

// The size is fixed from the content given here, so whoever changes the title later must fix the
// size again, as refresh() does for the quality button. Without a focus policy the buttons leave
// the keyboard focus where it was.
VeskBarButton* reviewBarButton(std::optional<PlissaSymbol> symbol, const QString& title, QWidget* parent)
{
    auto* button = new VeskBarButton(parent);
    if (symbol)
        button->setSymbol(*symbol, 15);
    if (!title.isEmpty()) {
        button->setTitle(title, 12, QFont::Medium);
        button->setTitlePadding(8);
    }
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(button->sizeHint());
    return button;
}

// "12.3 MB": sizes as file managers write them (powers of 1000).
QString reviewBarBytes(std::int64_t bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QLabel* reviewBarLabel(QWidget* parent, double size, QFont::Weight weight)
{
    auto* label = new QLabel(parent);
    QFont font = barFont(size, weight);
    label->setFont(font);
    return label;
}

void reviewBarTextColour(QLabel* label, const QColor& colour)
{
    // Changes a copy of the label's own palette, so its other colours stay as they are.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// The notice toast: a rounded HUD tile that floats above the bar and takes no
// mouse events.
class RecordingNoticeToast : public QWidget {
public:
    explicit RecordingNoticeToast(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        // The half-pixel inset puts the one-wide outline on whole pixels and keeps it from being
        // clipped at the widget's edge.
        tile.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        painter.fillPath(tile, PlissaChrome::surface().color());
        painter.setPen(QPen(PlissaChrome::hairline().color(), 1));
        painter.drawPath(tile);
    }
};

}

RecordingReviewBar::RecordingReviewBar(RecordingReviewModel& model, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_actions(std::move(actions))
{
    setAutoFillBackground(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 1, 12, 0);
    row->setSpacing(12);

    // The action is looked up when an error comes, and one that was not set lets the error pass
    // without a call.
    m_dragHandle = new RecordingDragHandleView(model, reviewText("Drag Me"), [this](std::exception_ptr error) {
        if (m_actions.error)
            m_actions.error(error);
    }, this);
    m_dragHandle->setFixedSize(m_dragHandle->sizeHint());
    row->addWidget(m_dragHandle);
    // Pushes what follows to the far end. The progress and output rows both go there, and
    // refresh() shows just one of them at a time.
    row->addStretch(1);

    m_progressRow = new QWidget(this);
    auto* progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(12);
    m_progressLabel = reviewBarLabel(m_progressRow, 12, QFont::Normal);
    m_progressBar = new QProgressBar(m_progressRow);
    // Thousandths, matching the factor in refresh(): a progress of 0.456 sets the bar to 456.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedWidth(100);
    m_cancel = reviewBarButton(std::nullopt, reviewText("Cancel"), m_progressRow);
    progress->addWidget(m_progressLabel);
    progress->addWidget(m_progressBar);
    progress->addWidget(m_cancel);
    row->addWidget(m_progressRow);
    connect(m_cancel, &QAbstractButton::clicked, this, &RecordingReviewBar::cancelExport);

    m_outputsRow = new QWidget(this);
    auto* outputs = new QHBoxLayout(m_outputsRow);
    outputs->setContentsMargins(0, 0, 0, 0);
    outputs->setSpacing(12);
    m_summary = reviewBarLabel(m_outputsRow, 11, QFont::Normal);
    // Has no title yet; refresh() gives it one, and the size to fit, once there is a history.
    m_quality = reviewBarButton(std::nullopt, QString(), m_outputsRow);
    m_quality->setAccessibleName(reviewText("Export quality"));
    m_copy = reviewBarButton(PlissaSymbol(PlissaIcon::copy), reviewText("Copy"), m_outputsRow);
    m_save = reviewBarButton(std::nullopt, reviewText("Save"), m_outputsRow);
    m_saveAs = reviewBarButton(std::nullopt, reviewText("Save as\u2026"), m_outputsRow);
    m_reveal = reviewBarButton(PlissaSymbol(PlissaIcon::folder), QString(), m_outputsRow);
    m_reveal->setToolTip(reviewText("Show in Files"));
    m_reveal->setAccessibleName(reviewText("Show in Files"));
    for (QWidget* item : std::initializer_list<QWidget*> { m_summary, m_quality, m_copy, m_save, m_saveAs, m_reveal })
        outputs->addWidget(item);
    row->addWidget(m_outputsRow);
    // Turns a member of Actions into a click handler. The member is tested at the click, so an
    // action left empty makes its button do nothing.
    const auto call = [this](std::function<void()> Actions::*action) {
        return [this, action] {
            if (m_actions.*action)
                (m_actions.*action)();
        };
    };
    connect(m_copy, &QAbstractButton::clicked, this, call(&Actions::copy));
    connect(m_save, &QAbstractButton::clicked, this, call(&Actions::save));
    connect(m_saveAs, &QAbstractButton::clicked, this, call(&Actions::saveAs));
    connect(m_reveal, &QAbstractButton::clicked, this, call(&Actions::reveal));
    connect(m_quality, &QAbstractButton::clicked, this, [this] {
        // Built anew for each click, so that its estimates and tick follow the present edits.
        // exec() returns when the menu closes, and the menu is deleted after that.
        auto menu = buildQualityMenu();
        menu->exec(m_quality->mapToGlobal(QPoint(0, m_quality->height() + 4)));
    });

    // A child widget is clipped to its parent, and the toast floats above the bar, so it belongs
    // to the bar's parent. A bar without a parent has to hold it itself.
    m_toast = new RecordingNoticeToast(parent ? parent : this);
    auto* toastRow = new QHBoxLayout(m_toast);
    toastRow->setContentsMargins(12, 12, 12, 12);
    toastRow->setSpacing(6);
    m_toastIcon = new QLabel(m_toast);
    m_toastText = reviewBarLabel(m_toast, 12, QFont::Medium);
    toastRow->addWidget(m_toastIcon);
    toastRow->addWidget(m_toastText);
    m_toast->hide();

    setFixedHeight(barHeight);
    connect(m_model, &RecordingReviewModel::changedBesidesPlayhead, this, &RecordingReviewBar::refresh);
    // The signal only reports later changes, so the first state is read here, after all the
    // controls exist.
    refresh();
}

RecordingReviewBar::~RecordingReviewBar()
{
    // A toast on the parent would stay behind when the bar goes, so it is deleted here; one owned
    // by the bar is deleted with its other children.
    if (m_toast && m_toast->parent() != this)
        delete m_toast;
}

QString RecordingReviewBar::qualityTitle(VideoExportQuality quality)
{
    switch (quality) {
    case VideoExportQuality::original:
        return reviewText("Original");
    case VideoExportQuality::p1080:
        return QStringLiteral("1080p");
    case VideoExportQuality::p720:
        return QStringLiteral("720p");
    }
    return {};
}

QString RecordingReviewBar::progressText(double progress)
{
    // A progress that is not finite counts as 0, as it could not be converted to an integer. The
    // percentage is cut, not rounded, so 0.999 reads 99% and 100% appears only at the end.
    const double percent = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) * 100 : 0;
    return reviewText("Exporting\u2026") + QStringLiteral(" %1%").arg(int(std::trunc(percent)));
}

QString RecordingReviewBar::summaryText() const
{
    const auto& history = m_model->history();
    if (!history)
        return {};
    const VideoEditList& list = history->current();
    return RecordingReviewModel::timeText(list.keptDuration()) + QStringLiteral(" \u00b7 ~")
        + reviewBarBytes(list.estimatedByteCount());
}

QString RecordingReviewBar::qualityItemText(VideoExportQuality quality) const
{
    const auto& history = m_model->history();
    if (!history)
        return qualityTitle(quality);
    // Works on a copy with the quality swapped in, which gives the estimate for a choice not made
    // and leaves the history untouched.
    VideoEditList list = history->current();
    list.quality = quality;
    const QSizeF size = list.exportSize(quality);
    return qualityTitle(quality) + QStringLiteral("  %1\u00d7%2 \u00b7 ~").arg(qint64(size.width())).arg(qint64(size.height()))
        + reviewBarBytes(list.estimatedByteCount());
}

std::unique_ptr<QMenu> RecordingReviewBar::buildQualityMenu()
{
    auto menu = std::make_unique<QMenu>();
    const auto& history = m_model->history();
    for (VideoExportQuality quality : allVideoExportQualities()) {
        QAction* item = menu->addAction(qualityItemText(quality));
        item->setCheckable(true);
        // Without a history the items are still listed, but none is ticked or can be chosen.
        item->setChecked(history && history->current().quality == quality);
        // The output is never scaled up.
        item->setEnabled(history && history->current().offersQuality(quality));
        connect(item, &QAction::triggered, this, [this, quality] { selectQuality(quality); });
    }
    menu->addSeparator();
    menu->addAction(reviewText("Keep aspect ratio \u00b7 Never upscale"))->setEnabled(false);
    return menu;
}

void RecordingReviewBar::selectQuality(VideoExportQuality quality)
{
    // Goes through the model rather than changing the button: the new title comes back with
    // refresh().
    m_model->applyEdit([quality](VideoEditList& list) { list.quality = quality; });
}

void RecordingReviewBar::cancelExport()
{
    m_model->cancelExport();
}

// Sets every control from the model and remembers nothing between calls, so it can run at any time
// and repeatedly.
void RecordingReviewBar::refresh()
{
    const bool exporting = m_model->isExporting();
    const auto& history = m_model->history();
    m_dragHandle->setHandleEnabled(!exporting);
    m_progressRow->setVisible(exporting);
    m_outputsRow->setVisible(!exporting);
    // While the recording opens, the outputs stay in view but cannot be used.
    m_outputsRow->setEnabled(!m_model->isOpening());
    if (exporting) {
        m_progressLabel->setText(progressText(m_model->exportProgress()));
        m_progressBar->setValue(int(std::round(std::clamp(m_model->exportProgress(), 0.0, 1.0) * 1000)));
    }
    // Both describe the edit list, so without a history there is nothing for them to say.
    m_summary->setVisible(history.has_value());
    m_quality->setVisible(history.has_value());
    if (history) {
        m_summary->setText(summaryText());
        reviewBarTextColour(m_summary, PlissaChrome::inkSecondary().color());
        // Set again only when it changes: each time drew the button and its
        // chevron again from SVG, 60 times a second while playing.
        if (const QString quality = reviewText("Quality:") + QLatin1Char(' ') + qualityTitle(history->current().quality); m_quality->text() != quality) {
            m_quality->setTitle(quality, 12, QFont::Normal);
            m_quality->setFixedSize(m_quality->sizeHint());
        }
    }

    const auto& notice = m_model->notice();
    if (notice) {
        m_toastText->setText(*notice);
        reviewBarTextColour(m_toastText, PlissaChrome::ink().color());
        // Rounded up to whole device pixels and then marked with the ratio, so the icon stays
        // sharp at about 15 points: at a ratio of 1.25, 18.75 becomes 19 pixels.
        const int pixels = int(std::ceil(15 * devicePixelRatioF()));
        QImage icon = PlissaSymbolImage::tintedImage(PlissaSymbol(PlissaIcon::success), PlissaChrome::success().color(), pixels);
        icon.setDevicePixelRatio(devicePixelRatioF());
        m_toastIcon->setPixmap(QPixmap::fromImage(icon));
        // The size must be settled first, because placeToast() reckons upwards from the toast's
        // height.
        m_toast->adjustSize();
        placeToast();
        m_toast->show();
        m_toast->raise();
    } else {
        m_toast->hide();
    }
}

// At the bar's bottom-leading corner, 12 points right and 52 up: above the bar.
void RecordingReviewBar::placeToast()
{
    if (!m_toast)
        return;
    QWidget* host = m_toast->parentWidget();
    // mapTo() needs a host that is an ancestor of the bar. With the bar's bottom at 644 in the
    // host and a toast 40 high, the toast's top comes to 644 - 52 - 40 = 552.
    const QPoint bottomLeft = host == this ? QPoint(0, height()) : mapTo(host, QPoint(0, height()));
    m_toast->move(bottomLeft.x() + 12, bottomLeft.y() - 52 - m_toast->height());
}

void RecordingReviewBar::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // A toast on the parent does not move along with the bar, so it is placed again whenever the
    // bar moves or changes size.
    placeToast();
}

void RecordingReviewBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeToast();
}

void RecordingReviewBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), PlissaChrome::surface().color());
    // The dividing line is painted over the fill, in the one-pixel top margin that the layout
    // leaves free.
    painter.fillRect(QRect(0, 0, width(), 1), PlissaChrome::inkTertiary().color());
}

}
