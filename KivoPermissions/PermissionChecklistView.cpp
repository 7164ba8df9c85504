/*
 * Draws the permission setup in two stages. The constructor builds the frame once (header card,
 * scroll area, optional accessory and footnote, two buttons) and keeps pointers to the parts that
 * change. rebuild() then updates the progress text and the Done button and replaces the whole
 * content of the scroll area with new rows made from the checklist's items. The scroll position is
 * carried over from the old content, and scrollToFocus() moves it only when the focused item
 * differs from the one it last handled.
 */
#include "KivoPermissions/PermissionChecklistView.h"

#include "KivoDesign/KivoButton.h"
#include "KivoPermissions/PermissionBorderedButton.h"
#include "KivoPermissions/PermissionChecklist.h"
#include "KivoPermissions/PermissionPresentationRules.h"
#include "KivoPermissions/PermissionRow.h"
#include "KivoPermissions/PermissionWidgets.h"
#include "PlissaCore/FoldedTile.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaSurface.h"

#include <QtGui/QKeySequence>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace kivo {

namespace {

// The 48 that sizeHint() takes off this width is the constructor's two side margins of 24, so
// change them together.
constexpr int checklistViewWidth = 560;

// A scroll area as tall as its content asks, so the groups show unscrolled when
// they fit and scroll when the window is capped.
class PermissionGroupsScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override
    {
        if (!widget())
            return {};
        // Wrapped texts are as tall as the width they get: the view's, less its margins.
        const int width = checklistViewWidth - 48;
        // A wrapped text's plain size hint assumes some other width, so the height is asked for
        // the width it will really get. Example: rows that need 300 pixels at 560 - 48 = 512, with
        // no frame, give a hint of 512 by 300.
        const int height = widget()->hasHeightForWidth() ? widget()->heightForWidth(width) : widget()->sizeHint().height();
        return { width, height + 2 * frameWidth() };
    }
    // The low minimum lets a layout squeeze the groups below their size hint, which is when the
    // scrolling starts.
    QSize minimumSizeHint() const override { return { 0, 120 }; }
};

}

PermissionChecklistView::PermissionChecklistView(PermissionChecklist& checklist, Content content, QWidget* parent)
    : ChecklistBoundView(checklist, checklistViewWidth, parent)
    , m_content(std::move(content))
{
    const auto& strings = checklist.strings();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = new PlissaSurfaceView(PlissaSurface::panel, SurfaceShape::roundedRectangle(16), false, this);
    outer->addWidget(surface);
    auto* column = new QVBoxLayout(surface);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* header = new PermissionCard(true, surface);
    header->setObjectName(QStringLiteral("header"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 16, 16);
    headerRow->setSpacing(16);
    headerRow->addWidget(new FoldedTile(m_content.appSymbol, m_content.appTint, 56, header), 0, Qt::AlignVCenter);
    auto* headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(4);
    headerTexts->addWidget(PermissionWidgets::textLabel(m_content.title, PermissionWidgets::titleSize, QFont::DemiBold, nullptr, header));
    m_progress = PermissionWidgets::textLabel({}, PermissionWidgets::subheadlineSize, QFont::Normal, &PlissaChrome::inkSecondary(), header);
    m_progress->setObjectName(QStringLiteral("progress"));
    headerTexts->addWidget(m_progress);
    headerRow->addLayout(headerTexts, 1);
    column->addWidget(header);

    m_scroll = new PermissionGroupsScroll(surface);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so long texts wrap; with the horizontal bar off,
    // anything wider would be cut.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll);

    // The accessory is optional twice over: the builder may be unset, and it may return null.
    if (m_content.accessory)
        if (QWidget* accessory = m_content.accessory(surface))
            column->addWidget(accessory);
    if (m_content.footnote)
        column->addWidget(PermissionWidgets::textLabel(*m_content.footnote, PermissionWidgets::footnoteSize,
            QFont::Normal, &PlissaChrome::inkSecondary(), surface));

    auto* buttons = new QHBoxLayout;
    auto* later = new PermissionBorderedButton(strings.text("Set up later"), surface);
    later->setObjectName(QStringLiteral("later"));
    later->setShortcut(QKeySequence(Qt::Key_Escape));
    m_done = new KivoButton(KivoButton::Style::primary, strings.text("Done"), surface);
    m_done->setObjectName(QStringLiteral("done"));
    // A disabled button ignores its shortcut, so Return does nothing until the required items are
    // satisfied.
    m_done->setShortcut(QKeySequence(Qt::Key_Return));
    connect(later, &QAbstractButton::clicked, this, [this] {
        if (m_content.onLater)
            m_content.onLater();
    });
    connect(m_done, &QAbstractButton::clicked, this, [this] {
        if (m_content.onDone)
            m_content.onDone();
    });
    buttons->addWidget(later);
    buttons->addStretch();
    buttons->addWidget(m_done);
    column->addLayout(buttons);

    // Must stay last: rebuild() uses m_progress, m_done and m_scroll without null checks.
    rebuildNow();
}

void PermissionChecklistView::rebuild()
{
    const auto& strings = checklist().strings();
    const auto [ready, total] = checklist().progress();
    m_progress->setText(strings.format("%lld of %lld ready", ready, total));
    // Done and the progress text follow different rules. With two required items ready and one
    // recommended item missing, the text reads 2 of 3 and Done is already enabled.
    m_done->setEnabled(checklist().requiredItemsSatisfied());

    // Read before the old content goes, since removing it resets the range of the bar.
    const int scrollPosition = m_scroll->verticalScrollBar()->value();
    auto* groups = new QWidget;
    groups->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(groups);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    const auto prominent = PermissionPresentationRules::prominentItemID(checklist());
    const std::pair<PermissionRequirement, const char*> sections[] = {
        { PermissionRequirement::required, "Required" },
        { PermissionRequirement::recommended, "Recommended" },
        { PermissionRequirement::optional, "Optional" },
    };
    for (const auto& [requirement, heading] : sections) {
        std::vector<const PermissionItem*> members;
        for (const auto& item : checklist().items())
            if (item.requirement == requirement)
                members.push_back(&item);
        // A requirement without items gets no heading.
        if (members.empty())
            continue;
        auto* section = new QVBoxLayout;
        section->setSpacing(8);
        auto* title = PermissionWidgets::textLabel(strings.text(heading), PermissionWidgets::bodySize, QFont::DemiBold, nullptr, groups);
        // Named after the untranslated heading, so the section can be found in any language.
        title->setObjectName(QStringLiteral("section:") + QLatin1String(heading));
        section->addWidget(title);
        for (const PermissionItem* item : members)
            section->addWidget(new PermissionRow(checklist(), *item, prominent == item->id, groups));
        column->addLayout(section);
    }
    column->addStretch();
    // takeWidget() hands over ownership, and gives null on the first run, which delete accepts.
    // Row pointers from an earlier rebuild are invalid from here on.
    delete m_scroll->takeWidget();
    m_scroll->setWidget(groups);
    // Has to follow setWidget(), which turns the background fill on.
    groups->setAutoFillBackground(false); // the panel shows through
    m_groups = groups;
    // Restored before scrollToFocus(), so that a new focus wins over the old position.
    m_scroll->verticalScrollBar()->setValue(scrollPosition);
    updateGeometry();
    scrollToFocus();
}

void PermissionChecklistView::scrollToFocus()
{
    const auto focus = checklist().focusedItemID();
    // The outer optional is empty until the first call, the inner one when nothing is focused. An
    // unchanged focus returns here, so a redraw does not pull the user back after scrolling away.
    if (m_scrolledFocus && *m_scrolledFocus == focus)
        return;
    m_scrolledFocus = focus;
    if (!focus)
        return;
    auto* row = m_groups->findChild<PermissionRow*>(QStringLiteral("row:") + QString::fromStdString(*focus));
    if (!row)
        return;
    // The rows were only just built; this lays them out so that their heights and positions are
    // real before they are used.
    m_groups->adjustSize();
    // Half of the free height on both sides centres the row: a viewport of 400 and a row of 100
    // give a margin of 150. A row taller than the viewport gets 0.
    const int margin = std::max(0, (m_scroll->viewport()->height() - row->height()) / 2);
    m_scroll->ensureWidgetVisible(row, 0, margin);
}

}
