/*
 * Decides how a floating surface looks and paints it. A PlissaSurfaceView gathers its environment
 * afresh for each paint, decide() turns that into a rendering, a material and a border, and
 * paint() draws the result. Painting is split over two widgets: the view fills the backdrop
 * beneath its children, and an overlay child strokes the border above them. The decision functions
 * take their inputs as arguments, so they can be run with any version, glass support or variable
 * lookup.
 */
#include "PlissaCore/PlissaSurface.h"

#include "PlissaCore/PlissaAccessibilitySettings.h"
#include "PlissaCore/PlissaChrome.h"

#include <QChildEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QVariant>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace kivo {

QPainterPath SurfaceShape::path(const QRectF& rect, double inset) const
{
    const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    // An inset that eats up the whole rectangle gives an empty path, which draws nothing. It also
    // keeps the upper bound of the clamp below above zero, as std::clamp requires.
    if (r.width() <= 0 || r.height() <= 0)
        return path;
    switch (kind) {
    case Kind::rectangle:
        path.addRect(r);
        break;
    case Kind::roundedRectangle: {
        // The radius shrinks with the inset so that the border stays concentric with the backdrop:
        // radius 12 at inset 0.5 gives 11.5. It is also capped at half the shorter side, so a 40
        // by 10 rectangle without inset gets at most 5.
        const double radius = std::clamp(cornerRadius - inset, 0.0, 0.5 * std::min(r.width(), r.height()));
        path.addRoundedRect(r, radius, radius);
        break;
    }
    case Kind::capsule: {
        const double radius = 0.5 * std::min(r.width(), r.height());
        path.addRoundedRect(r, radius, radius);
        break;
    }
    case Kind::circle: {
        // The largest circle that fits, centred: in a 100 by 40 rectangle at the origin it is 40
        // wide and starts at x 30.
        const double side = std::min(r.width(), r.height());
        path.addEllipse(QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side));
        break;
    }
    }
    path.setFillRule(Qt::WindingFill);
    return path;
}

namespace PlissaSurfaces {

SurfaceRendering resolve(int majorVersion, bool reduceTransparency, bool forceLegacy)
{
    // The order of the tests is the priority. Version 26 with both switches off gives glass, 25
    // gives material, and reduced transparency gives solid for either.
    if (reduceTransparency)
        return SurfaceRendering::solid;
    if (forceLegacy || majorVersion < 26)
        return SurfaceRendering::material;
    return SurfaceRendering::glass;
}

bool legacyRequested(const EnvironmentLookup& lookup)
{
    // Calling an empty std::function throws, so a missing lookup counts as a variable that is not
    // set.
    if (!lookup)
        return false;
    const auto value = lookup("PLISSA_DESIGN_LEGACY");
    return value && *value == "1";
}

SurfaceMaterial material(PlissaSurface role, AppearanceMatch colorScheme)
{
    // Only the hud depends on the colour scheme. The toolbar capsule, and any value outside the
    // enum, gets the bar material.
    switch (role) {
    case PlissaSurface::panel:
    case PlissaSurface::popover:
        return SurfaceMaterial::regular;
    case PlissaSurface::hud:
        return colorScheme == AppearanceMatch::dark ? SurfaceMaterial::ultraThick : SurfaceMaterial::thick;
    case PlissaSurface::toolbarCapsule:
        break;
    }
    return SurfaceMaterial::bar;
}

SurfaceDecision decide(PlissaSurface role, bool interactive, const SurfaceEnvironment& environment,
    int majorVersion, bool glassAvailable, const EnvironmentLookup& lookup)
{
    // The process environment is read only when the in-process switch is off.
    const bool forceLegacy = environment.forceLegacy || legacyRequested(lookup);
    SurfaceDecision decision;
    decision.rendering = resolve(majorVersion, environment.reduceTransparency, forceLegacy);
    // Glass that the platform cannot draw keeps its glass rendering but gets a material, so
    // callers have to look at drawsGlass and not at rendering alone. Solid leaves the material
    // empty, which backdropColor() reads as the plain window background.
    switch (decision.rendering) {
    case SurfaceRendering::glass:
        if (glassAvailable) {
            decision.drawsGlass = true;
            decision.interactiveGlass = interactive;
        } else {
            decision.material = material(role, environment.colorScheme);
        }
        break;
    case SurfaceRendering::material:
        decision.material = material(role, environment.colorScheme);
        break;
    case SurfaceRendering::solid:
        break;
    }
    decision.border = decision.rendering == SurfaceRendering::solid || environment.increasedContrast;
    // A scale of zero or less counts as 1, which avoids a division by zero. At scale 2 the border
    // is 0.5 wide, which is one device pixel.
    const double scale = environment.displayScale > 0 ? environment.displayScale : 1;
    decision.borderWidth = decision.border ? 1.0 / scale : 0;
    return decision;
}

SurfaceDecision decide(PlissaSurface role, bool interactive, const SurfaceEnvironment& environment)
{
    // With version 0 and no glass available the result is either material or solid. The lambda
    // copies the variable into a string and turns an unset one, a null pointer, into an empty
    // optional.
    return decide(role, interactive, environment, platformMajorVersion(), false, [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
}

int platformMajorVersion()
{
    return 0;
}

QColor backdropColor(const SurfaceDecision& decision, AppearanceMatch colorScheme, bool translucent)
{
    const bool dark = colorScheme == AppearanceMatch::dark;
    // Has to come before the switch, which dereferences the optional. The solid fill ignores
    // translucent.
    if (!decision.material)
        return PlissaChrome::windowBackground();
    // Materials are frosted fills: the thicker, the less shows through.
    QColor color;
    double alpha = 0.8;
    switch (*decision.material) {
    case SurfaceMaterial::regular:
        color = dark ? QColor(38, 40, 47) : QColor(246, 246, 248);
        alpha = 0.82;
        break;
    case SurfaceMaterial::thick:
        color = dark ? QColor(34, 36, 42) : QColor(240, 240, 243);
        alpha = 0.88;
        break;
    case SurfaceMaterial::ultraThick:
        color = dark ? QColor(28, 30, 36) : QColor(236, 236, 240);
        alpha = 0.94;
        break;
    case SurfaceMaterial::bar:
        color = dark ? QColor(44, 46, 54) : QColor(250, 250, 252);
        alpha = 0.86;
        break;
    }
    // Without translucency the same tint is painted opaque. A dark hud, for example, resolves to
    // ultraThick and gets 28, 30, 36 at alpha 0.94, or at 1.0 when nothing can show through.
    color.setAlphaF(translucent ? alpha : 1.0);
    return color;
}

void paint(QPainter& painter, const QRectF& rect, const SurfaceShape& shape, const SurfaceDecision& decision,
    AppearanceMatch colorScheme, bool translucent, bool backdrop, bool border)
{
    // The hint, pen and brush set below are undone by the restore at the end, so the caller's
    // painter comes back as it was.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (backdrop) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(backdropColor(decision, colorScheme, translucent));
        painter.drawPath(shape.path(rect));
    }
    if (border && decision.border && decision.borderWidth > 0) {
        // Stroked inside the outline: inset by half the line width.
        QPen pen(PlissaChrome::separator(), decision.borderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // With a width of 0.5 the path is inset by 0.25, so the stroke covers the outermost 0.5
        // and is not cut off at the widget's edge.
        painter.drawPath(shape.path(rect, decision.borderWidth / 2));
    }
    painter.restore();
}

bool windowSystemComposites()
{
    // Wayland always composites, and the prefix also accepts names such as wayland-egl. Platforms
    // other than Wayland and xcb count as not compositing.
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform != QLatin1String("xcb"))
        return false;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    // A compositing manager owns the _NET_WM_CM_S<screen> selection.
    const QByteArray name = "_NET_WM_CM_S0";
    // The argument 1 asks only for an atom that already exists, so an unknown name comes back as
    // XCB_ATOM_NONE instead of being created. Each reply is a wait for the X server, and its
    // memory belongs to the caller, who releases it with free.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    bool owned = false;
    if (atom->atom != XCB_ATOM_NONE) {
        xcb_get_selection_owner_reply_t* owner
            = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        owned = owner && owner->owner != XCB_NONE;
        std::free(owner);
    }
    std::free(atom);
    return owned;
}

namespace {
constexpr const char* forceLegacyProperty = "plissaForceLegacySurface";
}

void setForceLegacy(QWidget* root, bool force)
{
    // Stored as a dynamic property, so any widget can carry the switch and surfaces added below it
    // later find it too. root must not be null.
    root->setProperty(forceLegacyProperty, force);
    for (auto* surface : root->findChildren<PlissaSurfaceView*>())
        surface->update();
    // findChildren does not include root itself, which may be a surface too.
    root->update();
}

bool forceLegacy(const QWidget* widget)
{
    // The nearest widget that has the property decides, so false on an inner widget overrides true
    // further out. The walk follows parent widgets, so it continues from a dialog into its parent
    // window.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(forceLegacyProperty);
        if (value.isValid())
            return value.toBool();
    }
    return false;
}

}

// Covers the surface and draws only its border. It keeps no look of its own and asks the surface
// for shape and decision at each paint.
class PlissaSurfaceView::BorderOverlay : public QWidget {
public:
    explicit BorderOverlay(PlissaSurfaceView* surface) : QWidget(surface), m_surface(surface)
    {
        // The border lies over the content but every click goes through it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Leaves the overlay's background unpainted so that the children beneath stay visible.
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const SurfaceEnvironment environment = m_surface->environment();
        PlissaSurfaces::paint(painter, QRectF(rect()), m_surface->shape(), m_surface->decision(),
            environment.colorScheme, false, false, true);
    }

private:
    PlissaSurfaceView* m_surface;
};

PlissaSurfaceView::PlissaSurfaceView(PlissaSurface role, SurfaceShape shape, bool interactive, QWidget* parent)
    : QWidget(parent)
    , m_role(role)
    , m_shape(shape)
    , m_interactive(interactive)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // As a child of the view the overlay is deleted with it. It is in no layout, so its geometry
    // is set here and again on each resize.
    m_border = new BorderOverlay(this);
    m_border->setGeometry(rect());
    m_border->raise();
}

PlissaSurfaceView::~PlissaSurfaceView() = default;

void PlissaSurfaceView::setForceLegacy(bool force)
{
    // This flag and the inherited property are combined with "or", so false here does not cancel a
    // switch set on an ancestor.
    m_forceLegacy = force;
    update();
    m_border->update();
}

void PlissaSurfaceView::setReduceTransparency(std::optional<bool> reduce)
{
    m_reduceTransparency = reduce;
    update();
    // Solid rendering turns the border on, so the overlay has to repaint along with the backdrop.
    m_border->update();
}

SurfaceEnvironment PlissaSurfaceView::environment() const
{
    SurfaceEnvironment environment;
    environment.reduceTransparency = m_reduceTransparency.value_or(PlissaAccessibilitySettings::reduceTransparency());
    environment.forceLegacy = m_forceLegacy || PlissaSurfaces::forceLegacy(this);
    environment.colorScheme = PlissaAppearance::current();
    environment.increasedContrast = PlissaAppearance::increasedContrast();
    environment.displayScale = devicePixelRatioF();
    return environment;
}

SurfaceDecision PlissaSurfaceView::decision() const
{
    return PlissaSurfaces::decide(m_role, m_interactive, environment());
}

void PlissaSurfaceView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const SurfaceEnvironment env = environment();
    // The view's own translucent attribute is not enough: the top-level window needs it as well.
    // Testing the window first spares an opaque one the query to the window system.
    const bool translucent = window()->testAttribute(Qt::WA_TranslucentBackground)
        && PlissaSurfaces::windowSystemComposites();
    PlissaSurfaces::paint(painter, QRectF(rect()), m_shape, decision(), env.colorScheme, translucent, true, false);
}

bool PlissaSurfaceView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
        m_border->setGeometry(rect());
        break;
    case QEvent::ChildAdded:
    case QEvent::ChildPolished:
        // Keep the border above children added later.
        if (m_border)
            m_border->raise();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

PlissaSurfaceGroup::PlissaSurfaceGroup(double spacing, QWidget* parent) : QWidget(parent), m_spacing(spacing) { }

bool PlissaSurfaceGroup::usesContainer(bool reduceTransparency, bool forceLegacy, int majorVersion,
    bool glassAvailable, const PlissaSurfaces::EnvironmentLookup& lookup)
{
    // Returning first means the lookup is not called on a platform without glass. With glass
    // available, version 26 and no switches set, the result is true.
    if (!glassAvailable)
        return false;
    const bool legacy = forceLegacy || PlissaSurfaces::legacyRequested(lookup);
    return PlissaSurfaces::resolve(majorVersion, reduceTransparency, legacy) == SurfaceRendering::glass;
}

}
