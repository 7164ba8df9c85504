#pragma once

#include "PlissaCore/PlissaAppearance.h"

#include <QPainterPath>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace kivo {

// The role of a floating piece of interface; it picks the backdrop material.
enum class PlissaSurface : unsigned char { panel, hud, popover, toolbarCapsule };

// How a surface is drawn.
enum class SurfaceRendering : unsigned char { glass, material, solid };

// The translucent backdrops, thinnest to thickest, and the bar material.
enum class SurfaceMaterial : unsigned char { regular, thick, ultraThick, bar };

// An insettable outline: what a surface's backdrop fills and its border strokes.
struct SurfaceShape {
    enum class Kind : unsigned char { rectangle, roundedRectangle, capsule, circle };
    Kind kind = Kind::rectangle;
    double cornerRadius = 0; // rounded rectangles only

    static SurfaceShape rectangle() { return { Kind::rectangle, 0 }; }
    static SurfaceShape roundedRectangle(double radius) { return { Kind::roundedRectangle, radius }; }
    static SurfaceShape capsule() { return { Kind::capsule, 0 }; }
    static SurfaceShape circle() { return { Kind::circle, 0 }; }

    QPainterPath path(const QRectF& rect, double inset = 0) const;
    friend bool operator==(const SurfaceShape&, const SurfaceShape&) = default;
};

// What the surface reads from its surroundings.
struct SurfaceEnvironment {
    bool reduceTransparency = false;
    bool forceLegacy = false; // the in-process switch against glass
    AppearanceMatch colorScheme = AppearanceMatch::light;
    bool increasedContrast = false;
    double displayScale = 1;
};

// Everything about a surface's look that is decided rather than drawn.
struct SurfaceDecision {
    SurfaceRendering rendering = SurfaceRendering::material;
    // The material actually drawn: glass falls back to the role's material
    // where the platform has no glass (every Linux desktop today).
    std::optional<SurfaceMaterial> material; // none for solid
    bool drawsGlass = false;
    bool interactiveGlass = false;
    bool border = false;
    double borderWidth = 0; // one device pixel, in points

    friend bool operator==(const SurfaceDecision&, const SurfaceDecision&) = default;
};

namespace PlissaSurfaces {

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The rendering rule: reduce transparency wins, then the legacy switch or a
// system before glass, else glass.
SurfaceRendering resolve(int majorVersion, bool reduceTransparency, bool forceLegacy);

// Whether PLISSA_DESIGN_LEGACY asks for legacy surfaces: only the exact value "1".
bool legacyRequested(const EnvironmentLookup& lookup);

SurfaceMaterial material(PlissaSurface role, AppearanceMatch colorScheme);

// The full decision. The process environment is consulted only when the
// in-process switch is off. `glassAvailable` says whether the platform can
// draw glass at all.
SurfaceDecision decide(PlissaSurface role, bool interactive, const SurfaceEnvironment& environment,
    int majorVersion, bool glassAvailable, const EnvironmentLookup& lookup);

// The desktop as it is: no platform glass, the real process environment.
SurfaceDecision decide(PlissaSurface role, bool interactive, const SurfaceEnvironment& environment);

// The system "major version" the glass rule sees on this platform. Linux
// desktops have no glass material, so it is below the glass threshold.
int platformMajorVersion();

// The backdrop colour of a material (with its translucency) or of the solid fill.
QColor backdropColor(const SurfaceDecision& decision, AppearanceMatch colorScheme, bool translucent);

// Paints backdrop (when `backdrop`) and border (when `border`) of a surface in rect.
void paint(QPainter& painter, const QRectF& rect, const SurfaceShape& shape, const SurfaceDecision& decision,
    AppearanceMatch colorScheme, bool translucent, bool backdrop, bool border);

// Whether the window system composites, so that translucent windows show
// what lies behind them.
bool windowSystemComposites();

// The in-process switch against glass for every surface at or below `root`.
void setForceLegacy(QWidget* root, bool force);
bool forceLegacy(const QWidget* widget);

}

// A widget that gives its children a surface backdrop in a shape, and a
// one-pixel border over them where the rules ask for one. The border takes
// no clicks. The in-process legacy switch is `setForceLegacy`.
class PlissaSurfaceView : public QWidget {
    Q_OBJECT
public:
    PlissaSurfaceView(PlissaSurface role, SurfaceShape shape, bool interactive, QWidget* parent = nullptr);
    ~PlissaSurfaceView() override;

    PlissaSurface role() const { return m_role; }
    const SurfaceShape& shape() const { return m_shape; }

    void setForceLegacy(bool force);
    void setReduceTransparency(std::optional<bool> reduce); // none: the desktop's setting

    SurfaceEnvironment environment() const;
    SurfaceDecision decision() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    class BorderOverlay;
    PlissaSurface m_role;
    SurfaceShape m_shape;
    bool m_interactive;
    bool m_forceLegacy = false;
    std::optional<bool> m_reduceTransparency;
    BorderOverlay* m_border = nullptr;
};

// Groups surfaces so a glass platform could blend them. Where glass is not
// drawn (here, always) it shows its content unchanged, without a container.
class PlissaSurfaceGroup : public QWidget {
    Q_OBJECT
public:
    explicit PlissaSurfaceGroup(double spacing, QWidget* parent = nullptr);
    double spacing() const { return m_spacing; }
    // Whether a glass container would wrap the content.
    static bool usesContainer(bool reduceTransparency, bool forceLegacy, int majorVersion, bool glassAvailable,
        const PlissaSurfaces::EnvironmentLookup& lookup);

private:
    double m_spacing;
};

}
