/*
 * Turns the timeline's current state into a flat list of elements for assistive tools, with their
 * texts, rectangles and callbacks. Positions come from the layout, filmstrip overlay and blur lane
 * helpers that painting also uses, shifted from their local origins to timeline coordinates. The
 * callbacks hold a raw pointer to the interaction object, which must therefore outlive the list;
 * handles, ranges and ids are captured by value, so they stay usable after the layout and edit
 * list are gone.
 */
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineAccessibility.h"

#include "KivoVesk/VideoEdit/VideoEditList.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineBlurLanes.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineInteraction.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineLayout.h"
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineSegments.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "Platform/Localization.h"

namespace kivo {

namespace {

QString accessibleTimelineText(const char* english)
{
    return QString::fromStdString(localized("RecordingReview", english));
}

// A looked-up text with its %@ placeholders filled in order.
QString accessibleTimelineFormat(const char* english, const QStringList& values)
{
    QString text = accessibleTimelineText(english);
    // Each pass fills the first placeholder still left, so the looked-up text needs one %@ per
    // value, in the order of the values.
    for (const QString& value : values)
        text.replace(text.indexOf(QStringLiteral("%@")), 2, value);
    return text;
}

QString accessibleTimelineNumbered(const char* english, std::int64_t number)
{
    // The number is put in after the lookup, so one text serves every region: "Blur %lld" with 3
    // gives "Blur 3" when the text is untranslated.
    return accessibleTimelineText(english).replace(QStringLiteral("%lld"), QString::number(number));
}

}

std::vector<RecordingTimelineAccessibleElement> recordingTimelineAccessibleElements(const RecordingTimelineLayout& layout,
    RecordingReviewModel& model, RecordingTimelineInteraction& interaction, double laneScroll)
{
    using Element = RecordingTimelineAccessibleElement;
    using Direction = RecordingTimelineInteraction::Direction;
    const VideoEditList& edit = layout.edit();
    const double inset = RecordingTimelineLayout::inset;
    std::vector<Element> elements;
    auto* interactionPointer = &interaction;

    // Appends straight to the list, so the order of calls is the reading order. It captures locals
    // by reference and must not outlive this function, unlike the two callbacks it stores.
    const auto adjustable = [&](RecordingTimelineHandle handle, const QString& label, const QRectF& rect) {
        Element element;
        element.kind = Element::Kind::adjustable;
        element.label = label;
        element.value = RecordingReviewModel::timeText(RecordingTimelineInteraction::handleTime(handle, edit));
        element.rect = rect;
        element.increment = [interactionPointer, handle] { interactionPointer->adjustHandle(handle, Direction::increment); };
        element.decrement = [interactionPointer, handle] { interactionPointer->adjustHandle(handle, Direction::decrement); };
        elements.push_back(std::move(element));
    };
    adjustable(RecordingTimelineHandle::trimIn(), accessibleTimelineText("Trim start"), layout.trimHandleHitRect(RecordingTimelineHandle::Kind::trimIn));
    adjustable(RecordingTimelineHandle::trimOut(), accessibleTimelineText("Trim end"), layout.trimHandleHitRect(RecordingTimelineHandle::Kind::trimOut));

    Element playhead;
    playhead.kind = Element::Kind::adjustable;
    playhead.label = accessibleTimelineText("Playhead");
    playhead.value = RecordingReviewModel::timeText(model.playhead());
    // Eight wide and centred on the playhead, from y 13 to 60: the span from the top of the
    // painted knob to the foot of its line.
    playhead.rect = QRectF(inset + layout.xPosition(model.playhead()) - 4, 13, 8, 47);
    playhead.increment = [interactionPointer] { interactionPointer->adjustPlayhead(Direction::increment); };
    playhead.decrement = [interactionPointer] { interactionPointer->adjustPlayhead(Direction::decrement); };
    elements.push_back(std::move(playhead));

    const QString removedText = accessibleTimelineText("Removed · Click to restore");
    for (const auto& slot : recordingFilmstripOverlay(layout, model.selectedSegment()).segments) {
        Element block;
        block.kind = Element::Kind::button;
        block.label = accessibleTimelineFormat("Segment from %@ to %@",
            { RecordingReviewModel::timeText(slot.range.start), RecordingReviewModel::timeText(slot.range.end()) });
        block.value = slot.removed ? removedText : QString();
        block.help = slot.removed ? removedText : accessibleTimelineText("Click to select segment. Drag to scrub.");
        block.selected = slot.selected;
        // Slot rectangles are relative to the filmstrip row, so they need the row's left and top
        // added.
        block.rect = slot.rect.translated(inset, RecordingTimelineLayout::filmstripTop);
        // The slot belongs to a temporary overlay that ends with the loop, hence the copy for the
        // callback.
        const MediaTimeRange range = slot.range;
        block.press = [interactionPointer, range] { interactionPointer->activateSegment(range); };
        elements.push_back(std::move(block));
    }

    if (edit.blurs().empty())
        return elements;
    Element header;
    header.label = accessibleTimelineText("Blur");
    header.rect = QRectF(inset, RecordingTimelineLayout::lanesTop, layout.width(), 10);
    elements.push_back(std::move(header));
    // Lane rectangles count from the top of the scrolled content. A scroll of 16, one lane height,
    // puts the second lane where the first one was.
    const QPointF laneOrigin(inset, RecordingTimelineLayout::laneViewTop - laneScroll);
    for (const auto& lane : recordingBlurLanes(layout, model.selectedBlurID(), model.playhead())) {
        const auto number = lane.region.number;
        Element bar;
        bar.kind = Element::Kind::button;
        bar.label = accessibleTimelineNumbered("Blur %lld", number);
        bar.value = accessibleTimelineFormat("From %@ to %@",
            { RecordingReviewModel::timeText(lane.region.timeRange.start), RecordingReviewModel::timeText(lane.region.timeRange.end()) });
        bar.selected = lane.selected;
        bar.rect = lane.bar.translated(laneOrigin);
        // The callback names the region by id and not by its place in the list, which can shift
        // when regions are added or removed.
        const QUuid id = lane.region.id;
        bar.press = [interactionPointer, id] { interactionPointer->selectBlurRegion(id); };
        elements.push_back(std::move(bar));
        // The handles follow their bar because the hit test searches from the back of the list:
        // where a handle box overlaps its bar, the handle is found first.
        adjustable(RecordingTimelineHandle::blurStart(id), accessibleTimelineNumbered("Blur %lld start", number), lane.startHandle.translated(laneOrigin));
        adjustable(RecordingTimelineHandle::blurEnd(id), accessibleTimelineNumbered("Blur %lld end", number), lane.endHandle.translated(laneOrigin));
    }
    return elements;
}

}
