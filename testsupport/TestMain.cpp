#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

// One QApplication for every test binary: fonts, images and widgets all need it,
// and the offscreen platform keeps tests independent of a display unless a test
// binary asks for xcb through its environment.
int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
