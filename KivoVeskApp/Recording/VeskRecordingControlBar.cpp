/*
 * Builds the recording bar's buttons and keeps them in step with a control model. Clicks and keys
 * go to the model, and its changed signal leads to refresh(), which writes the buttons' state anew
 * from the model. The bar itself remembers which popovers are presented: the notice, the camera
 * permission and the microphone permission. A permission popover is marked when a toggle has
 * finished and finds its input blocked, and cleared by dismissal or by refreshPermissions().
 * Listeners learn of these changes through popoversChanged.
 */
#include "KivoVeskApp/Recording/VeskRecordingControlBar.h"

#include "KivoVeskApp/Recording/DesktopDismissalWatch.h"
#include "KivoVeskApp/Editor/VeskBarText.h"
#include "KivoVeskApp/Recording/VeskRecordingControlModel.h"
#include "KivoVeskApp/Recording/VeskRecordingInputToggle.h"
#include "KivoVeskApp/Recording/VeskRecordingMenuButton.h"
#include "KivoVeskApp/Recording/VeskRecordingMicrophonePermission.h"
#include "KivoVeskApp/Recording/VeskRecordingOptionsMenu.h"
#include "KivoVeskApp/Recording/VeskRecordingPermissionPopoverHost.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSurface.h"
#include "PlissaCore/PlissaSymbolImage.h"
#include "Platform/Localization.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>

#include <cmath>

namespace kivo {

namespace {

QString barToolbarText(const char* english)
{
    return QString::fromStdString(localized("RecordingToolbar", english));
}

QString barDefaultText(const char* english)
{
    return QString::fromStdString(localized("KivoVeskApp", english));
}

// The bar's sizes are points of a 1x screen, that is pixels: a title of 11
// is 11 pixels high whatever the desktop's dots per inch.
double barPoints(double pixels)
{
    // Qt turns points into pixels by dpi / 72, and this is the inverse: 11 pixels are 8.25 points
    // at 96 dpi and 5.5 points at 144. Without a screen, or with a dpi that is not positive, 96 is
    // used.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96;
    return pixels * 72.0 / (dpi > 0 ? dpi : 96);
}

VeskBarButton* barTargetButton(const QString& text, QWidget* parent)
{
    auto* button = new VeskBarButton(parent);
    button->setTitle(text, barPoints(11), QFont::Medium);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setTitlePadding(8);
    // Tab reaches the button, but a click does not move the keyboard focus to it.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QWidget* barSeparator(QWidget* parent)
{
    auto* separator = new VeskBarSeparator(parent);
    separator->setFixedWidth(8);
    return separator;
}

}

VeskRecordingControlBar::VeskRecordingControlBar(VeskRecordingControlModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
{
    setFixedSize(barWidth, barHeight);
    // Its window closed by the desktop, minimised, or unmapped or destroyed by
    // another client (X11) cancels as Escape does.
    if (parent)
        DesktopDismissalWatch::watch(parent, [this] { m_model->cancel(); });
    setAccessibleName(barToolbarText("Recording controls"));
    // Must come before refresh(), which uses the button pointers without checking them.
    build();
    m_permissionPopovers = new VeskRecordingPermissionPopoverHost(*this);
    connect(m_model, &VeskRecordingControlModel::changed, this, &VeskRecordingControlBar::refresh);
    // The signal only tells of later changes; this call shows the state the model already has.
    refresh();
}

VeskRecordingControlBar::~VeskRecordingControlBar() = default;

void VeskRecordingControlBar::build()
{
    auto* surface = new PlissaSurfaceView(PlissaSurface::toolbarCapsule, SurfaceShape::capsule(), true, this);
    // The bar has a fixed size, so placing the capsule once is enough.
    surface->setGeometry(rect());
    auto* row = new QHBoxLayout(surface);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    // The capsule keeps its width whatever the controls take: they sit in its middle.
    row->addStretch(1);

    auto* targets = new QHBoxLayout;
    targets->setSpacing(2);
    m_area = barTargetButton(barToolbarText("Area"), surface);
    // Which window to record has to be picked from a list, so this button gets a menu, while Area
    // and Full Screen act on the click itself.
    m_window = new VeskRecordingMenuButton(surface);
    m_window->setTitle(barDefaultText("Window"), barPoints(11), QFont::Medium);
    m_window->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_window->setTitlePadding(8);
    m_window->setDisclosure(true);
    m_fullScreen = barTargetButton(barToolbarText("Full Screen"), surface);
    targets->addWidget(m_area);
    targets->addWidget(m_window);
    targets->addWidget(m_fullScreen);
    row->addLayout(targets);
    row->addWidget(barSeparator(surface));

    auto* inputs = new QHBoxLayout;
    inputs->setSpacing(4);
    auto chooser = [surface](const QString& label) {
        auto* button = new VeskRecordingMenuButton(surface);
        button->setFixedSize(14, 32);
        button->setLabelPainter([button](QPainter& painter, const QRectF& tile) {
            // The colour is chosen at each paint, so enabling or disabling the button needs no new
            // painter.
            const QColor ink = button->isEnabled() ? PlissaChrome::inkSecondary().color() : button->palette().color(QPalette::Disabled, QPalette::WindowText);
            // The symbol is rendered in device pixels and rounded up: 8 at a ratio of 1.5 gives
            // 12, at 1.3 it gives 11 instead of 10.4.
            const int pixels = int(std::ceil(8 * button->devicePixelRatioF()));
            painter.drawImage(QRectF(tile.center().x() - 4, tile.center().y() - 4, 8, 8),
                PlissaSymbolImage::tintedImage(PlissaSymbol(PlissaIcon::expand), ink, pixels));
        });
        button->setAccessibility(label, QString(), label);
        return button;
    };
    m_camera = new VeskRecordingInputToggle("video", surface);
    m_avatarChooser = chooser(barToolbarText("Choose avatar source"));
    m_microphone = new VeskRecordingInputToggle("mic", surface);
    m_microphoneChooser = chooser(barToolbarText("Choose microphone"));
    m_systemAudio = new VeskRecordingInputToggle("speaker.wave.2", surface);
    m_cursor = new VeskRecordingInputToggle("cursorarrow", surface);
    m_clicks = new VeskRecordingInputToggle("cursorarrow.click", surface);
    auto* cameraPair = new QHBoxLayout;
    // No gap, so that the toggle and its narrow chooser look like one control. The microphone pair
    // below does the same.
    cameraPair->setSpacing(0);
    cameraPair->addWidget(m_camera);
    cameraPair->addWidget(m_avatarChooser);
    auto* microphonePair = new QHBoxLayout;
    microphonePair->setSpacing(0);
    microphonePair->addWidget(m_microphone);
    microphonePair->addWidget(m_microphoneChooser);
    inputs->addLayout(cameraPair);
    inputs->addLayout(microphonePair);
    inputs->addWidget(m_systemAudio);
    inputs->addWidget(m_cursor);
    inputs->addWidget(m_clicks);
    // Set once, here: refresh() updates this toggle's state but not its visibility. While hidden
    // it takes no room in the row.
    m_clicks->setVisible(m_model->capabilities().supportsClickHighlight);
    row->addLayout(inputs);
    row->addWidget(barSeparator(surface));

    m_options = new VeskRecordingMenuButton(surface);
    m_options->setSymbol(PlissaSymbol("gearshape"), 14);
    m_options->setTitle(barToolbarText("Options"), barPoints(11), QFont::Medium);
    m_options->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_options->setTitlePadding(4);
    m_options->setDisclosure(true);
    m_options->setAccessibility(barToolbarText("Recording options"), QString(), barToolbarText("Recording options"));
    row->addWidget(m_options);
    row->addWidget(barSeparator(surface));

    m_record = new VeskBarButton(surface);
    m_record->setTitle(barDefaultText("Record"), barPoints(11), QFont::DemiBold);
    m_record->setAccessibleName(barDefaultText("Record"));
    m_record->setToolTip(barToolbarText("Start recording (Return)"));
    // From left to right: margin 4, ring 24, gap 8, text rounded up, gap 8, return symbol 10,
    // margin 4. A text 37.2 wide counts as 38 and makes the button 96 wide. The painter below
    // places its parts by the same numbers, so change both together.
    m_record->setFixedSize(4 + 24 + 8 + int(std::ceil(QFontMetricsF(barFont(barPoints(11), QFont::DemiBold)).horizontalAdvance(barDefaultText("Record")))) + 8 + 10 + 4, 32);
    m_record->setLabelPainter([this](QPainter& painter, const QRectF& tile) {
        const QColor danger = PlissaChrome::dangerStrong().color();
        const QRectF ring(tile.left() + 4, tile.center().y() - 12, 24, 24);
        painter.setPen(Qt::NoPen);
        painter.setBrush(danger);
        // Three in from each side of the 24 wide ring leaves a dot 18 across.
        painter.drawEllipse(ring.adjusted(3, 3, -3, -3));
        painter.setPen(QPen(danger, 1));
        painter.setBrush(Qt::NoBrush);
        // A pen 1 wide is drawn half on each side of its path, so moving in by 0.5 keeps the
        // stroke within the ring's square.
        painter.drawEllipse(ring.adjusted(0.5, 0.5, -0.5, -0.5));
        const QFont font = barFont(barPoints(11), QFont::DemiBold);
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(PlissaChrome::ink().color());
        const double textX = ring.right() + 8;
        // The point given to drawText is on the baseline. Half the capital height below the centre
        // puts capitals in the middle: with a height of 8 they reach from 4 above to 4 below.
        painter.drawText(QPointF(textX, tile.center().y() + metrics.capHeight() / 2), barDefaultText("Record"));
        // Rounded up as in the fixed width above, so that the text takes the same room in both
        // sums.
        const double symbolX = textX + std::ceil(metrics.horizontalAdvance(barDefaultText("Record"))) + 8;
        const int pixels = int(std::ceil(10 * m_record->devicePixelRatioF()));
        painter.drawImage(QRectF(symbolX, tile.center().y() - 5, 10, 10),
            PlissaSymbolImage::tintedImage(PlissaSymbol("return"), PlissaChrome::inkSecondary().color(), pixels));
    });
    row->addWidget(m_record);

    m_cancel = new VeskBarButton(surface);
    m_cancel->setAccessibleName(barDefaultText("Cancel"));
    m_cancel->setToolTip(barToolbarText("Cancel recording (Esc)"));
    m_cancel->setFixedSize(32, 32);
    m_cancel->setLabelPainter([this](QPainter& painter, const QRectF& tile) {
        const int pixels = int(std::ceil(11 * m_cancel->devicePixelRatioF()));
        // The cross reaches from 10 above the centre to 1 below it, and the "esc" line starts at 2
        // below, so the two do not touch.
        painter.drawImage(QRectF(tile.center().x() - 5.5, tile.center().y() - 10, 11, 11),
            PlissaSymbolImage::tintedImage(PlissaSymbol(PlissaIcon::close), PlissaChrome::ink().color(), pixels));
        painter.setFont(barFont(barPoints(8), QFont::Normal));
        painter.setPen(PlissaChrome::inkSecondary().color());
        painter.drawText(QRectF(tile.left(), tile.center().y() + 2, tile.width(), 10), Qt::AlignHCenter | Qt::AlignTop, "esc");
    });
    row->addWidget(m_cancel);
    row->addStretch(1);

    // These handlers only tell the model; the buttons' look follows in refresh() once the model
    // reports a change.
    connect(m_area, &QAbstractButton::clicked, this, [this] { m_model->chooseTarget(VeskRecordingControlModel::TargetKind::area); });
    connect(m_fullScreen, &QAbstractButton::clicked, this, [this] { m_model->chooseTarget(VeskRecordingControlModel::TargetKind::display); });
    // The model's menu makers may be unset, which gives a null menu. They are looked up when the
    // factory runs, so they can be set after the bar is built.
    m_window->setMenuFactory([this] { return m_model->makeWindowMenu ? m_model->makeWindowMenu() : nullptr; });
    m_avatarChooser->setMenuFactory([this] { return m_model->makeAvatarMenu ? m_model->makeAvatarMenu() : nullptr; });
    m_microphoneChooser->setMenuFactory([this] { return m_model->makeMicrophoneMenu ? m_model->makeMicrophoneMenu() : nullptr; });
    m_options->setMenuFactory([this]() -> QMenu* { return new VeskRecordingOptionsMenu(*m_model); });
    connect(m_camera, &QAbstractButton::clicked, this, &VeskRecordingControlBar::pressCamera);
    connect(m_microphone, &QAbstractButton::clicked, this, &VeskRecordingControlBar::pressMicrophone);
    // The new value is the opposite of the model's, not of what the button shows, so a button that
    // lags behind cannot send a wrong one. The cursor and click toggles work alike.
    connect(m_systemAudio, &QAbstractButton::clicked, this, [this] { m_model->setSystemAudio(!m_model->options().systemAudio); });
    connect(m_cursor, &QAbstractButton::clicked, this, [this] { m_model->setShowsCursor(!m_model->options().showsCursor); });
    connect(m_clicks, &QAbstractButton::clicked, this, [this] { m_model->setHighlightsClicks(!m_model->options().highlightsClicks); });
    connect(m_record, &QAbstractButton::clicked, this, [this] { m_model->record(); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_model->cancel(); });
}

// A denied permission alone does not block the toggle: the model must also have a camera notice
// requested. So a user who has not asked for the camera sees a plain "Off". This decides both the
// toggle's look and whether its popover may stay.
bool VeskRecordingControlBar::cameraPermissionRequired() const
{
    return m_model->cameraNoticeRequested() && m_model->cameraPermission() == VeskRecordingControlModel::PermissionState::denied;
}

// The same rule as for the camera, with the status taken from the model's permission object.
bool VeskRecordingControlBar::microphonePermissionRequired() const
{
    return m_model->microphoneNoticeRequested()
        && m_model->permission().status() == VeskRecordingMicrophonePermission::Status::denied;
}

void VeskRecordingControlBar::refresh()
{
    const auto& target = m_model->target();
    using Kind = VeskRecordingControlModel::TargetKind;
    // No target at all counts as an area, so Area is highlighted until something else is chosen.
    Kind current = Kind::area;
    if (target && target->kind == RecordingTarget::Kind::display)
        current = Kind::display;
    else if (target && target->kind == RecordingTarget::Kind::window)
        current = Kind::window;
    // While a notice stands, its text replaces the usual help of the three target buttons and
    // becomes the bar's accessible description. The first refresh after it is cleared puts the
    // usual texts back.
    const auto& notice = m_model->notice();
    const QString noticeText = notice ? QString::fromStdString(*notice) : QString();
    m_area->setPrimary(current == Kind::area);
    m_area->setToolTip(notice ? noticeText : barToolbarText("Area"));
    m_area->setAccessibleDescription(current == Kind::area ? QStringLiteral("selected") : QString());
    m_fullScreen->setPrimary(current == Kind::display);
    m_fullScreen->setToolTip(notice ? noticeText : barToolbarText("Full Screen"));
    m_fullScreen->setAccessibleDescription(current == Kind::display ? QStringLiteral("selected") : QString());
    m_window->setPrimary(current == Kind::window);
    const QString windowTitle = m_model->selectedWindow() ? QString::fromStdString(m_model->selectedWindow()->title) : QString();
    m_window->setAccessibility(barDefaultText("Window"), windowTitle,
        notice ? noticeText : barToolbarText("Choose an application and window"));
    setAccessibleDescription(noticeText);

    const bool cameraBlocked = cameraPermissionRequired();
    const bool microphoneBlocked = microphonePermissionRequired();
    const bool microphoneAvailable = m_model->capabilities().supportsMicrophone;
    // Blocked outranks on: an input that is wanted but refused reads "Permission required" and not
    // "On", and its description offers the details in place of the toggle.
    auto describe = [](VeskRecordingInputToggle* toggle, const QString& label, bool on, bool blocked, const QString& help) {
        toggle->setInputState(on, blocked);
        toggle->setAccessibleName(label);
        toggle->setProperty("accessibleValue", blocked ? barToolbarText("Permission required") : on ? barToolbarText("On") : barToolbarText("Off"));
        toggle->setAccessibleDescription(blocked ? barToolbarText("Open permission details") : barToolbarText("Toggle recording input"));
        toggle->setToolTip(help);
    };
    describe(m_camera, barToolbarText("Avatar"), m_model->cameraWanted(), cameraBlocked,
        cameraBlocked ? barToolbarText("Permission required. Open for details.") : barToolbarText("Avatar"));
    describe(m_microphone, barDefaultText("Microphone"), m_model->microphoneWanted(), microphoneBlocked,
        microphoneBlocked ? barToolbarText("Permission required. Open for details.") : barDefaultText("Microphone"));
    m_microphone->setEnabled(microphoneAvailable);
    m_microphoneChooser->setEnabled(microphoneAvailable);
    // Has to follow describe(), which has just written the microphone's tooltip and description
    // and would overwrite these. When the microphone is available, those texts are already right
    // and only the chooser's tooltip is left to restore.
    if (!microphoneAvailable) {
        // Linux has no system version limit; a recorder built without a
        // microphone path says so in the same places.
        const QString unavailable = barToolbarText("Microphone recording is not available.");
        m_microphone->setToolTip(unavailable);
        m_microphone->setAccessibleDescription(unavailable);
        m_microphoneChooser->setToolTip(unavailable);
    } else {
        m_microphoneChooser->setToolTip(barToolbarText("Choose microphone"));
    }
    m_microphone->setFocusPolicy(microphoneAvailable ? Qt::TabFocus : Qt::NoFocus);
    describe(m_systemAudio, barDefaultText("System Audio"), m_model->options().systemAudio, false, barDefaultText("System Audio"));
    describe(m_cursor, barDefaultText("Show Cursor"), m_model->options().showsCursor, false, barDefaultText("Show Cursor"));
    describe(m_clicks, barDefaultText("Highlight Clicks"), m_model->options().highlightsClicks, false, barDefaultText("Highlight Clicks"));

    // A new notice opens its popover once; closing it leaves the notice in the model.
    if (notice != m_shownNotice) {
        // Stored before the signal, so that a refresh set off by a listener finds the same notice
        // and does not signal again. The same text set twice in a row therefore opens no second
        // popover.
        m_shownNotice = notice;
        // A cleared notice comes through here too, since none differs from the one shown; the flag
        // then drops and listeners can close the popover.
        m_noticePresented = notice.has_value();
        emit popoversChanged();
    }
}

// Closes permission popovers that have lost their reason, but never opens one; that is left to the
// press handlers.
void VeskRecordingControlBar::refreshPermissions()
{
    // First, because both checks below read what the model now knows.
    m_model->refreshPermissions();
    bool changed = false;
    // The exchange runs only when the permission no longer blocks, and it returns the old flag, so
    // `changed` is set only if this popover was marked as presented. Swapping the two conditions
    // would clear the flag of a popover that is still needed.
    if (!cameraPermissionRequired() && std::exchange(m_cameraPermissionPresented, false))
        changed = true;
    if (!microphonePermissionRequired() && std::exchange(m_microphonePermissionPresented, false))
        changed = true;
    // One signal covers both popovers.
    if (changed)
        emit popoversChanged();
}

void VeskRecordingControlBar::dismissPermissionPopover(VeskRecordingControlModel::PermissionKind kind)
{
    bool& flag = kind == VeskRecordingControlModel::PermissionKind::camera ? m_cameraPermissionPresented : m_microphonePermissionPresented;
    // Signals only when the flag was set, so a second dismissal, or one made in answer to
    // popoversChanged, ends here and cannot go round in circles.
    if (std::exchange(flag, false))
        emit popoversChanged();
}

void VeskRecordingControlBar::pressCamera()
{
    // The model may finish after the bar has gone, for instance when the user is slow to answer.
    // The weak pointer to `m_alive` is therefore tested before `this` is used.
    m_model->toggleCamera([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.expired())
            return;
        // Read only now, since the toggle may have changed both the request and the permission in
        // the model. The result can also be false, which clears an earlier popover; the signal is
        // sent either way.
        m_cameraPermissionPresented = cameraPermissionRequired();
        emit popoversChanged();
    });
}

void VeskRecordingControlBar::pressMicrophone()
{
    // Runs the same course as pressCamera() with a flag of its own, so both permission popovers
    // can be marked at the same time.
    m_model->toggleMicrophone([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.expired())
            return;
        m_microphonePermissionPresented = microphonePermissionRequired();
        emit popoversChanged();
    });
}

void VeskRecordingControlBar::keyPressEvent(QKeyEvent* event)
{
    // Only plain keys count, so Ctrl+F or Shift+Space are left alone. The keypad modifier is let
    // through because the keypad's Enter arrives with it.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            return m_model->record();
        if (event->key() == Qt::Key_Escape)
            return m_model->cancel();
        // Space switches between choosing a window and an area; F takes the
        // whole display the target lies on.
        using Kind = VeskRecordingControlModel::TargetKind;
        if (event->key() == Qt::Key_Space) {
            // Without a target this is false, in line with refresh(), which shows Area then; Space
            // so moves on to choosing a window.
            const bool window = m_model->target() && m_model->target()->kind == RecordingTarget::Kind::window;
            return m_model->chooseTarget(window ? Kind::area : Kind::window);
        }
        if (event->key() == Qt::Key_F)
            return m_model->chooseTarget(Kind::display);
    }
    // QWidget ignores keys it has no use for, which lets the event travel on to the parent widget.
    QWidget::keyPressEvent(event);
}

void VeskRecordingControlBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Permissions may have changed while the bar was hidden, so they are read again each time it
    // appears.
    refreshPermissions();
}

}
