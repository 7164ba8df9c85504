/*
 * Shows an editor's upload status as one of three stacked pages and turns clicks into upload
 * requests. The status drives the display: its change signal leads to refresh(), which picks the
 * page and fills in its texts, while paintEvent() draws the tile behind it from the same state.
 * Clicks on the main button and the menu meet in requestUpload(), which either starts the upload
 * through the supplied action or, after an unknown outcome, asks for confirmation first. The
 * destination in the title is the last one chosen here, else the resolved preference, which is
 * read when the control is shown and again after changes.
 */
#include "KivoVeskApp/Editor/VeskUploadControl.h"

#include "KivoVeskApp/Editor/AlertSentenceDirection.h"
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskBarMenu.h"
#include "KivoVeskApp/Editor/VeskBarText.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/EditorModel/VeskEditorText.h"
#include "KivoVeskApp/EditorModel/VeskEditorUpload.h"
#include "KivoVeskApp/EditorModel/VeskUploadStatus.h"
#include "KivoVeskApp/EditorModel/VeskUploadWorkflow.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSymbolImage.h"
#include "Platform/Defaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedLayout>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// Shared by the confirmation box and by the main button's tooltip and accessible description, so
// the warning reads the same in each.
const char* const uploadUnknownSentence = "Upload outcome unknown. Retry may create a duplicate upload.";

// A caption of the control: a symbol in its tint and a 12-point medium title
// in ink, centred; a plain button (no tile) when it acts.
class UploadCaption : public QAbstractButton {
public:
    explicit UploadCaption(QWidget* parent)
        : QAbstractButton(parent)
    {
        // Reachable by the Tab key but not focused by a click, so the focus ring drawn below does
        // not appear after a mouse press.
        setFocusPolicy(Qt::TabFocus);
        setMinimumHeight(32);
    }
    void setCaption(PlissaIcon icon, const QColor& tint, const QString& title)
    {
        m_icon = icon;
        m_tint = tint;
        setText(title);
        // Needed when just the icon or tint changes, which setText() knows nothing of.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QFont font = barFont(12, QFont::Medium);
        const QFontMetricsF metrics(font);
        const double symbol = 14;
        const double textWidth = std::ceil(metrics.horizontalAdvance(text()));
        const double available = width() - 16;
        // The room is the width less 8 points on either side, the symbol and its gap of 5. At 152
        // points wide that leaves 152 - 16 - 14 - 5 = 117 for the text; a longer title is cut to
        // this and elided.
        const double shownWidth = std::min(textWidth, available - symbol - 5);
        const double contentWidth = symbol + 5 + shownWidth;
        double x = (width() - contentWidth) / 2;
        const double middle = height() / 2.0;
        // Rendered in device pixels and drawn into a 14-point square, so it stays sharp on scaled
        // screens: at a ratio of 1.5 the image is 21 pixels.
        const QImage image = PlissaSymbolImage::tintedImage(PlissaSymbol(m_icon), m_tint, int(std::ceil(symbol * devicePixelRatioF())));
        painter.drawImage(QRectF(x, middle - symbol / 2, symbol, symbol), image);
        x += symbol + 5;
        painter.setFont(font);
        painter.setPen(PlissaChrome::ink().color());
        // Setting the baseline half a capital's height below the middle centres the capitals
        // instead of the font's whole line box. The extra point of width keeps rounding from
        // eliding a title that just fits.
        painter.drawText(QPointF(x, middle + metrics.capHeight() / 2), metrics.elidedText(text(), Qt::ElideRight, shownWidth + 1));
        if (hasFocus()) {
            QPen ring(PlissaChrome::focusRing().color(), 2);
            painter.setPen(ring);
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
        }
    }

private:
    PlissaIcon m_icon = PlissaIcon::upload;
    QColor m_tint;
};

// A 16-point ring: a sweep that turns while the fraction is unknown, the
// fraction's arc once it is known.
class UploadProgressRing : public QWidget {
public:
    explicit UploadProgressRing(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(16, 16);
        m_spin.setInterval(50);
        connect(&m_spin, &QTimer::timeout, this, [this] {
            // 30 degrees every 50 ms makes 12 steps, or 600 ms, for a full turn.
            m_phase = (m_phase + 30) % 360;
            update();
        });
    }
    // The timer runs just while the fraction is unknown and the ring is visible, so a ring on a
    // hidden page causes no wakeups.
    void setFraction(std::optional<double> fraction)
    {
        m_fraction = fraction;
        if (!fraction && isVisible())
            m_spin.start();
        else
            m_spin.stop();
        update();
    }

protected:
    // Applies the stored fraction again, because a ring that was given no fraction while hidden
    // did not start its timer.
    void showEvent(QShowEvent*) override { setFraction(m_fraction); }
    void hideEvent(QHideEvent*) override { m_spin.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        QColor track = PlissaChrome::inkTertiary().color();
        painter.setPen(QPen(track, 2.5));
        painter.drawEllipse(ring);
        QPen arc(PlissaChrome::accent().color(), 2.5);
        arc.setCapStyle(Qt::RoundCap);
        painter.setPen(arc);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // Starting at 90 * 16 puts the start at the top and the negative span runs clockwise: a
        // fraction of 0.25 spans -1440, a quarter turn. Without a fraction, a fixed 100-degree arc
        // starts further clockwise as the phase grows.
        if (m_fraction)
            painter.drawArc(ring, 90 * 16, -int(std::lround(std::clamp(*m_fraction, 0.0, 1.0) * 360 * 16)));
        else
            painter.drawArc(ring, (90 - m_phase) * 16, -100 * 16);
    }

private:
    std::optional<double> m_fraction;
    QTimer m_spin;
    int m_phase = 0;
};

// "Uploading…" or the percent, 12-point medium, its capitals centred.
class UploadProgressText : public QWidget {
public:
    explicit UploadProgressText(QWidget* parent) : QWidget(parent) { setMinimumHeight(32); }
    void setText(const QString& text)
    {
        m_text = text;
        update();
    }
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font = barFont(12, QFont::Medium);
        painter.setFont(font);
        painter.setPen(PlissaChrome::ink().color());
        const QFontMetricsF metrics(font);
        painter.drawText(QPointF(0, height() / 2.0 + metrics.capHeight() / 2), metrics.elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
};

}

// Builds all three pages once; later changes of state just switch between them. The model, its
// status and its defaults are held as plain pointers, and the destructor still uses the defaults,
// so they must outlive the control.
VeskUploadControl::VeskUploadControl(VeskEditorModel& model, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_status(&VeskUploadStatus::of(model))
    , m_actions(std::move(actions))
    , m_defaults(&model.defaults())
{
    setObjectName(QStringLiteral("VeskUploadControl"));
    // The size is fixed for all states, so neighbours in the bar do not shift as the captions
    // change.
    setFixedSize(int(std::ceil(controlWidth())), 32);
    // refresh() selects pages by number, so the order of the addWidget() calls matters: 0 is the
    // split button, 1 the progress and 2 the result. It also casts layout() back to this type.
    auto* pages = new QStackedLayout(this);
    pages->setContentsMargins(0, 0, 0, 0);

    auto* split = new QWidget(this);
    auto* splitRow = new QHBoxLayout(split);
    splitRow->setContentsMargins(0, 0, 0, 0);
    splitRow->setSpacing(0);
    auto* main = new UploadCaption(split);
    main->setObjectName(QStringLiteral("uploadMain"));
    connect(main, &QAbstractButton::clicked, this, &VeskUploadControl::mainAction);
    splitRow->addWidget(main, 1);
    m_main = main;
    m_menu = new VeskBarMenu(split);
    m_menu->setDisclosure(true);
    m_menu->setStyled(false);
    m_menu->setFixedSize(32, 32);
    // Both entries go through requestUpload(), so picking a destination here after an unknown
    // outcome asks for confirmation just as the main button does.
    m_menu->setItems([this] {
        return std::vector<VeskMenuItem> {
            { editorText("Upload to R2"), false, std::nullopt, [this] { requestUpload(VeskUploadDestination::r2); } },
            { editorText("Upload to Filebin"), false, std::nullopt, [this] { requestUpload(VeskUploadDestination::filebin); } },
        };
    });
    splitRow->addWidget(m_menu);
    pages->addWidget(split);

    auto* progressPage = new QWidget(this);
    auto* progressRow = new QHBoxLayout(progressPage);
    progressRow->setContentsMargins(8, 0, 0, 0);
    progressRow->setSpacing(4);
    m_progress = new QWidget(progressPage);
    auto* indicatorRow = new QHBoxLayout(m_progress);
    indicatorRow->setContentsMargins(0, 0, 0, 0);
    indicatorRow->setSpacing(6);
    // The ring must stay item 0 and the text item 1 of this row: refresh() fetches them by
    // position and casts without a check.
    indicatorRow->addWidget(new UploadProgressRing(m_progress), 0, Qt::AlignVCenter);
    indicatorRow->addWidget(new UploadProgressText(m_progress), 1);
    progressRow->addWidget(m_progress, 1);
    m_cancel = new VeskBarButton(progressPage);
    m_cancel->setSymbol(PlissaSymbol(PlissaIcon::close), 15);
    m_cancel->setFixedSize(32, 32);
    m_cancel->setToolTip(editorText("Cancel upload"));
    m_cancel->setAccessibleName(editorText("Cancel upload"));
    // The handler changes the status alone; the page is left to the stateChanged handler.
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_status->reset(); });
    progressRow->addWidget(m_cancel);
    pages->addWidget(progressPage);

    auto* result = new UploadCaption(this);
    // The caption class is a button, but here it serves as a label, so it is taken out of the tab
    // order and lets mouse events through.
    result->setFocusPolicy(Qt::NoFocus);
    result->setAttribute(Qt::WA_TransparentForMouseEvents);
    result->setToolTip(editorText("Upload complete"));
    m_result = result;
    pages->addWidget(result);

    connect(m_status, &VeskUploadStatus::stateChanged, this, [this] {
        // Back to idle: the title follows a changed preference or configuration.
        if (m_status->state().is(VeskUploadState::Kind::idle) && m_resolved)
            m_resolved.reset();
        // Resolving is put off while the control is hidden; showEvent() does it if m_resolved is
        // still empty. Both branches end in refresh(), so the widgets are updated either way.
        if (isVisible() && !m_resolved)
            refreshDestination();
        else
            refresh();
    });
    // The idle title follows the destination preference when it changes.
    QPointer<VeskUploadControl> weak = this;
    m_preferenceObserver = m_defaults->observe([weak](const std::string& key) {
        if (key != VeskSettingsStore::uploadDestinationKey)
            return;
        // Queued to the application object's thread, since the observer may be called elsewhere
        // and widgets belong to that thread. The weak pointer is tested when the call runs, as the
        // control may be gone by then.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [weak] {
            if (weak && weak->isVisible())
                weak->refreshDestination();
        }, Qt::QueuedConnection);
    });
    // Fills the pages for the current state, which may have been reached before the signal was
    // connected. No destination is resolved yet, so the title uses the fallback until the control
    // is shown.
    refresh();
}

VeskUploadControl::~VeskUploadControl()
{
    m_defaults->removeObserver(m_preferenceObserver);
}

VeskUploadControl* VeskUploadControl::forEditor(VeskEditorModel& model, const VeskUploadEnvironment& environment,
    QWidget* parent)
{
    VeskEditorModel* target = &model;
    // The title reads the shared configuration only: it is built without upload
    // clients, so an editor that never uploads makes no network transport.
    auto titleFactory = environment.makeWorkflow ? environment.makeWorkflow : VeskUploadWorkflow::Factory([] {
        VeskUploadWorkflow::Setup setup = VeskUploadWorkflow::Setup::application();
        setup.clients = UploadClients { nullptr, FilebinClient(nullptr) };
        return VeskUploadWorkflow::make(setup);
    });
    // Both actions capture the model as a plain pointer and the environment by value: the model
    // has to live as long as the actions can be called, while the caller's environment object need
    // not.
    return new VeskUploadControl(model,
        { [target, environment](VeskUploadDestination destination) { VeskEditorUpload::start(*target, destination, environment); },
            [target, titleFactory] { return resolveUploadDestination(target->defaults(), titleFactory); } },
        parent);
}

QMessageBox* VeskUploadControl::confirmation() const
{
    return m_confirmation.data();
}

// The extra 67 points are the symbol and its gap, the 32-point menu and the caption's margins. For
// a widest text of 130.4 the result is 197.4, which the constructor rounds up to 198; less the
// menu that leaves a 166-point main button, whose text room is 166 - 16 - 14 - 5 = 131, just
// enough. A caption added to refresh() needs to be listed here too, or it is elided when it is
// wider than these. Texts up to 117 points wide get the minimum of 184.
double VeskUploadControl::controlWidth()
{
    const QFontMetricsF metrics(barFont(12, QFont::Medium));
    double widest = 0;
    for (const QString& text : { editorText("Upload to Filebin"), editorText("Upload to R2"),
             editorText("Upload uncertain · Retry"), editorText("Upload failed · Retry"), editorText("Upload complete"),
             editorText("Key copied"), editorText("Link copied"), editorText("Uploading…") })
        widest = std::max(widest, metrics.horizontalAdvance(text));
    return std::max(widest + 15 + 32 + 4 + 16, 184.0);
}

// A destination chosen in this control outranks the resolved preference from then on, since
// m_chosen is never cleared. Filebin is named while neither is set.
VeskUploadDestination VeskUploadControl::shownDestination() const
{
    if (m_chosen)
        return *m_chosen;
    return m_resolved.value_or(VeskUploadDestination::filebin);
}

// Without a resolver m_resolved keeps its value, but the widgets are still refreshed.
void VeskUploadControl::refreshDestination()
{
    if (m_actions.resolveDestination)
        m_resolved = m_actions.resolveDestination();
    refresh();
}

QString VeskUploadControl::mainTitle() const
{
    switch (m_status->state().kind) {
    case VeskUploadState::Kind::failed:
        return editorText("Upload failed · Retry");
    case VeskUploadState::Kind::outcomeUnknown:
        return editorText("Upload uncertain · Retry");
    // Also reached while uploading and after success, when the main button's page is not the one
    // on show.
    default:
        return QString::fromStdString(uploadTitle(shownDestination()));
    }
}

void VeskUploadControl::mainAction()
{
    requestUpload(shownDestination());
}

// The main button and the menu share this path. After a failure it starts again at once; just an
// unknown outcome needs the confirmation.
void VeskUploadControl::requestUpload(VeskUploadDestination destination)
{
    if (m_status->state().is(VeskUploadState::Kind::outcomeUnknown)) {
        // Kept apart from m_chosen, so a declined retry leaves the title's destination as it was.
        m_retry = destination;
        confirmUnknownRetry();
        return;
    }
    // Set before refresh(), so the title names the new destination before the upload begins.
    m_chosen = destination;
    refresh();
    if (m_actions.startUpload)
        m_actions.startUpload(destination);
}

void VeskUploadControl::confirmUnknownRetry()
{
    // One box at a time. A request made while it is up has already replaced m_retry, and the open
    // box reads that value when it finishes.
    if (m_confirmation)
        return;
    auto* box = new QMessageBox(window());
    // The box deletes itself when closed, which is why m_confirmation is a QPointer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QCoreApplication::applicationName());
    box->setText(editorText(uploadUnknownSentence));
    auto* retry = box->addButton(editorText("Retry upload"), QMessageBox::AcceptRole);
    box->addButton(editorText("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(retry);
    holdSentenceDirection(*box);
    box->setWindowModality(Qt::WindowModal);
    m_confirmation = box;
    QPointer<VeskUploadControl> weak = this;
    connect(box, &QMessageBox::finished, this, [weak, box, retry] {
        if (!weak)
            return;
        // Cleared now instead of on the box's deletion, so that a further request is not swallowed
        // by the check for an open box.
        weak->m_confirmation.clear();
        // Anything but a click on the retry button, such as Cancel or Escape, starts nothing.
        if (box->clickedButton() != static_cast<QAbstractButton*>(retry) || !weak->m_retry)
            return;
        weak->m_chosen = weak->m_retry;
        weak->refresh();
        // Calls the action directly: going through requestUpload() would ask again as long as the
        // status still says that the outcome is unknown.
        if (weak->m_actions.startUpload)
            weak->m_actions.startUpload(*weak->m_chosen);
    });
    // open() returns at once, so the answer arrives in the finished handler above and not here.
    box->open();
}

// The one place where the status is turned into page, texts and accessible names. It reads
// everything afresh, so it can be called at any time after the pages are built.
void VeskUploadControl::refresh()
{
    auto* pages = static_cast<QStackedLayout*>(layout());
    const VeskUploadState& state = m_status->state();
    auto* main = static_cast<UploadCaption*>(m_main);
    const QString destinationTitle = QString::fromStdString(uploadTitle(shownDestination()));
    switch (state.kind) {
    case VeskUploadState::Kind::idle:
    case VeskUploadState::Kind::failed:
    case VeskUploadState::Kind::outcomeUnknown: {
        pages->setCurrentIndex(0);
        const bool retry = !state.is(VeskUploadState::Kind::idle);
        const QString title = mainTitle();
        // A failure shows the message carried by the state, an unknown outcome the fixed warning,
        // and idle has no detail.
        const QString detail = state.is(VeskUploadState::Kind::failed) ? QString::fromStdString(state.message)
            : retry                                                    ? editorText(uploadUnknownSentence)
                                                                       : QString();
        main->setCaption(retry ? PlissaIcon::refresh : PlissaIcon::upload,
            retry ? PlissaChrome::danger().color() : PlissaChrome::ink().color(), title);
        main->setToolTip(retry ? detail : title);
        // The visible title says what went wrong; for assistive tools the name says what the
        // button does, and the cause goes into the description.
        main->setAccessibleName(retry ? editorText("Retry upload") : title);
        main->setAccessibleDescription(detail);
        m_menu->setToolTip(title);
        m_menu->setAccessibleName(title);
        break;
    }
    case VeskUploadState::Kind::uploading: {
        pages->setCurrentIndex(1);
        // Without a progress value the word stands in for the percent, and the ring below turns
        // instead of filling.
        const QString text = state.progress ? QString::fromStdString(veskUploadPercentLabel(*state.progress))
                                            : editorText("Uploading…");
        static_cast<UploadProgressRing*>(m_progress->layout()->itemAt(0)->widget())->setFraction(state.progress);
        static_cast<UploadProgressText*>(m_progress->layout()->itemAt(1)->widget())->setText(text);
        m_progress->setAccessibleName(destinationTitle);
        m_progress->setAccessibleDescription(text);
        break;
    }
    case VeskUploadState::Kind::done:
    case VeskUploadState::Kind::uploaded: {
        pages->setCurrentIndex(2);
        // For the done state, the presence of a URL decides between the link and the key wording.
        const QString caption = state.is(VeskUploadState::Kind::uploaded) ? editorText("Upload complete")
            : state.url                                                    ? editorText("Link copied")
                                                                           : editorText("Key copied");
        static_cast<UploadCaption*>(m_result)->setCaption(PlissaIcon::success, PlissaChrome::success().color(), caption);
        m_result->setAccessibleName(caption);
        break;
    }
    }
    // The tile behind the pages depends on the state too, so the control itself needs repainting,
    // not just its children.
    update();
}

void VeskUploadControl::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The first resolve happens here, so a control that is never shown does not read the
    // preference or configuration.
    if (!m_resolved)
        refreshDestination();
}

void VeskUploadControl::paintEvent(QPaintEvent*)
{
    const VeskUploadState& state = m_status->state();
    // The result caption stands without a tile.
    if (state.is(VeskUploadState::Kind::done) || state.is(VeskUploadState::Kind::uploaded))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(tile, 7, 7);
    QColor fill = PlissaChrome::hairline().color();
    if (state.is(VeskUploadState::Kind::uploading)) {
        // Scales the colour's own alpha, so a hairline of alpha 0.2 becomes 0.09; the early return
        // also leaves out the outline.
        fill.setAlphaF(fill.alphaF() * 0.45f);
        painter.fillPath(shape, fill);
        return;
    }
    painter.fillPath(shape, fill);
    painter.setPen(QPen(PlissaChrome::inkTertiary().color(), 1));
    // Moving in by half the pen's width keeps the 1-point line inside the widget, and the radius
    // shrinks with it from 7 to 6.5.
    painter.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 6.5, 6.5);
}

}
