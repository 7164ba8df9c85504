#pragma once

#include "KivoDesign/KivoIcon.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

struct Annotation;

// The editor's tools. The raw value is the case name and is part of stored
// preference keys ("vesk.style.arrow"), so it never changes.
enum class VeskToolKind {
    crop,
    addImage,
    select,
    rect,
    filledRect,
    ellipse,
    line,
    arrow,
    text,
    blur,
    number,
    draw,
    emoji,
    colorPicker,
};

inline constexpr std::array<VeskToolKind, 14> allVeskToolKinds {
    VeskToolKind::crop, VeskToolKind::addImage, VeskToolKind::select, VeskToolKind::rect,
    VeskToolKind::filledRect, VeskToolKind::ellipse, VeskToolKind::line, VeskToolKind::arrow,
    VeskToolKind::text, VeskToolKind::blur, VeskToolKind::number, VeskToolKind::draw,
    VeskToolKind::emoji, VeskToolKind::colorPicker,
};

// The order in which a narrow toolbar gives kinds up to its overflow menu.
inline constexpr std::array<VeskToolKind, 14> veskToolOverflowOrder {
    VeskToolKind::addImage, VeskToolKind::emoji, VeskToolKind::number, VeskToolKind::draw,
    VeskToolKind::filledRect, VeskToolKind::ellipse, VeskToolKind::line, VeskToolKind::crop,
    VeskToolKind::colorPicker, VeskToolKind::blur, VeskToolKind::text, VeskToolKind::rect,
    VeskToolKind::arrow, VeskToolKind::select,
};

std::string_view rawValue(VeskToolKind kind);
// Exact, case-sensitive raw values only.
std::optional<VeskToolKind> veskToolKindFromRawValue(std::string_view raw);
// The localized display title ("Blur / Censor", "Pick color").
std::string title(VeskToolKind kind);
// The one-letter lower-case shortcut; addImage has none.
std::optional<std::string> shortcutLetter(VeskToolKind kind);
KivoIcon symbol(VeskToolKind kind);

// The tool that makes an annotation of this kind (a shape by its variant).
VeskToolKind toolKind(const Annotation& annotation);

}
