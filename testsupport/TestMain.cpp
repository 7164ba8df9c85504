#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// The test session draws its text in fonts that scripts/install-deps installs
// (fonts-dejavu-core, Debian's default), whatever else the machine has: the
// interface font directly, and the generic "monospace" family that the fixed
// system font asks for through a substitution, since fontconfig would pick
// whichever monospaced font happens to be installed first.
constexpr const char* pinnedInterfaceFamily = "DejaVu Sans";
constexpr const char* pinnedMonospaceFamily = "DejaVu Sans Mono";

void pinTestSessionFonts()
{
    QFont::insertSubstitution(QStringLiteral("monospace"), QString::fromLatin1(pinnedMonospaceFamily));
    QFont interfaceFont = QApplication::font();
    interfaceFont.setFamilies({ QString::fromLatin1(pinnedInterfaceFamily) });
    QApplication::setFont(interfaceFont);
    for (const char* family : { pinnedInterfaceFamily, pinnedMonospaceFamily }) {
        if (QFontInfo(QFont(QString::fromLatin1(family))).family() != QLatin1String(family))
            std::fprintf(stderr, "test session: the font \"%s\" is not installed (scripts/install-deps); text will differ\n", family);
    }
}

}

// One QApplication for every test binary: fonts, images and widgets all need it,
// and the offscreen platform keeps tests independent of a display unless a test
// binary asks for xcb through its environment.
int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    pinTestSessionFonts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
