#include "KivoVeskApp/Editor/VeskBarText.h"
#include "KivoVeskApp/Editor/VeskNumericField.h"

#include <gtest/gtest.h>

#include <QtGui/QFontInfo>

using namespace kivo;

// The design's sizes are pixels at scale 1: a 12 is 12 pixels tall on a
// 96-dpi screen, not the 16 that 12 points would be there.
TEST(VeskBarTextSize, BarTextsAreSetInPixelsAndTheNumericFieldShowsFourDigitsAndAFraction)
{
    for (int size : { 11, 12, 13 })
        EXPECT_EQ(QFontInfo(barFont(size, QFont::Normal)).pixelSize(), size);

    // A field scrolled to keep its cursor in view draws differently with the
    // cursor at the start and at the end; a text that fits draws the same.
    VeskNumericField field(1, 5000, [](double value) { return std::optional<double>(value); }, QStringLiteral("Crop width"));
    field.setValue(1491.7, false);
    ASSERT_EQ(field.text(), QStringLiteral("1491.7"));
    EXPECT_GE(field.width(), 48);
    field.setCursorPosition(int(field.text().size()));
    const QImage atEnd = field.grab().toImage();
    field.setCursorPosition(0);
    const QImage atStart = field.grab().toImage();
    EXPECT_EQ(atEnd, atStart) << "1491.7 does not fit the field";
}
