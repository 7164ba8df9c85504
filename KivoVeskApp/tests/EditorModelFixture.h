/*
 * Gives editor-model tests a plain image, ready-made annotations and a model to put them in. SetUp
 * builds a default model; a test that needs another document calls makeModel, which replaces the
 * model but keeps the same preferences and clock.
 */
#pragma once

#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "Platform/Defaults.h"
#include "Platform/VirtualClock.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>

#include <memory>

namespace kivo::test {

inline QImage solidImage(int width, int height, QColor color = QColor(40, 120, 200))
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(color);
    return image;
}

inline Annotation rectangle(VeskRect rect, double lineWidth = 3, VeskColor color = VeskColor::defaultAnnotationColor)
{
    return { QUuid::createUuid(), AnnotationKind::shape(ShapeVariant::rect, rect), VeskStyle(color, lineWidth, 18, true, 12) };
}

inline Annotation withKind(AnnotationKind kind, VeskStyle style = VeskStyle(VeskColor::defaultAnnotationColor, 3, 18, true, 12))
{
    return { QUuid::createUuid(), std::move(kind), style };
}

// One editor over an 800 x 600 capture, with in-memory preferences and a clock
// that only moves when told.
class EditorModelTest : public ::testing::Test {
protected:
    void SetUp() override { makeModel(VeskDocument(solidImage(800, 600), 1)); }

    void makeModel(VeskDocument document, bool startsAcknowledged = false)
    {
        // The old model goes first, so that two never share the preferences and the clock.
        model.reset();
        model = std::make_unique<VeskEditorModel>(std::move(document), *defaults, startsAcknowledged, clock);
        model->setOnChange([this] { ++onChangeCount; });
        // Zeroed last, so a test counts only the changes it makes itself.
        onChangeCount = 0;
    }

    // Null when no annotation has the id. Look it up again after an edit instead of keeping the
    // pointer.
    const Annotation* annotation(const QUuid& id) const
    {
        for (const auto& a : model->document().annotations) {
            if (a.id == id)
                return &a;
        }
        return nullptr;
    }

    QUuid add(Annotation a)
    {
        // Copied before the move below, after which a must not be read.
        QUuid id = a.id;
        model->addAnnotation(std::move(a));
        return id;
    }

    // Needs a model with a root layer, as the optional is not checked.
    QUuid rootID() const { return *model->rootLayerID(); }

    // Declared before model, which is given references to both, so they are destroyed after it.
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    VirtualClock clock;
    std::unique_ptr<VeskEditorModel> model;
    int onChangeCount = 0;
};

}
