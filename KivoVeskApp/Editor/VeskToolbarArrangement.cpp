/*
 * Works out which toolbar tools stay visible at a given width and which move to overflow. It
 * starts from the full preparation and annotation lists, picks the full or compact style width,
 * then removes tools one at a time until the computed width fits. The grouping used to measure the
 * row is derived again from the two lists each time, so a removed tool also takes its gap with it,
 * and an emptied group its separator. No state is kept between calls apart from the constant tool
 * lists.
 */
#include "KivoVeskApp/Editor/VeskToolbarArrangement.h"

#include <algorithm>

namespace kivo {

namespace {

bool toolbarListHas(const std::vector<VeskToolKind>& list, VeskToolKind kind)
{
    return std::find(list.begin(), list.end(), kind) != list.end();
}

const std::vector<VeskToolKind>& shapeTools()
{
    static const std::vector<VeskToolKind> tools { VeskToolKind::rect, VeskToolKind::filledRect,
        VeskToolKind::ellipse, VeskToolKind::line, VeskToolKind::arrow, VeskToolKind::text };
    return tools;
}

const std::vector<VeskToolKind>& markTools()
{
    static const std::vector<VeskToolKind> tools { VeskToolKind::blur, VeskToolKind::number, VeskToolKind::draw,
        VeskToolKind::emoji, VeskToolKind::colorPicker };
    return tools;
}

}

const std::vector<VeskToolKind>& VeskToolbarArrangement::preparationTools()
{
    static const std::vector<VeskToolKind> tools { VeskToolKind::crop, VeskToolKind::addImage };
    return tools;
}

const std::vector<VeskToolKind>& VeskToolbarArrangement::annotationTools()
{
    static const std::vector<VeskToolKind> tools { VeskToolKind::select, VeskToolKind::rect,
        VeskToolKind::filledRect, VeskToolKind::ellipse, VeskToolKind::line, VeskToolKind::arrow,
        VeskToolKind::text, VeskToolKind::blur, VeskToolKind::number, VeskToolKind::draw, VeskToolKind::emoji,
        VeskToolKind::colorPicker };
    return tools;
}

std::vector<std::vector<VeskToolKind>> VeskToolbarArrangement::groups(
    const std::vector<VeskToolKind>& preparation, const std::vector<VeskToolKind>& annotations)
{
    // Slots 0 to 3 are preparation, select, shapes and marks. An annotation kind that is in none
    // of the three tests below lands in no group.
    std::vector<std::vector<VeskToolKind>> result { preparation, {}, {}, {} };
    for (VeskToolKind kind : annotations) {
        if (kind == VeskToolKind::select)
            result[1].push_back(kind);
        else if (toolbarListHas(shapeTools(), kind))
            result[2].push_back(kind);
        else if (toolbarListHas(markTools(), kind))
            result[3].push_back(kind);
    }
    // An empty group has to go before measuring: width() would count it as 32 * 0 + 4 * (0 - 1) =
    // -4 and still add a 12-point gap for it.
    std::erase_if(result, [](const auto& group) { return group.empty(); });
    return result;
}

double VeskToolbarArrangement::width(const std::vector<VeskToolKind>& preparation,
    const std::vector<VeskToolKind>& annotations, double styleWidth, double saveAsWidth)
{
    const auto shown = groups(preparation, annotations);
    double total = saveAsWidth + (styleWidth > 0 ? styleWidth + 12 : 0);
    for (const auto& group : shown) {
        const double n = double(group.size());
        // Each tool takes 32 with 4 between neighbours, so the six shapes take 32 * 6 + 4 * 5 =
        // 212.
        total += 32 * n + 4 * (n - 1);
    }
    // The size is unsigned, so subtracting 1 from an empty list would wrap to a huge number.
    if (!shown.empty())
        total += 12 * double(shown.size() - 1);
    total += 24;
    // Charged once, however many tools are missing. It equals one tool with its gap (32 + 4), so
    // the first tool to leave a larger group may free nothing on balance.
    if (preparation.size() + annotations.size() < allVeskToolKinds.size())
        total += 36;
    return total + 12;
}

VeskToolbarArrangement VeskToolbarArrangement::make(VeskToolKind activeTool, double availableWidth,
    double saveAsWidth, double styleWidth, double compactStyleWidth)
{
    VeskToolbarArrangement result;
    result.preparation = preparationTools();
    result.annotations = annotationTools();
    result.compactStyle = availableWidth < width(result.preparation, result.annotations, styleWidth, saveAsWidth);
    result.styleWidth = result.compactStyle ? compactStyleWidth : styleWidth;
    for (VeskToolKind kind : veskToolOverflowOrder) {
        if (kind == activeTool)
            continue;
        // Measured before each removal, so the loop stops at the first set that fits. If the order
        // runs out first, requiredWidth stays above availableWidth.
        if (width(result.preparation, result.annotations, result.styleWidth, saveAsWidth) <= availableWidth)
            break;
        std::erase(result.preparation, kind);
        std::erase(result.annotations, kind);
    }
    // A second pass over the same order, so that overflow is listed in the order in which tools
    // leave. A kind absent from that order can neither leave nor appear here.
    for (VeskToolKind kind : veskToolOverflowOrder) {
        if (!toolbarListHas(result.preparation, kind) && !toolbarListHas(result.annotations, kind))
            result.overflow.push_back(kind);
    }
    result.requiredWidth = width(result.preparation, result.annotations, result.styleWidth, saveAsWidth);
    return result;
}

}
