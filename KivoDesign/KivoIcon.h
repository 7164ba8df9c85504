#pragma once

#include "PlissaCore/PlissaSymbol.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace kivo {

// The icons the family's apps share: settings panes, features, file
// operations, annotation tools and permissions. Each names a system symbol
// and gives a PlissaSymbol, so kit views take it like a PlissaIcon.
enum class KivoIcon : unsigned char {
    paneGeneral, paneModules, paneShortcuts, paneWheel, paneAutomation, paneQuality,
    featureTrell, featureClipboard, clipboardHistory, featureNotes, featureVesk, featureAwake,
    featureTerminal, featureFloat, featureSharing, compress, splitPDF, mergePDF,
    aspectRatio, workflow, joinVideo, resize, crop, readQR,
    recognizeText, mute, annotate, screenRecording, textBackground, formatText,
    textOutline, addImage, select, rectangle, filledRectangle, ellipse,
    line, arrow, number, draw, emoji, calculate,
    permissionFullDisk, permissionAccessibility, permissionNotifications, permissionLoginItem, permissionFinderExtension, featureFilebin,
    featureZendle, colorPicker, redactPixelate, blur,
};

namespace KivoIcons {
inline constexpr std::size_t count = 52;
// Every case in declaration order.
const std::array<KivoIcon, count>& allCases();
// The case name, which is also the raw value.
std::string_view rawValue(KivoIcon icon);
// Exact, case-sensitive match against the case names.
std::optional<KivoIcon> fromRawValue(std::string_view raw);
std::string_view symbolName(KivoIcon icon);
PlissaSymbol symbol(KivoIcon icon);
}

}
