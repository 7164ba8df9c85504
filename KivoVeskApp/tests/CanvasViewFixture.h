#pragma once

#include "KivoVeskApp/Canvas/VeskCanvasView.h"
#include "KivoVeskApp/Canvas/VeskInteractionRouter.h"
#include "KivoVeskApp/tests/EditorModelFixture.h"
#include "Platform/MemoryPasteboard.h"

#include <QtWidgets/QScrollArea>

#include <memory>
#include <vector>

namespace kivo::test {

// A canvas over the fixture's model, with an in-memory clipboard, the virtual
// clock and its errors collected.
class CanvasViewTest : public EditorModelTest {
protected:
    void SetUp() override
    {
        EditorModelTest::SetUp();
        makeCanvas();
    }

    void TearDown() override
    {
        canvas.reset();
        scrollArea.reset();
    }

    void makeCanvas()
    {
        canvas.reset();
        canvas = std::make_unique<VeskCanvasView>(*model);
        canvas->setPasteboard(pasteboard);
        canvas->setClock(clock);
        canvas->setOnError([this](const std::exception& error) { errors.emplace_back(error.what()); });
    }

    void useDocument(VeskDocument document)
    {
        canvas.reset();
        makeModel(std::move(document));
        makeCanvas();
    }

    // Puts the canvas into a scroll area whose viewport is `viewport` large.
    QScrollArea& embed(QSize viewport)
    {
        scrollArea = std::make_unique<QScrollArea>();
        scrollArea->setFrameShape(QFrame::NoFrame);
        scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scrollArea->resize(viewport);
        VeskCanvasView* raw = canvas.release();
        scrollArea->setWidget(raw);
        canvasInArea = raw;
        // The viewport only takes its size once the area is shown.
        scrollArea->show();
        return *scrollArea;
    }

    VeskCanvasView& view() { return canvasInArea ? *canvasInArea : *canvas; }

    MemoryPasteboard pasteboard;
    std::unique_ptr<VeskCanvasView> canvas;
    std::unique_ptr<QScrollArea> scrollArea;
    VeskCanvasView* canvasInArea = nullptr;
    std::vector<std::string> errors;
};

}
