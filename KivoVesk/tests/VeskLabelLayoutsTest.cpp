/*
 * Checks that label layouts kept from earlier drawing change neither pixels nor memory bounds. The
 * helpers build small white documents with emoji and counters, which the first test renders with
 * and without kept layouts; the other two ask the store directly, one past its limit and one from
 * a second thread. The store is static state that outlives a test, so the fixture empties it on
 * both sides of each. Hits are compared as differences from an earlier reading.
 */
#include "KivoVesk/VeskLabelLayouts.h"

#include "KivoVesk/VeskFonts.h"
#include "KivoVesk/VeskRenderer.h"

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace kivo {
namespace {

using namespace test;

VeskDocument onWhite(std::vector<Annotation> annotations)
{
    return documentWith(solidImage(120, 90, Qt::white), std::move(annotations));
}

Annotation emoji(const char* text, double side)
{
    return annotation(AnnotationKind::emoji(QString::fromUtf8(text), VeskRect(20, 10, side, side)));
}

Annotation counter(double fontSize)
{
    return annotation(AnnotationKind::counter({ 60, 45 }), style(VeskColor::defaultAnnotationColor, 5, fontSize));
}

class VeskLabelLayoutsTest : public ::testing::Test {
protected:
    void SetUp() override { VeskLabelLayouts::clear(); }
    void TearDown() override { VeskLabelLayouts::clear(); }
};

TEST_F(VeskLabelLayoutsTest, LabelsDrawnFromKeptLayoutsMatchFreshOnes)
{
    // Each case keeps the layouts of one document, then draws another whose
    // labels differ in one thing: it must come out as when nothing was kept.
    struct Case {
        const char* name;
        VeskDocument kept;
        VeskDocument drawn;
    };
    const Case cases[] = {
        { "the same labels", onWhite({ emoji("😀", 50), counter(24) }), onWhite({ emoji("😀", 50), counter(24) }) },
        { "another emoji", onWhite({ emoji("👍", 50) }), onWhite({ emoji("😀", 50) }) },
        { "a larger emoji box", onWhite({ emoji("😀", 56) }), onWhite({ emoji("😀", 50) }) },
        { "a larger counter", onWhite({ counter(26) }), onWhite({ counter(24) }) },
        { "the next number", onWhite({ counter(24) }), onWhite({ counter(24), counter(24) }) },
        // "1" in the emoji face's order of families, at the counter's size (0.8 of 30).
        { "the same text in the emoji face", onWhite({ emoji("1", 30) }), onWhite({ counter(24) }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected picture must come from an empty store, and its layouts must go again before
        // the other document fills the store.
        VeskLabelLayouts::clear();
        const QImage expected = VeskRenderer::render(c.drawn, 2);
        VeskLabelLayouts::clear();
        VeskRenderer::render(c.kept, 2);
        // With nothing kept, the comparison below would pass without testing reuse.
        ASSERT_GT(VeskLabelLayouts::count(), 0u);
        const std::size_t hits = VeskLabelLayouts::hitCount();
        EXPECT_TRUE(VeskRenderer::render(c.drawn, 2) == expected);
        // Wrapped in std::string because comparing two char pointers would compare addresses.
        if (std::string(c.name) == "the same labels")
            EXPECT_EQ(VeskLabelLayouts::hitCount(), hits + 2); // both labels were kept
    }
}

TEST_F(VeskLabelLayoutsTest, KeepsAtMostItsLimitDroppingTheLeastRecentlyUsed)
{
    const QFont font = VeskFonts::text(12);
    const int extra = 10;
    // Makes the texts "0" to countLimit + 9, each once, so the ten oldest, "0" to "9", have to go.
    for (int i = 0; i < int(VeskLabelLayouts::countLimit) + extra; ++i)
        VeskLabelLayouts::get(QString::number(i), font);
    EXPECT_EQ(VeskLabelLayouts::count(), VeskLabelLayouts::countLimit);
    const std::size_t hits = VeskLabelLayouts::hitCount();
    VeskLabelLayouts::get(QString::number(VeskLabelLayouts::countLimit + extra - 1), font); // the latest: kept
    EXPECT_EQ(VeskLabelLayouts::hitCount(), hits + 1);
    // "9" is the youngest of the dropped texts, right at the boundary. Asking for it makes it anew
    // at the cost of another, so the count stays at the limit.
    VeskLabelLayouts::get(QString::number(extra - 1), font); // among the first: dropped
    EXPECT_EQ(VeskLabelLayouts::hitCount(), hits + 1);
    EXPECT_EQ(VeskLabelLayouts::count(), VeskLabelLayouts::countLimit);
}

TEST_F(VeskLabelLayoutsTest, OtherThreadsGetTheSameLayoutKeptNowhere)
{
    const QString text = QStringLiteral("\U0001F44D");
    const QRectF onGui = VeskLabelLayouts::get(text, VeskFonts::emoji(40))->inkBox;
    // Two empty boxes would also compare equal, so the reference box must hold ink.
    ASSERT_FALSE(onGui.isEmpty());
    QRectF onWorker;
    // Starts at 1 so that the 0 expected below can only come from the worker.
    std::size_t keptOnWorker = 1;
    std::thread worker([&] {
        // Fonts, like the layouts, are made on the thread that uses them.
        const QFont font = VeskFonts::emoji(40);
        onWorker = VeskLabelLayouts::get(text, font)->inkBox;
        VeskLabelLayouts::get(QStringLiteral("elsewhere"), font);
        keptOnWorker = VeskLabelLayouts::count();
    });
    // The worker writes both results through references, so they may be read only after the join.
    worker.join();
    EXPECT_EQ(onWorker, onGui);
    EXPECT_EQ(keptOnWorker, 0u); // a worker sees no kept layouts
    EXPECT_EQ(VeskLabelLayouts::count(), 1u); // and adds none
}

}
}
