/*
 * Draws the companion's instructions as one card that is thrown away and built again on each
 * rebuild(). The checklist supplies the live status and strings, while the item and setup copied
 * at construction decide which steps, hints and buttons appear. Button actions run from zero-delay
 * timers where they could lead to the removal of this view. The free function at the end asks the
 * file manager over D-Bus to show a file and falls back to opening its folder.
 */
#include "KivoPermissions/CompanionContent.h"

#include "KivoDesign/KivoAppIcon.h"
#include "KivoPermissions/AppDragTile.h"
#include "KivoPermissions/PermissionBorderedButton.h"
#include "KivoPermissions/PermissionChecklist.h"
#include "KivoPermissions/PermissionPresentationRules.h"
#include "KivoPermissions/PermissionStatusLabel.h"
#include "KivoPermissions/PermissionWidgets.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaSurface.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace kivo {

CompanionContent::CompanionContent(PermissionChecklist& checklist, PermissionItem item, Setup setup, QWidget* parent)
    : ChecklistBoundView(checklist, width, parent)
    , m_item(std::move(item))
    , m_setup(std::move(setup))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Holds this widget at exactly its layout's size hint, so it grows and shrinks with the card
    // instead of keeping the size of an earlier one.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    rebuildNow();
}

void CompanionContent::rebuild()
{
    const auto& strings = checklist().strings();
    const QString app = QString::fromStdString(checklist().appName());
    const auto status = checklist().status(m_item.id);
    // An item without a destination counts as not private and takes the review branch below.
    const bool privacy = m_item.destination && m_item.destination->isPrivacy();
    const bool returned = checklist().returnedWithoutSuccess().count(m_item.id) > 0;
    const bool tile = privacy && m_setup.tileAccepted;

    // Deleting the old card also takes it out of the layout and destroys its labels and buttons
    // with their connections. On the first build the pointer is null and this does nothing.
    delete m_body;
    auto* surface = new PlissaSurfaceView(PlissaSurface::panel, SurfaceShape::roundedRectangle(16), false, this);
    m_body = surface;
    surface->setFixedWidth(width);
    auto* column = new QVBoxLayout(surface);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    const auto text = [&](const QString& value, double size, QFont::Weight weight, const PlissaColor* tone, const char* name) {
        auto* label = PermissionWidgets::textLabel(value, size, weight, tone, surface);
        label->setObjectName(QString::fromLatin1(name));
        column->addWidget(label);
        return label;
    };

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* icon = new KivoAppIcon(surface);
    icon->setFixedSize(40, 40);
    header->addWidget(icon);
    auto* headline = PermissionWidgets::textLabel(strings.format("Turn on %@", app), PermissionWidgets::bodySize, QFont::Bold, nullptr, surface);
    headline->setObjectName(QStringLiteral("headline"));
    header->addWidget(headline, 1);
    column->addLayout(header);
    text(QString::fromStdString(m_item.title), PermissionWidgets::bodySize, QFont::Medium, nullptr, "itemTitle");

    if (privacy) {
        text(QStringLiteral("1. ") + strings.format("Find %@ in the list and turn it on.", app), PermissionWidgets::bodySize,
            QFont::Normal, nullptr, "step1");
        // The numbering depends on this: without the tile, step 1 stands alone and no second step
        // is announced.
        if (tile) {
            text(QStringLiteral("2. ") + strings.text("Not in the list? Drag it in:"), PermissionWidgets::bodySize,
                QFont::Normal, nullptr, "step2");
            auto* drag = new AppDragTile(m_setup.desktopEntry, app, strings, AppInstallLocations::isNormal(m_setup.installLocation), surface);
            drag->setFixedHeight(80);
            column->addWidget(drag);
        }
        // Independent of the tile: an app in an unusual place gets this hint even where the
        // settings take no dragged app.
        if (!AppInstallLocations::isNormal(m_setup.installLocation)) {
            text(strings.format("Move %@ into your home folder and reopen it.", app), PermissionWidgets::subheadlineSize,
                QFont::Normal, nullptr, "moveHint");
            auto* reveal = new PermissionBorderedButton(strings.text("Show in Files"), surface);
            reveal->setObjectName(QStringLiteral("showInFiles"));
            const auto path = m_setup.applicationPath;
            connect(reveal, &QAbstractButton::clicked, this, [path] { showInFileManager(path); });
            column->addWidget(reveal, 0, Qt::AlignLeft);
        }
    } else {
        text(strings.format("Review this setting, then return to %@.", app), PermissionWidgets::bodySize, QFont::Normal,
            nullptr, "review");
        // The factory is called on every rebuild and may return null. Adding its widget to the
        // column makes it a child of the surface, so it goes with the card at the next rebuild and
        // must not be kept elsewhere.
        if (m_item.accessory)
            if (QWidget* accessory = m_item.accessory(surface))
                column->addWidget(accessory);
    }

    const QString statusText = PermissionPresentationRules::statusTitle(checklist(), m_item);
    column->addWidget(new PermissionStatusLabel(status, statusText, m_item.presentation, surface));
    // The advice speaks of dragging the app in again, so it needs the tile as well as an earlier
    // return from the settings without the grant.
    if (tile && returned)
        text(strings.format("Still not working? Select %@, remove it with −, then drag it in again.", app),
            PermissionWidgets::subheadlineSize, QFont::Normal, nullptr, "stillNotWorking");
    text(strings.text("Switch greyed out? An administrator or your organization manages this setting."),
        PermissionWidgets::footnoteSize, QFont::Normal, &PlissaChrome::inkSecondary(), "managedHint");

    auto* footer = new QVBoxLayout;
    footer->setSpacing(8);
    auto* back = new PermissionBorderedButton(strings.format("Back to %@", app), surface);
    back->setObjectName(QStringLiteral("back"));
    connect(back, &QAbstractButton::clicked, this, [this] {
        // The companion may close (and this view go) in answer: after the press.
        QTimer::singleShot(0, this, [this] {
            if (m_setup.onBack)
                m_setup.onBack();
        });
    });
    footer->addWidget(back, 0, Qt::AlignLeft);
    // A status that calls for a restart offers the button for any kind of item. A mere
    // unsuccessful return offers it for privacy items alone; other items then keep just the back
    // button.
    if (status == PermissionStatus::restartRequired || (privacy && returned)) {
        auto* restart = new PermissionBorderedButton(strings.format("Restart %@", app), surface);
        restart->setObjectName(QStringLiteral("restart"));
        // The restart hangs on the checklist and a copied id, not on this view, so it still runs
        // if the view is deleted between the press and the timer.
        QPointer<PermissionChecklist> alive(&checklist());
        const std::string id = m_item.id;
        connect(restart, &QAbstractButton::clicked, this, [alive, id] {
            QTimer::singleShot(0, alive, [alive, id] {
                if (alive)
                    alive->restart(id);
            });
        });
        footer->addWidget(restart, 0, Qt::AlignLeft);
    }
    column->addLayout(footer);
    layout()->addWidget(surface);
    // A child made under an already visible parent starts hidden, and layouts leave hidden widgets
    // out. It has to be shown before adjustSize() measures.
    surface->show();
    adjustSize();
}

void showInFileManager(const std::filesystem::path& file)
{
    const QString url = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, so both arguments must be present for the
    // signature to match.
    call << QStringList { url } << QString();
    // Blocks the calling thread until the answer comes, for two seconds at most.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    // An error reply, which includes a missing service or a timeout, leads here: for /opt/demo/run
    // the folder /opt/demo is opened, with nothing selected.
    if (reply.type() != QDBusMessage::ReplyMessage)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string())));
}

}
