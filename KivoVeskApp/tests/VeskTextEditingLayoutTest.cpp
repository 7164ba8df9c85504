/*
 * Runs text editing sessions on the canvas and checks that the box, the lines, the underlay and
 * the glyphs agree with what is drawn once the session is over. A test adds a text annotation,
 * begins editing it, sends keys or input method events to the text view and reads the session's
 * state. The layout rect is in document points while the text view works in view points, so
 * expected values carry the zoom wherever the two meet. The session and its text view are used
 * only between beginning and ending an edit, so results are then read from the annotation.
 */
#include "KivoVeskApp/tests/TextEditingFixture.h"

#include "KivoVesk/VeskTextLayoutManager.h"

#include <QtGui/QInputMethodEvent>
#include <QtGui/QTextBlock>

#include <cmath>
#include <filesystem>

namespace kivo::test {
namespace {

// --- The box follows the text ---------------------------------------------------------

class TextEditingZoomTest : public TextEditingTest, public ::testing::WithParamInterface<double> { };

TEST_P(TextEditingZoomTest, TheBoxKeepsItsWidthAndGrowsWithEachLine)
{
    const double zoom = GetParam();
    model->setZoom(zoom);
    // 27 is one and a half times the font size of 18, the smallest height the box may have.
    const VeskRect box(40, 40, 180, 27);
    const QUuid id = addText("", box);
    canvas->beginTextEditing(id);
    VeskTextEditing& session = *canvas->textEditing;
    const VeskTextEffects effects = VeskTextEffects::forText(18, VeskColor::defaultAnnotationColor, true);

    EXPECT_DOUBLE_EQ(textView().font().pointSizeF(), 18 * zoom);
    // The margin is in document points and the padding in view points, hence the factor.
    EXPECT_DOUBLE_EQ(session.effectPadding(), zoom * effects.margin());
    EXPECT_DOUBLE_EQ(session.layoutRect().width(), 180);
    EXPECT_DOUBLE_EQ(session.layoutRect().height(), 27) << "never below one and a half lines";

    double lastHeight = session.layoutRect().height();
    for (const char* line : { "first line", "second", "third" }) {
        // Return goes before every line but the first, so the text ends up as three lines with no
        // empty one at the end.
        if (std::string(line) != "first line")
            QTest::keyClick(&textView(), Qt::Key_Return);
        QTest::keyClicks(&textView(), line);
        EXPECT_DOUBLE_EQ(session.layoutRect().width(), 180) << "the width never changes";
        // Not strictly greater: the first line fits into the minimum height and leaves the box as
        // it was.
        EXPECT_GE(session.layoutRect().height(), lastHeight);
        lastHeight = session.layoutRect().height();
    }
    // Three lines: the measured height the renderer will give the committed box.
    const double measured = VeskTextLayoutManager::measure("first line\nsecond\nthird", 180, 18);
    // The two points of slack are view points: at zoom 2 they are one document point.
    EXPECT_NEAR(session.layoutRect().height(), measured, 1.0);

    // The view is larger than the text box by the padding on all four sides, which leaves room to
    // draw the effects.
    const QRectF expectedFrame =
        canvas->viewRect(session.layoutRect()).adjusted(-session.effectPadding(), -session.effectPadding(),
            session.effectPadding(), session.effectPadding());
    EXPECT_EQ(textView().frame(), expectedFrame);
    // A widget can only sit on whole pixels, so its geometry is the smallest whole rectangle
    // around the frame, while the frame keeps its fractions.
    EXPECT_EQ(textView().geometry(), expectedFrame.toAlignedRect());

    // A word longer than the box wraps inside it.
    QTest::keyClick(&textView(), Qt::Key_Return);
    QTest::keyClicks(&textView(), "Pneumonoultramicroscopicsilicovolcanoconiosis");
    const auto fragments = textView().layoutManager()->lineFragments();
    // Three lines were there already and the long word adds at least two more.
    EXPECT_GE(fragments.size(), 5u);
    // Fragments are laid out in view points, so the limit is the box's width times the zoom.
    for (const auto& fragment : fragments)
        EXPECT_LE(fragment.usedRect.maxX(), 180 * zoom + 0.01);

    QTest::keyClick(&textView(), Qt::Key_Escape);
    // Ending the edit writes back the grown height but leaves the width and the left edge alone.
    // The height exceeds the three-line measurement because of the wrapped word.
    const auto& committed = annotation(id)->kind.as<AnnotationKind::Text>()->content.rect;
    EXPECT_DOUBLE_EQ(committed.width(), 180);
    EXPECT_DOUBLE_EQ(committed.minX(), 40);
    EXPECT_GT(committed.height(), measured);
}

// Test names may hold only letters, digits and underscores, so the zoom is spelled out instead of
// printed as 1.0.
INSTANTIATE_TEST_SUITE_P(Zoom, TextEditingZoomTest, ::testing::Values(1.0, 2.0),
    [](const auto& info) { return info.param == 1.0 ? std::string("One") : std::string("Two"); });

TEST_F(TextEditingTest, TheEditorLaysOutLinesWhereTheManagerDrawsThem)
{
    // The caret, the selection and the mouse use the text view's own lines; the
    // glyphs come from the manager. They must agree line by line.
    const QString texts[] = { "Hello world, this is a longer text that should wrap several times",
        "abc\n\ndef ghi jkl mno pqr stu vwx", "Supercalifragilisticexpialidocious-and-more-words", "a\n",
        "x  y   z   w       v  u t s" };
    // A zoom of 1.37 with a fractional box makes a rounding difference between the two layouts
    // show up, which whole numbers could hide.
    for (const double zoom : { 1.0, 2.0, 1.37 }) {
        model->setZoom(zoom);
        for (const QString& text : texts) {
            const QUuid id = addText(text, VeskRect(31.3, 47.7, 97.7, 27));
            canvas->beginTextEditing(id);
            VeskNativeTextView& view = textView();
            const auto fragments = view.layoutManager()->lineFragments();
            // The first character and the top of each line. A line's textStart counts within its
            // block, so the block's position is added to get the place in the whole text; the same
            // goes for y.
            std::vector<std::pair<int, double>> lines;
            for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
                const QTextLayout* layout = block.layout();
                for (int i = 0; i < layout->lineCount(); ++i)
                    lines.emplace_back(block.position() + layout->lineAt(i).textStart(),
                        layout->position().y() + layout->lineAt(i).y());
            }
            // Stops here on a mismatch, because the loop below uses one index for both lists.
            ASSERT_EQ(lines.size(), fragments.size()) << text.toStdString() << " at " << zoom;
            // The text view's lines start at an offset inside the document, the manager's at 0.
            // Taking off the first line's top makes them comparable.
            const double top = lines.front().second;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                EXPECT_EQ(lines[i].first, fragments[i].start) << text.toStdString() << " line " << i;
                EXPECT_NEAR(lines[i].second - top, fragments[i].rect.minY(), 1e-6);
            }
            // The text starts exactly at the box's corner on the canvas.
            const QRectF box = canvas->viewRect(canvas->textEditing->layoutRect());
            // The widget's own position is whole pixels while the box's corner can be fractional,
            // so the layout's position inside the document has to make up the remainder.
            EXPECT_NEAR(view.geometry().left() + view.document()->begin().layout()->position().x(), box.left(), 1e-6);
            EXPECT_NEAR(view.geometry().top() + top, box.top(), 1e-6);
            // Ends this session before the next text begins its own.
            canvas->endTextEditing();
        }
    }
}

TEST_F(TextEditingTest, ZoomingDuringTheSessionRescalesFontPaddingAndFrame)
{
    const QUuid id = addText("zoom me", VeskRect(100, 80, 200, 27));
    canvas->beginTextEditing(id);
    VeskTextEditing& session = *canvas->textEditing;
    const double padding = session.effectPadding();
    const QRectF frame = textView().frame();
    model->setZoom(2);
    // The session is told to lay out again explicitly, so the checks do not depend on a repaint
    // arriving.
    session.refreshLayout();
    EXPECT_DOUBLE_EQ(textView().font().pointSizeF(), 36);
    EXPECT_DOUBLE_EQ(session.effectPadding(), 2 * padding);
    EXPECT_DOUBLE_EQ(textView().layoutManager()->effectScale(), 2);
    // The frame is the text width plus padding on both sides. At zoom 1 the text takes
    // frame.width() − 2 × padding; at zoom 2 that doubles and the two paddings become four of the
    // old ones.
    EXPECT_DOUBLE_EQ(textView().frame().width(), 2 * (frame.width() - 2 * padding) + 4 * padding);
    EXPECT_DOUBLE_EQ(textView().textContainerWidth(), 400);
}

TEST_F(TextEditingTest, ABoxAtTheCanvasEdgeStaysInsideWithRoomForItsEffects)
{
    // The canvas is 640×400 and this box would reach 760 across and 417 down, so it sticks out on
    // both sides.
    const QUuid id = addText("edge", VeskRect(600, 390, 160, 27));
    canvas->beginTextEditing(id);
    const VeskRect r = canvas->textEditing->layoutRect();
    const double margin = VeskTextEffects::forText(18, VeskColor::defaultAnnotationColor, true).margin();
    EXPECT_LE(r.maxX(), 640 - margin + 1e-9);
    EXPECT_LE(r.maxY(), 400 - margin + 1e-9);
    // The box was moved back in, not narrowed, so the text keeps its line breaks.
    EXPECT_DOUBLE_EQ(r.width(), 160);
    // Growing down runs into the bottom: the box moves up instead of leaving the canvas.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(&textView(), Qt::Key_Return);
    const VeskRect grown = canvas->textEditing->layoutRect();
    EXPECT_GT(grown.height(), r.height());
    EXPECT_LE(grown.maxY(), 400 - margin + 1e-9);
}

// --- Style and underlay ---------------------------------------------------------------

TEST_F(TextEditingTest, AStyleChangeOfTheEditedTextRestylesItAndKeepsTheUnderlay)
{
    const QUuid id = addText("styled", VeskRect(100, 80, 200, 27));
    const QUuid other = addText("other", VeskRect(100, 200, 200, 27));
    canvas->beginTextEditing(id);
    VeskTextEditing& session = *canvas->textEditing;
    // Drawing the canvas is what renders the underlay; the lines below need one to compare with.
    canvas->repaint();
    ASSERT_TRUE(session.underlay().has_value());
    // The cache key stays the same as long as the image is not replaced or drawn into, so an equal
    // key means that nothing was rendered again.
    const qint64 underlayKey = session.underlay()->cacheKey();

    const VeskColor blue { 0.1, 0.3, 0.9, 1 };
    // Replaces the whole document with a copy in which only the edited text's style differs, so
    // the session has to compare contents to see that its underlay still holds.
    model->setDocument([&] {
        VeskDocument document = model->document();
        for (Annotation& a : document.annotations) {
            if (a.id == id)
                a.style = editedTextStyle(18, blue);
        }
        return document;
    }());
    session.refreshLayout();
    EXPECT_EQ(textView().textColor(), blue.cgColor());
    EXPECT_EQ(textView().insertionPointColor(), blue.cgColor());
    EXPECT_EQ(textView().layoutManager()->attributes().color, blue);
    ASSERT_TRUE(session.underlay().has_value());
    // The underlay leaves the edited text out, so a new colour for that text cannot change it.
    EXPECT_EQ(session.underlay()->cacheKey(), underlayKey);

    // Any other change shows in a new underlay.
    model->setDocument([&] {
        VeskDocument document = model->document();
        std::erase_if(document.annotations, [&](const Annotation& a) { return a.id == other; });
        return document;
    }());
    session.refreshLayout();
    // The old image is dropped at once and a new one waits for the next drawing.
    EXPECT_FALSE(session.underlay().has_value());
    // One text was removed and the other is being edited, so nothing remains to render.
    EXPECT_EQ(session.renderedDocument().annotations.size(), 0u);
}

TEST_F(TextEditingTest, TheUnderlayIsRenderedAtMostAtTheDocumentsOwnScale)
{
    const QUuid id = addText("scale", VeskRect(100, 80, 200, 27));
    canvas->beginTextEditing(id);
    VeskTextEditing& session = *canvas->textEditing;
    // Only there to give the painter something to draw on; the checks look at the session's own
    // image.
    QImage target(100, 100, QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&target);
    session.drawUnderlay(painter, 4);
    EXPECT_DOUBLE_EQ(session.underlayScale(), 1) << "a 1x capture never renders finer than 1x";
    EXPECT_EQ(session.underlay()->size(), QSize(640, 400));
    const qint64 key = session.underlay()->cacheKey();
    // 3 is capped to 1 just as 4 was, so the image already rendered serves again.
    session.drawUnderlay(painter, 3);
    EXPECT_EQ(session.underlay()->cacheKey(), key) << "rendered once per scale, not per frame";
    // Below the cap the requested scale is used as it is, and that needs a new rendering.
    session.drawUnderlay(painter, 0.5);
    EXPECT_DOUBLE_EQ(session.underlayScale(), 0.5);
    for (const Annotation& a : session.renderedDocument().annotations)
        EXPECT_NE(a.id, id) << "the underlay leaves the edited text out";
}

TEST_F(TextEditingTest, RepaintsReachAsFarAsTheOutlineAndShadow)
{
    model->setZoom(2);
    const QUuid id = addText("reach", VeskRect(100, 80, 200, 27), editedTextStyle(24));
    canvas->beginTextEditing(id);
    const VeskTextEffects effects = VeskTextEffects::forText(24, VeskColor::defaultAnnotationColor, true);
    // The outline, three blur radii and the larger of the two shadow offsets are added up and
    // rounded up in document points, then scaled by the zoom of 2. A smaller area would leave
    // stale traces of shadow behind after an edit.
    const double reach = 2
        * std::ceil(effects.outlineWidth + 3 * effects.blurRadius
            + std::max(std::abs(effects.offset.width), std::abs(effects.offset.height)));
    const QRectF dirty(10, 10, 5, 5);
    // The larger offset counts on all four sides, so the area is right whichever way the shadow
    // falls.
    EXPECT_EQ(textView().dirtyRect(dirty), dirty.adjusted(-reach, -reach, reach, reach));
    // The whole reach fits inside the view: nothing of the effects is cut off.
    EXPECT_GE(canvas->textEditing->effectPadding(), reach);

    VeskNativeTextView bare;
    EXPECT_EQ(bare.dirtyRect(dirty), dirty) << "no effects, no growth";
}

// --- Input methods ----------------------------------------------------------------------

// What an input method sends while it composes `text`, caret at its end.
void sendPreedit(QWidget& view, const QString& text)
{
    // The cursor attribute puts the caret after the last character; its length of 1 keeps the
    // caret visible, where 0 would hide it.
    QList<QInputMethodEvent::Attribute> attributes;
    attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(text.size()), 1);
    QInputMethodEvent event(text, attributes);
    // sendEvent delivers before it returns, so the event can live on the stack and the caller sees
    // the result at once.
    QCoreApplication::sendEvent(&view, &event);
}

// The event carries no preedit text, so it ends the composition and inserts the committed text in
// one go.
void sendCommit(QWidget& view, const QString& text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(&view, &event);
}

TEST_F(TextEditingTest, PreeditShowsInPlaceAndCommitsIntoTheText)
{
    const QUuid id = addText("Hi ", VeskRect(40, 40, 200, 27));
    canvas->beginTextEditing(id);
    VeskNativeTextView& view = textView();
    sendPreedit(view, QString::fromUtf8("ni"));
    EXPECT_TRUE(view.hasMarkedText());
    // Two views of the same moment: string() is what would be saved, the layout manager's text is
    // what is on screen.
    EXPECT_EQ(view.string(), "Hi ") << "marked text is not yet part of the text";
    EXPECT_EQ(view.layoutManager()->text(), "Hi ni") << "but it is laid out and drawn";

    // Return and Escape belong to the input method while it composes.
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_Escape);
    // Escape would normally end the session, and here it must not.
    EXPECT_NE(canvas->textEditing, nullptr);

    sendCommit(view, QString::fromUtf8("你"));
    EXPECT_FALSE(view.hasMarkedText());
    EXPECT_EQ(view.string(), QString::fromUtf8("Hi 你"));
    // With nothing being composed any more, the same key ends the session and keeps the text.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(textOf(id), QString::fromUtf8("Hi 你"));
}

TEST_F(TextEditingTest, EndingWhileAnInputMethodComposesKeepsTheMarkedText)
{
    const QUuid id = addText("", VeskRect(40, 40, 200, 27));
    canvas->beginTextEditing(id);
    sendPreedit(textView(), QString::fromUtf8("かな"));
    // Choosing another tool ends the session with no commit sent, so the characters still being
    // composed have to be taken over as they stand.
    model->setActiveTool(VeskToolKind::rect);
    EXPECT_EQ(textOf(id), QString::fromUtf8("かな"));
}

TEST_F(TextEditingTest, APreeditThatWrapsGrowsTheBox)
{
    const QUuid id = addText("", VeskRect(40, 40, 80, 27));
    canvas->beginTextEditing(id);
    const double before = canvas->textEditing->layoutRect().height();
    // The composition is wider than the 80 points of the box, so the height must follow the text
    // as laid out, not just the committed text.
    sendPreedit(textView(), "a rather long composition");
    EXPECT_GT(canvas->textEditing->layoutRect().height(), before);
}

// --- What the user sees -------------------------------------------------------------------

double meanChannelDifferenceIn(const QImage& a, const QImage& b, const QRect& area)
{
    // One format for both images, without alpha, so the three colour channels can be compared
    // directly.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    int count = 0;
    // QRect's bottom and right are the last row and column inside it, hence <=. The area must be
    // non-empty and lie within both images.
    for (int row = area.top(); row <= area.bottom(); ++row) {
        for (int column = area.left(); column <= area.right(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            ++count;
        }
    }
    // The mean over pixels and channels, from 0 to 255: ten pixels with one channel off by 30 give
    // 30 / 30 = 1.
    return sum / (3.0 * count);
}

class TextEditingLookTest : public TextEditingTest, public ::testing::WithParamInterface<double> { };

TEST_P(TextEditingLookTest, TheTextBeingEditedLooksLikeTheRenderedAnnotation)
{
    const double zoom = GetParam();
    model->setZoom(zoom);
    // Room for the whole 640×400 document at this zoom plus the margin on each side, so the text
    // box is not cut off in the grab.
    canvas->resize(int(640 * zoom + 2 * TextEditingTestCanvas::margin), int(400 * zoom + 2 * TextEditingTestCanvas::margin));
    const QUuid id = addText("", VeskRect(90, 250, 260, 27), editedTextStyle(24, VeskColor::defaultAnnotationColor, true));
    canvas->beginTextEditing(id);
    QTest::keyClicks(&textView(), "Ship it on Friday");
    QTest::keyClick(&textView(), Qt::Key_Return);
    QTest::keyClicks(&textView(), "after the review");
    // No caret in the picture.
    textView().clearFocus();
    // Taken while the text view is still there; the same area is then used for all the pictures.
    const QRect area = textView().geometry();
    const QImage editing = canvas->grab().toImage();

    canvas->endTextEditing();
    const QImage rendered = canvas->grab().toImage();
    const double difference = meanChannelDifferenceIn(editing, rendered, area);
    // Not zero, because the editor and the renderer may smooth glyph edges a little differently.
    EXPECT_LT(difference, 1.5) << "mean channel difference over the text box at zoom " << zoom;

    // And a different text would not pass: the comparison sees the glyphs.
    model->mutateDocument([&](VeskDocument& document) {
        for (Annotation& a : document.annotations) {
            if (a.id == id)
                a.kind = AnnotationKind::text(TextContent { "Ship it on Monday\nafter the review", a.kind.as<AnnotationKind::Text>()->content.rect });
        }
    });
    // Same box and style with one word changed, so the difference measured next comes from the
    // glyphs alone.
    const QImage other = canvas->grab().toImage();
    // Measured against the first difference, so it proves the comparison is sensitive even when
    // that one is small.
    EXPECT_GT(meanChannelDifferenceIn(editing, other, area), 2 * difference);
}

INSTANTIATE_TEST_SUITE_P(Zoom, TextEditingLookTest, ::testing::Values(1.0, 2.0),
    [](const auto& info) { return info.param == 1.0 ? std::string("One") : std::string("Two"); });

TEST_F(TextEditingTest, SavesAPictureOfAnEditInProgress)
{
    // Written where KIVO_TEXT_EDITING_PICTURE points, for looking at the editor.
    const char* path = std::getenv("KIVO_TEXT_EDITING_PICTURE");
    if (!path)
        GTEST_SKIP() << "KIVO_TEXT_EDITING_PICTURE not set";
    const QUuid done = addText("Login button moved?", VeskRect(380, 70, 230, 27), editedTextStyle(20, VeskColor { 1, 1, 1, 1 }));
    (void)done;
    const QUuid id = addText("", VeskRect(80, 300, 300, 27), editedTextStyle(24));
    canvas->beginTextEditing(id);
    QTest::keyClicks(&textView(), "Rename this to ");
    sendPreedit(textView(), "Settings");
    // Sent while composing, so it belongs to the input method and adds no line; the Return after
    // the commit does.
    QTest::keyClick(&textView(), Qt::Key_Return);
    sendCommit(textView(), "Settings");
    QTest::keyClick(&textView(), Qt::Key_Return);
    QTest::keyClicks(&textView(), "before release");
    // Selects back by one word, so the picture also shows a selection.
    QTest::keyClick(&textView(), Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    // The path comes from the environment as bytes in the local encoding, so it is decoded that
    // way.
    ASSERT_TRUE(canvas->grab().toImage().save(QString::fromLocal8Bit(path)));
}

}
}
