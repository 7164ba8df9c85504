#pragma once

#include "KivoVesk/ShapeVariant.h"
#include "KivoVesk/TextContent.h"
#include "KivoVesk/VeskGeometryTypes.h"

#include <nlohmann/json_fwd.hpp>

#include <QtCore/QString>

#include <variant>
#include <vector>

namespace kivo {

// What an annotation is, with its geometry in canvas points. A tagged variant of
// eight cases, in this order (the order is the variant index and `Case`).
//
//   AnnotationKind kind = AnnotationKind::Arrow { from, to };
//   if (auto* arrow = kind.as<AnnotationKind::Arrow>()) ...
//   switch (kind.kindCase()) { case AnnotationKind::Case::arrow: ... }
class AnnotationKind {
public:
    struct Arrow {
        VeskPoint from;
        VeskPoint to;
        bool operator==(const Arrow&) const = default;
    };
    struct Line {
        VeskPoint from;
        VeskPoint to;
        bool operator==(const Line&) const = default;
    };
    struct Shape {
        ShapeVariant variant = ShapeVariant::rect;
        VeskRect rect;
        bool operator==(const Shape&) const = default;
    };
    struct Text {
        TextContent content;
        bool operator==(const Text&) const = default;
    };
    struct Emoji {
        QString emoji;
        VeskRect rect;
        bool operator==(const Emoji& other) const;
    };
    // The counter's number is its position among the document's counters, not stored.
    struct Counter {
        VeskPoint center;
        bool operator==(const Counter&) const = default;
    };
    struct Pen {
        std::vector<VeskPoint> points; // in drawing order; may be empty
        bool operator==(const Pen&) const = default;
    };
    struct Redact {
        VeskRect rect;
        bool operator==(const Redact&) const = default;
    };

    enum class Case { arrow, line, shape, text, emoji, counter, pen, redact };

    using Payload = std::variant<Arrow, Line, Shape, Text, Emoji, Counter, Pen, Redact>;

    AnnotationKind(Arrow value) : m_payload(std::move(value)) { }
    AnnotationKind(Line value) : m_payload(std::move(value)) { }
    AnnotationKind(Shape value) : m_payload(std::move(value)) { }
    AnnotationKind(Text value) : m_payload(std::move(value)) { }
    AnnotationKind(Emoji value) : m_payload(std::move(value)) { }
    AnnotationKind(Counter value) : m_payload(std::move(value)) { }
    AnnotationKind(Pen value) : m_payload(std::move(value)) { }
    AnnotationKind(Redact value) : m_payload(std::move(value)) { }

    static AnnotationKind arrow(VeskPoint from, VeskPoint to) { return Arrow { from, to }; }
    static AnnotationKind line(VeskPoint from, VeskPoint to) { return Line { from, to }; }
    static AnnotationKind shape(ShapeVariant variant, VeskRect rect) { return Shape { variant, rect }; }
    static AnnotationKind text(TextContent content) { return Text { std::move(content) }; }
    static AnnotationKind emoji(QString emoji, VeskRect rect) { return Emoji { std::move(emoji), rect }; }
    static AnnotationKind counter(VeskPoint center) { return Counter { center }; }
    static AnnotationKind pen(std::vector<VeskPoint> points) { return Pen { std::move(points) }; }
    static AnnotationKind redact(VeskRect rect) { return Redact { rect }; }

    Case kindCase() const { return static_cast<Case>(m_payload.index()); }
    const Payload& payload() const { return m_payload; }
    Payload& payload() { return m_payload; }

    template <typename T> bool is() const { return std::holds_alternative<T>(m_payload); }
    template <typename T> const T* as() const { return std::get_if<T>(&m_payload); }
    template <typename T> T* as() { return std::get_if<T>(&m_payload); }

    // Different cases are unequal (an arrow never equals a line on the same
    // points); the same case compares its payload.
    bool operator==(const AnnotationKind&) const = default;

    // One member named by the case ("arrow", "shape"...), holding an object with
    // the payload: labelled values by label, others as "_0", "_1". Points are
    // [x, y], rectangles [[x, y], [w, h]].
    nlohmann::json toJson() const;
    // Throws VeskDecodingError; exactly one member must name a case (others are
    // ignored), else typeMismatch "Invalid number of keys found, expected one.".
    static AnnotationKind fromJson(const nlohmann::json& json);

private:
    Payload m_payload;
};

// The JSON name of a case: "arrow", "line", ...
const char* caseName(AnnotationKind::Case kindCase);

}
