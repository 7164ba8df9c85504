/*
 * Lays out the editor's bottom row and turns its controls into callbacks, model calls or a share
 * menu. Zoom and copy go out through the actions the owner passed in, and the zoom label comes
 * back through the model's zoomChanged signal. Sharing first has the share session produce a file,
 * then offers the targets for that file in a menu. Failures in sharing and shelving are caught
 * here and passed to the error action when there is one.
 */
#include "KivoVeskApp/Editor/VeskBottomBar.h"

#include "KivoActions/HandOffActions.h"
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskBarMenu.h"
#include "KivoVeskApp/Editor/VeskDragHandleView.h"
#include "KivoVeskApp/Editor/VeskOpenEditorHook.h"
#include "KivoVeskApp/Editor/VeskShareSession.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/EditorModel/VeskEditorText.h"
#include "KivoVeskApp/EditorModel/VeskOutputSnapshot.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "Platform/ProcessLauncher.h"

#include <QtCore/QFile>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>

#include <cmath>
#include <limits>

namespace kivo {

namespace {

VeskBarButton* bottomBarIconButton(PlissaIcon icon, const QString& help, const QString& name, QWidget* parent)
{
    auto* button = new VeskBarButton(parent);
    button->setSymbol(PlissaSymbol(icon));
    button->setFixedSize(32, 32);
    button->setToolTip(help);
    button->setAccessibleName(name);
    return button;
}

QIcon shareTargetIcon(const QString& name)
{
    if (name.isEmpty())
        return {};
    // An absolute path is loaded as an image file; other names are looked up in the icon theme.
    if (name.startsWith(QLatin1Char('/')))
        return QIcon(name);
    // Themes that draw only symbolic action icons still have one.
    QIcon icon = QIcon::fromTheme(name);
    return icon.isNull() ? QIcon::fromTheme(name + QStringLiteral("-symbolic")) : icon;
}

// Application names are shown as they are: an ampersand is no mnemonic.
QString plainMenuText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}

QString VeskBottomBar::percentLabel(double factor)
{
    const double percent = factor * 100;
    // Not-a-number, infinity and values beyond qint64 get a dash, because converting them to an
    // integer is undefined. Other values are cut, not rounded: a factor of 1.239 reads 123 %.
    if (!std::isfinite(percent) || std::abs(percent) >= double(std::numeric_limits<qint64>::max()))
        return QStringLiteral("\u2013 %");
    return QStringLiteral("%1 %").arg(qint64(std::trunc(percent)));
}

VeskBottomBar::VeskBottomBar(VeskEditorModel& model, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_actions(std::move(actions))
    , m_launcher(&ProcessLauncher::system())
    , m_shareTargets(&desktopShareTargets)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(12);

    m_zoomMenu = new VeskBarMenu(this);
    m_zoomMenu->setStyled(false);
    m_zoomMenu->setDisclosure(true);
    m_zoomMenu->setToolTip(editorText("Zoom"));
    m_zoomMenu->setAccessibleName(editorText("Zoom"));
    // The fixed width keeps the drag handle beside it in place as the label goes from 50 % to 400
    // %.
    m_zoomMenu->setFixedSize(zoomMenuWidth, 32);
    // Runs at each opening, so the check mark follows the zoom of that moment.
    m_zoomMenu->setItems([this] {
        std::vector<VeskMenuItem> items;
        // No factor stands for fitting, and this item is not checked even when the shot is fitted.
        // The zoom action is called without a test, so it must be set, whereas copy and error may
        // be empty.
        items.push_back({ editorText("Fit"), false, std::nullopt, [this] { m_actions.zoom(std::nullopt); } });
        for (double factor : { 0.5, 1.0, 1.5, 2.0, 3.0, 4.0 }) {
            // The tolerance absorbs rounding: 1.0004 still checks 100 %, while 1.01 checks
            // nothing.
            const bool checked = std::abs(m_model->zoom() - factor) < 0.001;
            items.push_back({ percentLabel(factor), checked, std::nullopt, [this, factor] { m_actions.zoom(factor); } });
        }
        return items;
    });
    row->addWidget(m_zoomMenu);

    // The error action is looked up when a drag fails, so an empty one is simply passed over.
    m_dragHandle = new VeskDragHandleView(model, [this](const std::exception& error) {
        if (m_actions.error)
            m_actions.error(error);
    }, editorText("Drag Me"), this);
    m_dragHandle->setFixedSize(m_dragHandle->sizeHint());
    row->addWidget(m_dragHandle);
    row->addStretch(1);

    auto* group = new QHBoxLayout;
    group->setSpacing(4);
    m_share = bottomBarIconButton(PlissaIcon::share, editorText("Share"), editorText("Share"), this);
    m_duplicate = bottomBarIconButton(PlissaIcon::duplicate, editorText("Duplicate shot"), editorText("Duplicate shot"), this);
    m_copy = bottomBarIconButton(PlissaIcon::copy, editorText("Copy (Ctrl+C) \u00b7 Hold Alt to keep open"), editorText("Copy"), this);
    group->addWidget(m_share);
    group->addWidget(m_duplicate);
    group->addWidget(m_copy);
    row->addLayout(group);
    connect(m_share, &QAbstractButton::clicked, this, &VeskBottomBar::share);
    connect(m_duplicate, &QAbstractButton::clicked, this, &VeskBottomBar::duplicate);
    connect(m_copy, &QAbstractButton::clicked, this, [this] {
        if (m_actions.copy)
            m_actions.copy();
    });

    // A layout of its own marks the place at the right end, so the upload control can come, go or
    // be replaced without touching the rest of the row.
    m_uploadSlot = new QHBoxLayout;
    m_uploadSlot->setSpacing(0);
    row->addLayout(m_uploadSlot);

    setFixedHeight(height);
    connect(m_model, &VeskEditorModel::zoomChanged, this, &VeskBottomBar::refreshZoom);
    // The signal reports changes, so the first label has to be set by hand.
    refreshZoom();
}

VeskBottomBar::~VeskBottomBar() = default;

void VeskBottomBar::setUploadControl(QWidget* control)
{
    // takeAt() hands over the layout item but not its widget, so both are disposed of. The widget
    // goes later, from the event loop, so it may be replaced from within one of its own signals.
    while (QLayoutItem* item = m_uploadSlot->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    if (!control)
        return;
    // The bar owns the control from here on and deletes it when the next one is set.
    control->setParent(this);
    // Raises a smaller minimum width but leaves a larger one as it is.
    control->setMinimumWidth(std::max(control->minimumWidth(), uploadControlMinimumWidth));
    m_uploadSlot->addWidget(control);
}

void VeskBottomBar::setShareLauncher(ProcessLauncher& launcher,
    std::function<std::vector<VeskShareTarget>(const std::filesystem::path&)> targets)
{
    m_launcher = &launcher;
    m_shareTargets = std::move(targets);
    // A session already made was given the old launcher and targets; the next use builds one with
    // the new pair. The launcher is kept by pointer and must outlive the bar.
    m_shareSession.reset();
}

VeskShareSession& VeskBottomBar::shareSession()
{
    if (!m_shareSession)
        m_shareSession = std::make_unique<VeskShareSession>(*m_launcher, m_shareTargets);
    return *m_shareSession;
}

void VeskBottomBar::editorWindowWillClose()
{
    // A session is made at first use, so an editor that never shared has nothing to clean up and
    // none is created for it.
    if (m_shareSession)
        m_shareSession->cleanup();
}

void VeskBottomBar::refreshZoom()
{
    const QString label = percentLabel(m_model->zoom());
    m_zoomMenu->setTitle(label, 12, QFont::Medium);
    m_zoomMenu->setTitlePadding(8);
    m_zoomMenu->setAccessibleDescription(label);
}

void VeskBottomBar::duplicate()
{
    // Must come before the document is read, or the duplicate would lack an edit still in
    // progress. With no hook set, nothing opens.
    m_model->finishPendingEdits();
    if (const auto& open = openEditorHook())
        open(VeskDocument(m_model->document()));
}

std::unique_ptr<QMenu> VeskBottomBar::buildShareMenu(const std::filesystem::path& file)
{
    auto menu = std::make_unique<QMenu>();
    menu->setAccessibleName(editorText("Share"));
    // The separator goes in after whichever target is listed first, so the order targets() returns
    // matters.
    bool first = true;
    for (const VeskShareTarget& target : shareSession().targets(file)) {
        QAction* action = menu->addAction(shareTargetIcon(target.iconName), plainMenuText(target.title));
        // Target and file are captured by value: the loop's reference is gone by the time the user
        // picks an entry.
        connect(action, &QAction::triggered, this, [this, target, file] {
            // Exceptions must not leave a slot, as Qt's event loop does not carry them through.
            try {
                shareSession().shareWith(target, file, m_actions.error);
            } catch (const std::exception& error) {
                if (m_actions.error)
                    m_actions.error(error);
            }
        });
        // "Email..." stands apart from the applications.
        if (first)
            menu->addSeparator();
        first = false;
    }
    // Once the program has its shelf, the capture can be parked there.
    if (FloatShelfAccess::shared()) {
        menu->addSeparator();
        QAction* floating = menu->addAction(QString::fromStdString(FloatAction().descriptor().title));
        connect(floating, &QAction::triggered, this, &VeskBottomBar::floatOnShelf);
    }
    return menu;
}

void VeskBottomBar::floatOnShelf()
{
    try {
        // A snapshot of its own, not the share session's: the shelf keeps the
        // file after this editor has closed (until the next launch clears
        // the output folder).
        const VeskOutputSnapshot::Snapshot snapshot = VeskOutputSnapshot::writeUploadSnapshot(*m_model);
        // The path's bytes are decoded the way Qt decodes file names, so names outside ASCII
        // survive.
        const QUrl file = QUrl::fromLocalFile(QFile::decodeName(snapshot.file.c_str()));
        FloatAction().perform(OperationRequest { { FileItem(file) }, std::nullopt }, [](double) { });
    } catch (const std::exception& error) {
        if (m_actions.error)
            m_actions.error(error);
    }
}

void VeskBottomBar::share()
{
    std::filesystem::path file;
    try {
        // The file comes first because the targets are chosen for it. If this fails, the error is
        // reported and no menu opens.
        file = shareSession().share(*m_model);
    } catch (const std::exception& error) {
        if (m_actions.error)
            m_actions.error(error);
        return;
    }
    auto menu = buildShareMenu(file);
    QScreen* screen = m_share->screen();
    const QRect control(m_share->mapToGlobal(QPoint(0, 0)), m_share->size());
    // The menu is not on screen yet, so its size hint gives the height used to place it. Without a
    // screen it goes to the button's lower left corner.
    const QPoint origin = screen ? veskMenuOrigin(control, screen->availableGeometry(), menu->sizeHint().height())
                                 : control.bottomLeft();
    // exec() returns when the menu has closed, so the button looks open for just that time.
    m_share->setOpenState(true);
    menu->exec(origin);
    m_share->setOpenState(false);
}

void VeskBottomBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), PlissaChrome::surface().color());
    // The zoom menu sits on a faint tile of its own.
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    // The zoom menu is a direct child of the bar, so its geometry is already in the painter's
    // coordinates.
    tile.addRoundedRect(QRectF(m_zoomMenu->geometry()), 7, 7);
    QColor fill = PlissaChrome::hairline().color();
    // Scales the colour's own alpha instead of replacing it: 0.2 would become 0.09.
    fill.setAlphaF(fill.alphaF() * 0.45f);
    painter.fillPath(tile, fill);
}

}
