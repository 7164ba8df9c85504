/*
 * Builds the widget for one checklist item in a single pass of the constructor, which reads the
 * item's state from the checklist and adds only the parts that apply. The presentation rules
 * decide whether the action line and the restart button appear, and the checklist itself supplies
 * the call to action, the error and the hint. Presses that act on the checklist are queued until
 * the click handler has returned, since they may lead to this row being replaced. Painting only
 * lays the rounded background under the child widgets.
 */
#include "KivoPermissions/PermissionRow.h"

#include "KivoDesign/KivoButton.h"
#include "KivoDesign/KivoPaint.h"
#include "KivoPermissions/PermissionBorderedButton.h"
#include "KivoPermissions/PermissionChecklist.h"
#include "KivoPermissions/PermissionPresentationRules.h"
#include "KivoPermissions/PermissionStatusLabel.h"
#include "KivoPermissions/PermissionWidgets.h"
#include "PlissaCore/FoldedTile.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace kivo {

namespace {

// Runs a checklist operation after the press has returned: the row that holds the
// button is rebuilt when the checklist changes.
void permissionRowLater(PermissionChecklist& checklist, std::function<void(PermissionChecklist&)> work)
{
    // The checklist, not the row, is the timer's context: the work still runs if the row is gone
    // by then, and Qt drops it if the checklist is destroyed first.
    QPointer<PermissionChecklist> target(&checklist);
    QTimer::singleShot(0, &checklist, [target, work] {
        if (target)
            work(*target);
    });
}

// The next step's button in the kit's primary dress; the others bordered.
QAbstractButton* permissionRowButton(bool primary, const QString& title, const char* name, QWidget* parent)
{
    // The cast gives both branches the common base type, which the conditional needs when neither
    // button class converts to the other.
    QAbstractButton* button = primary ? static_cast<QAbstractButton*>(new KivoButton(KivoButton::Style::primary, title, parent))
                                      : new PermissionBorderedButton(title, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

}

// The click handlers keep a reference to the checklist, so it must outlive the row. `item` is read
// only during construction and may go away afterwards.
PermissionRow::PermissionRow(PermissionChecklist& checklist, const PermissionItem& item, bool prominent, QWidget* parent)
    : QWidget(parent)
    , m_itemID(item.id)
{
    using namespace PermissionPresentationRules;
    setObjectName(QStringLiteral("row:") + QString::fromStdString(item.id));
    const auto& strings = checklist.strings();
    const auto status = checklist.status(item.id);
    // A copy for the click handlers, which run long after `item` may have gone.
    const std::string id = item.id;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* main = new QHBoxLayout;
    main->setSpacing(12);
    main->setAlignment(Qt::AlignTop);
    main->addWidget(new FoldedTile(item.symbol, item.tint, 28, this), 0, Qt::AlignTop);
    auto* texts = new QWidget(this);
    auto* textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(4);
    textColumn->addWidget(PermissionWidgets::textLabel(
        QString::fromStdString(item.title), PermissionWidgets::bodySize, QFont::Medium, nullptr, texts));
    // An empty detail gets no label, so it leaves no blank line or extra spacing between title and
    // status.
    if (!item.detail.empty())
        textColumn->addWidget(PermissionWidgets::textLabel(QString::fromStdString(item.detail),
            PermissionWidgets::subheadlineSize, QFont::Normal, &PlissaChrome::inkSecondary(), texts));
    const QString statusText = statusTitle(checklist, item);
    textColumn->addWidget(new PermissionStatusLabel(status, statusText, item.presentation, texts));
    // Title and status are joined so that a screen reader speaks them together: "Camera" with the
    // status "Allowed" reads "Camera, Allowed".
    texts->setAccessibleName(QString::fromStdString(item.title) + QStringLiteral(", ") + statusText);
    texts->setAccessibleDescription(QString::fromStdString(item.detail));
    main->addWidget(texts, 1);
    const PermissionCTA cta = checklist.cta(id);
    if (cta != PermissionCTA::none) {
        auto* button = permissionRowButton(prominent,
            callToActionTitle(checklist, item, cta), "cta", this);
        // The connection ends with the row, but the queued work carries just the id and so needs
        // nothing from the row.
        connect(button, &QAbstractButton::clicked, this, [&checklist, id] {
            permissionRowLater(checklist, [id](PermissionChecklist& list) { list.performAction(id); });
        });
        main->addWidget(button, 0, Qt::AlignTop);
    }
    column->addLayout(main);

    // Both an unset factory and one that returns null mean no accessory. A returned widget goes
    // into the row's layout, which makes the row its parent.
    if (item.accessory)
        if (QWidget* accessory = item.accessory(this))
            column->addWidget(accessory);

    if (showsActionLine(checklist, item)) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        if (offersManualConfirm(checklist, item)) {
            auto* confirm = permissionRowButton(false, strings.text("I've done this"), "manualConfirm", this);
            connect(confirm, &QAbstractButton::clicked, this, [&checklist, id] {
                permissionRowLater(checklist, [id](PermissionChecklist& list) { list.confirmManually(id); });
            });
            line->addWidget(confirm);
        }
        if (item.secondaryAction) {
            auto* secondary = permissionRowButton(false,
                QString::fromStdString(item.secondaryAction->title), "secondaryAction", this);
            // Copied out of the item for the same reason as the id. Unlike the checklist
            // operations it runs directly inside the press, and an empty function makes the press
            // do nothing.
            const auto action = item.secondaryAction->action;
            connect(secondary, &QAbstractButton::clicked, this, [action] {
                if (action)
                    action();
            });
            line->addWidget(secondary);
        }
        // Takes up the remaining width, so the buttons keep their natural size at the leading
        // edge.
        line->addStretch();
        column->addLayout(line);
    }
    // Error and hint are independent of each other: with both set, the error stands above the
    // hint.
    if (const auto error = checklist.error(id)) {
        auto* label = PermissionWidgets::textLabel(QString::fromStdString(*error), PermissionWidgets::subheadlineSize,
            QFont::Normal, &PlissaChrome::danger(), this);
        label->setObjectName(QStringLiteral("error"));
        column->addWidget(label);
    }
    if (const auto hint = checklist.manualHint(id)) {
        auto* label = PermissionWidgets::textLabel(QString::fromStdString(*hint), PermissionWidgets::subheadlineSize,
            QFont::Normal, &PlissaChrome::inkSecondary(), this);
        label->setObjectName(QStringLiteral("manualHint"));
        column->addWidget(label);
    }
    if (showsRestart(checklist, item)) {
        auto* restart = permissionRowButton(false,
            strings.format("Restart %@", QString::fromStdString(checklist.appName())), "restart", this);
        connect(restart, &QAbstractButton::clicked, this, [&checklist, id] {
            permissionRowLater(checklist, [id](PermissionChecklist& list) { list.restart(id); });
        });
        column->addWidget(restart, 0, Qt::AlignLeft);
    }
}

void PermissionRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The layout's margins of 12 keep the children clear of the corners, which are rounded by 7.
    painter.fillPath(KivoPaint::roundedRect(rect(), 7), PlissaChrome::hairline().color());
}

}
