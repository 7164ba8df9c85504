/*
 * Feeds pointer gestures to a canvas interaction router that sits on an editor model, and records
 * what the router calls back with. The base fixture supplies the model, and the router is built on
 * whichever model is current, so the two are replaced together. Tests send a gesture through the
 * helpers, then read the document, the undo history or the recorded callbacks.
 */
#pragma once

#include "EditorModelFixture.h"

#include "KivoVesk/VeskGeometry.h"
#include "KivoVeskApp/Canvas/VeskInteractionRouter.h"

#include <ostream>
#include <vector>

namespace kivo {

// GoogleTest finds these printers by argument-dependent lookup, so they belong in the namespace of
// the types they print, not in kivo::test.
inline void PrintTo(const VeskInteractionTarget& target, std::ostream* out) { *out << target.description(); }
inline void PrintTo(const VeskPoint& p, std::ostream* out) { *out << "(" << p.x << ", " << p.y << ")"; }
inline void PrintTo(const VeskRect& r, std::ostream* out)
{
    *out << "(" << r.x() << ", " << r.y() << ", " << r.size.width << ", " << r.size.height << ")";
}

} // namespace kivo

namespace kivo::test {

inline constexpr Qt::KeyboardModifiers noKeys {};
inline constexpr Qt::KeyboardModifier shiftKey = Qt::ShiftModifier;
inline constexpr Qt::KeyboardModifier optionKey = Qt::AltModifier;
// On macOS Qt reports the Command key as ControlModifier by default.
inline constexpr Qt::KeyboardModifier commandKey = Qt::ControlModifier;

struct EditTextCall {
    QUuid id;
    std::optional<VeskPoint> point;
    bool selectsWord;
};

// An editor model over an 800 x 600 capture with a router on it, recording the
// router's callbacks.
class InteractionRouterTest : public EditorModelTest {
protected:
    void SetUp() override
    {
        EditorModelTest::SetUp();
        makeRouter();
    }

    void remakeModel(VeskDocument document)
    {
        // The router refers to the old model, so it has to go before that model is replaced.
        router.reset();
        makeModel(std::move(document));
        makeRouter();
    }

    // The recorded callbacks are not cleared here, so counts and lists carry over when the model
    // is remade.
    void makeRouter()
    {
        router = std::make_unique<VeskInteractionRouter>(*model);
        router->onVisualChange = [this] { ++visualChanges; };
        router->onEditText = [this](const QUuid& id, std::optional<VeskPoint> point, bool selectsWord) {
            editTextCalls.push_back({ id, point, selectsWord });
        };
        router->onPickColor = [this](VeskPoint point) { pickedAt.push_back(point); };
    }

    // A whole press: down at `from`, a drag event at each step, up at `to`.
    void drag(VeskPoint from, const std::vector<VeskPoint>& steps, VeskPoint to, Qt::KeyboardModifiers modifiers = {},
        int clickCount = 1)
    {
        router->mouseDown(from, modifiers, clickCount);
        for (VeskPoint step : steps)
            router->mouseDragged(step, modifiers);
        // Sent even when there are no steps, so a drag always has at least one move. One step p
        // gives down, drag to p, drag to the end point, up.
        router->mouseDragged(to, modifiers);
        router->mouseUp(to, modifiers);
    }

    void click(VeskPoint at, Qt::KeyboardModifiers modifiers = {}, int clickCount = 1)
    {
        router->mouseDown(at, modifiers, clickCount);
        router->mouseUp(at, modifiers);
    }

    // A double-click as the system sends it: a first click, then a press with
    // click count 2.
    void doubleClick(VeskPoint at, Qt::KeyboardModifiers modifiers = {})
    {
        click(at, modifiers, 1);
        click(at, modifiers, 2);
    }

    // Compare the value before and after a gesture to see how many undo steps it added.
    std::size_t undoSteps() const { return model->history().past().size(); }

    // Needs at least one annotation in the document, since back() on an empty list is undefined.
    const Annotation& last() const { return model->document().annotations.back(); }

    std::unique_ptr<VeskInteractionRouter> router;
    int visualChanges = 0;
    std::vector<EditTextCall> editTextCalls;
    std::vector<VeskPoint> pickedAt;
};

inline Annotation arrowFrom(VeskPoint from, VeskPoint to, double lineWidth = 4)
{
    return withKind(
        AnnotationKind::arrow(from, to), VeskStyle(VeskColor::defaultAnnotationColor, lineWidth, 18, true, 12));
}

inline Annotation textBox(VeskRect rect, QString text = "Hello there")
{
    return withKind(AnnotationKind::text({ std::move(text), rect }));
}

} // namespace kivo::test
