/*
 * Fixes the rules that decide whether a surface is drawn as glass, material or solid, and with
 * which border. The decision functions take the platform version, the presence of platform glass,
 * the settings and an environment lookup as arguments, so each case runs without touching the real
 * machine. Reduced transparency comes first and gives solid, then the legacy switch gives
 * material, and only then does the version choose between glass and material. The last tests build
 * real widgets to see that the decision reaches their pixels, mouse handling and child surfaces.
 */
#include "PlissaCore/PlissaSurface.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace kivo;

namespace {

// Builds a lookup that replaces the process environment. The value is copied into it, but reads is
// a bare pointer and must outlive the lookup. Every name asked for is counted, not only the legacy
// one.
PlissaSurfaces::EnvironmentLookup environmentWith(std::optional<std::string> legacy, int* reads = nullptr)
{
    return [legacy, reads](const char* name) -> std::optional<std::string> {
        if (reads)
            ++*reads;
        if (std::string(name) == "PLISSA_DESIGN_LEGACY")
            return legacy;
        return std::nullopt;
    };
}

}

TEST(SurfaceRendering, ResolveRule)
{
    // Version 26 is the first with glass, and 25 lies just below the limit. The legacy flag takes
    // 26 back to material.
    EXPECT_EQ(PlissaSurfaces::resolve(26, false, false), SurfaceRendering::glass);
    EXPECT_EQ(PlissaSurfaces::resolve(30, false, false), SurfaceRendering::glass);
    EXPECT_EQ(PlissaSurfaces::resolve(25, false, false), SurfaceRendering::material);
    EXPECT_EQ(PlissaSurfaces::resolve(26, false, true), SurfaceRendering::material);
    // With reduced transparency neither the version nor the legacy flag matters: all eight
    // combinations are solid.
    for (int version : { 0, 25, 26, 40 })
        for (bool legacy : { false, true })
            EXPECT_EQ(PlissaSurfaces::resolve(version, true, legacy), SurfaceRendering::solid);
}

TEST(SurfaceRendering, LegacyVariableNeedsExactlyOne)
{
    // The value is compared as a whole, so "true", "01" and a 1 with a space beside it leave glass
    // on. The empty optional stands for a variable that is not set, unlike the empty string.
    const std::map<std::optional<std::string>, SurfaceRendering> cases {
        { std::string("1"), SurfaceRendering::material },
        { std::string("true"), SurfaceRendering::glass },
        { std::string("0"), SurfaceRendering::glass },
        { std::string(""), SurfaceRendering::glass },
        { std::string("01"), SurfaceRendering::glass },
        { std::string(" 1"), SurfaceRendering::glass },
        { std::string("1 "), SurfaceRendering::glass },
        { std::nullopt, SurfaceRendering::glass },
    };
    for (const auto& [value, expected] : cases) {
        const SurfaceDecision decision
            = PlissaSurfaces::decide(PlissaSurface::panel, false, {}, 26, true, environmentWith(value));
        EXPECT_EQ(decision.rendering, expected) << value.value_or("<absent>");
    }
    SurfaceEnvironment reduce;
    reduce.reduceTransparency = true;
    // The variable is on here too, yet the result is solid and not material, so reduced
    // transparency is decided first.
    EXPECT_EQ(PlissaSurfaces::decide(PlissaSurface::panel, false, reduce, 26, true, environmentWith("1")).rendering,
        SurfaceRendering::solid);
}

TEST(SurfaceRendering, InProcessSwitchSkipsTheEnvironment)
{
    int reads = 0;
    SurfaceEnvironment forced;
    forced.forceLegacy = true;
    // The variable says 0, so material can only come from the switch in the process. With that set
    // the lookup must not be called at all; without it, exactly once.
    const auto decision = PlissaSurfaces::decide(PlissaSurface::hud, true, forced, 26, true, environmentWith("0", &reads));
    EXPECT_EQ(decision.rendering, SurfaceRendering::material);
    EXPECT_EQ(reads, 0);
    PlissaSurfaces::decide(PlissaSurface::hud, true, {}, 26, true, environmentWith("0", &reads));
    EXPECT_EQ(reads, 1);
}

TEST(SurfaceRendering, MaterialByRoleAndScheme)
{
    EXPECT_EQ(PlissaSurfaces::material(PlissaSurface::panel, AppearanceMatch::dark), SurfaceMaterial::regular);
    EXPECT_EQ(PlissaSurfaces::material(PlissaSurface::popover, AppearanceMatch::light), SurfaceMaterial::regular);
    EXPECT_EQ(PlissaSurfaces::material(PlissaSurface::toolbarCapsule, AppearanceMatch::dark), SurfaceMaterial::bar);
    // The hud is checked in both schemes because its material depends on them: thick in light,
    // ultraThick in dark.
    EXPECT_EQ(PlissaSurfaces::material(PlissaSurface::hud, AppearanceMatch::light), SurfaceMaterial::thick);
    EXPECT_EQ(PlissaSurfaces::material(PlissaSurface::hud, AppearanceMatch::dark), SurfaceMaterial::ultraThick);
}

TEST(SurfaceRendering, InteractiveOnlyTouchesGlass)
{
    const auto lookup = environmentWith(std::nullopt);
    const auto glassOn = PlissaSurfaces::decide(PlissaSurface::panel, true, {}, 26, true, lookup);
    const auto glassOff = PlissaSurfaces::decide(PlissaSurface::panel, false, {}, 26, true, lookup);
    EXPECT_TRUE(glassOn.interactiveGlass);
    EXPECT_NE(glassOn, glassOff);
    // At version 25 the result is material, and asking for interactive must leave no trace in the
    // decision. The two compare equal only if the flag is dropped. The same holds below for solid.
    EXPECT_EQ(PlissaSurfaces::decide(PlissaSurface::panel, true, {}, 25, true, lookup),
        PlissaSurfaces::decide(PlissaSurface::panel, false, {}, 25, true, lookup));
    SurfaceEnvironment reduce;
    reduce.reduceTransparency = true;
    EXPECT_EQ(PlissaSurfaces::decide(PlissaSurface::panel, true, reduce, 26, true, lookup),
        PlissaSurfaces::decide(PlissaSurface::panel, false, reduce, 26, true, lookup));
    // Without platform glass, the glass rendering falls back to the role's material.
    const auto fallback = PlissaSurfaces::decide(PlissaSurface::hud, true, {}, 26, false, lookup);
    // rendering still says glass, as the rules chose it, while drawsGlass tells the painter that
    // the platform has none. Code that draws has to look at both.
    EXPECT_EQ(fallback.rendering, SurfaceRendering::glass);
    EXPECT_FALSE(fallback.drawsGlass);
    EXPECT_EQ(fallback.material, SurfaceMaterial::thick);
}

TEST(SurfaceRendering, BorderRuleAndWidth)
{
    const auto lookup = environmentWith(std::nullopt);
    // Either flag alone brings the border. Its width is one device pixel, 1 / scale: 0.5 at scale
    // 2 and a third at scale 3. Without a border the width is 0.
    struct Case {
        bool reduce, contrast;
        int version;
        double scale;
        bool border;
        double width;
    };
    const Case cases[] = {
        { true, false, 26, 2, true, 0.5 },
        { true, true, 25, 1, true, 1.0 },
        { false, false, 26, 2, false, 0 },
        { false, false, 25, 2, false, 0 },
        { false, true, 26, 3, true, 1.0 / 3 },
        { false, true, 25, 2, true, 0.5 },
    };
    for (const Case& c : cases) {
        SurfaceEnvironment env;
        env.reduceTransparency = c.reduce;
        env.increasedContrast = c.contrast;
        env.displayScale = c.scale;
        const auto decision = PlissaSurfaces::decide(PlissaSurface::popover, false, env, c.version, true, lookup);
        EXPECT_EQ(decision.border, c.border);
        EXPECT_DOUBLE_EQ(decision.borderWidth, c.width);
        if (!c.reduce)
            EXPECT_NE(decision.rendering, SurfaceRendering::solid); // contrast keeps the backdrop
    }
}

TEST(SurfaceRendering, GroupContainerOnlyForGlass)
{
    const auto none = environmentWith(std::nullopt);
    // Each line below changes one argument of this case, so every condition by itself is enough to
    // rule the container out. The last one shows that a glass rendering without platform glass
    // does not get a container either.
    EXPECT_TRUE(PlissaSurfaceGroup::usesContainer(false, false, 26, true, none));
    EXPECT_FALSE(PlissaSurfaceGroup::usesContainer(false, false, 25, true, none));
    EXPECT_FALSE(PlissaSurfaceGroup::usesContainer(false, true, 26, true, none));
    EXPECT_FALSE(PlissaSurfaceGroup::usesContainer(false, false, 26, true, environmentWith("1")));
    EXPECT_FALSE(PlissaSurfaceGroup::usesContainer(true, false, 26, true, none));
    EXPECT_FALSE(PlissaSurfaceGroup::usesContainer(false, false, 26, false, none));
}

TEST(SurfaceView, SolidSurfaceIsOpaqueAndBordered)
{
    // Fixes the scheme so the pixels do not depend on the desktop's setting. It is shared with
    // other tests and is therefore cleared at the end.
    PlissaAppearance::setOverride(AppearanceMatch::light);
    PlissaSurfaceView view(PlissaSurface::panel, SurfaceShape::roundedRectangle(10), false);
    view.resize(120, 60);
    view.setReduceTransparency(true);
    EXPECT_EQ(view.decision().rendering, SurfaceRendering::solid);
    // grab() renders the widget without showing it. The pixels read lie at x = 60, clear of the
    // corners with their radius of 10.
    const QImage image = view.grab().toImage();
    EXPECT_EQ(image.pixelColor(60, 30).alpha(), 255);
    // A border pixel differs from the fill.
    EXPECT_NE(image.pixelColor(60, 0).rgb(), image.pixelColor(60, 30).rgb());
    PlissaAppearance::setOverride(std::nullopt);
}

TEST(SurfaceView, BorderLetsClicksThrough)
{
    PlissaSurfaceView view(PlissaSurface::toolbarCapsule, SurfaceShape::capsule(), true);
    view.resize(100, 40);
    auto* button = new QPushButton("Go", &view);
    // The button fills the whole view, so only an overlay could lie above it at the tested point.
    button->setGeometry(0, 0, 100, 40);
    // Reduced transparency is what makes the border appear, as a surface without it or increased
    // contrast has none.
    view.setReduceTransparency(true);
    view.show();
    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(50, 1)); // on the border line
    // The click lands on the widget under the point: the button, not the overlay.
    EXPECT_EQ(view.childAt(QPoint(50, 1)), button);
}

TEST(SurfaceView, LegacySwitchReachesSurfacesBelow)
{
    QWidget window;
    auto* surface = new PlissaSurfaceView(PlissaSurface::popover, SurfaceShape::rectangle(), false, &window);
    EXPECT_FALSE(surface->environment().forceLegacy);
    // The switch is set on the window only. The surface, created earlier as its child, must pick
    // it up without being told itself.
    PlissaSurfaces::setForceLegacy(&window, true);
    EXPECT_TRUE(surface->environment().forceLegacy);
    // Holds on any platform version, because the legacy switch is decided before the version is
    // looked at.
    EXPECT_EQ(surface->decision().rendering, SurfaceRendering::material);
    EXPECT_EQ(surface->decision().material, SurfaceMaterial::regular);
    // Reduce transparency still wins.
    surface->setReduceTransparency(true);
    EXPECT_EQ(surface->decision().rendering, SurfaceRendering::solid);
}
