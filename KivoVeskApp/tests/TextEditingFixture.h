/*
 * Sets up in-place text editing for tests: an editor model over a painted capture, a small widget
 * in place of the canvas, and helpers to add and look up text annotations. The widget hands a set
 * of callbacks to the text session it begins, and registers a hook with the model so that the
 * model can end that session. The canvas refers to the model throughout its life, so it must be
 * destroyed first, which TearDown() sees to. While a session is open the widget paints through it,
 * otherwise it renders the document itself.
 */
#pragma once

#include "KivoVesk/VeskDrawContext.h"
#include "KivoVesk/VeskRenderer.h"
#include "KivoVesk/VeskTextEffects.h"
#include "KivoVeskApp/Canvas/TextTool.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/Canvas/VeskTextEditing.h"
#include "Platform/Defaults.h"
#include "Platform/VirtualClock.h"

#include <gtest/gtest.h>

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <memory>

namespace kivo::test {

// A stand-in for the editor's canvas: a plain widget that owns the session the
// way the canvas does, maps document to view with the model's zoom and a fixed
// margin, and draws the underlay while a session is open.
class TextEditingTestCanvas : public QWidget {
public:
    explicit TextEditingTestCanvas(VeskEditorModel& model)
        : m_model(model)
    {
        m_model.setFinishTextSession([this] { endTextEditing(); });
        setFocusPolicy(Qt::StrongFocus);
    }

    // Takes the hook back, since it holds a bare `this` and the model lives on after the canvas.
    ~TextEditingTestCanvas() override { m_model.setFinishTextSession(nullptr); }

    // Scales first and then adds the margin: at zoom 2 a document x of 10 lands at 24 + 20 = 44.
    // paintEvent() must use the same mapping, or the text view would sit beside the drawn text.
    QRectF viewRect(const VeskRect& rect) const
    {
        const double z = m_model.zoom();
        const VeskRect r = rect.standardized();
        return QRectF(margin + r.minX() * z, margin + r.minY() * z, r.width() * z, r.height() * z);
    }

    // The callbacks point at this widget, so the result must not be used after it is gone.
    VeskTextEditingCanvas editingCanvas()
    {
        VeskTextEditingCanvas canvas;
        canvas.view = this;
        canvas.model = &m_model;
        canvas.viewRectFromDocument = [this](const VeskRect& rect) { return viewRect(rect); };
        canvas.copyToPasteboard = [this] { copyToPasteboard(); };
        canvas.endTextEditing = [this] { endTextEditing(); };
        return canvas;
    }

    void beginTextEditing(const QUuid& id, std::optional<VeskPoint> point = std::nullopt, bool selectsWord = false)
    {
        textEditing = VeskTextEditing::begin(editingCanvas(), id, point, selectsWord);
        update();
    }

    void endTextEditing()
    {
        // The session is moved out before finish() runs, so `textEditing` is already null if
        // finishing leads back here, and the nested call does nothing. Without a session the call
        // has no effect.
        if (auto session = std::move(textEditing)) {
            session->finish();
            update();
        }
    }

    // The canvas's Copy: ends the edit the way the model's hook does, then
    // takes the document that would be rendered to the clipboard.
    void copyToPasteboard()
    {
        endTextEditing();
        copiedDocuments.push_back(m_model.document());
    }

    // Null when no text is being edited.
    std::unique_ptr<VeskTextEditing> textEditing;
    std::vector<VeskDocument> copiedDocuments;
    static constexpr double margin = 24;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(236, 238, 241));
        const double z = m_model.zoom();
        const VeskSize output = m_model.document().outputSize();
        // Translating before scaling keeps the margin at 24 whatever the zoom, as in viewRect().
        painter.translate(margin, margin);
        painter.scale(z, z);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        if (textEditing) {
            // The painter is already zoomed; the second argument gives the device pixels per
            // document unit, for example 2 * 1.5 = 3 at zoom 2 on a 1.5x screen.
            textEditing->drawUnderlay(painter, z * devicePixelRatioF());
        } else {
            VeskDrawContext context(painter, VeskDrawContext::BaseSpace::yDown);
            context.clipToRect(QRectF(0, 0, output.width, output.height));
            VeskRenderer::draw(m_model.document(), context, true);
        }
    }

private:
    VeskEditorModel& m_model;
};

inline QImage photoLikeImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(58, 96, 160));
    sky.setColorAt(0.6, QColor(150, 190, 225));
    sky.setColorAt(1, QColor(236, 226, 205));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 235));
    painter.drawRoundedRect(QRectF(width * 0.08, height * 0.18, width * 0.5, height * 0.5), 12, 12);
    painter.setBrush(QColor(40, 48, 60));
    // Six bars in three widths, 0.42, 0.38 and 0.34 of the image, twice over. The last ends at
    // 0.59 + 0.025 = 0.615 of the height, inside the panel, which ends at 0.68.
    for (int i = 0; i < 6; ++i)
        painter.drawRoundedRect(QRectF(width * 0.11, height * (0.24 + 0.07 * i), width * (0.42 - 0.04 * (i % 3)), height * 0.025), 3, 3);
    painter.end();
    return image;
}

inline VeskStyle editedTextStyle(double fontSize = 18, VeskColor color = VeskColor::defaultAnnotationColor, bool outline = true)
{
    return VeskStyle(color, 3, fontSize, outline, 12);
}

// One editor model over a 640 x 400 capture, shown on a test canvas in an
// active window so that the text view can take the keyboard focus.
class TextEditingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // In-memory defaults and a virtual clock keep the test away from stored settings and real
        // time.
        model = std::make_unique<VeskEditorModel>(VeskDocument(photoLikeImage(640, 400), 1), *defaults, true, clock);
        canvas = std::make_unique<TextEditingTestCanvas>(*model);
        // 688 x 448, which shows the whole capture with its margin at zoom 1.
        canvas->resize(int(640 + 2 * TextEditingTestCanvas::margin), int(400 + 2 * TextEditingTestCanvas::margin));
        canvas->show();
        QApplication::setActiveWindow(canvas.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
    }

    void TearDown() override
    {
        // The canvas goes first because its destructor still calls the model. Pending deferred
        // deletions are then carried out here and not during a later test.
        canvas.reset();
        model.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Adds a text annotation as the document's last, outside any transaction.
    QUuid addText(const QString& text, VeskRect rect, VeskStyle style = editedTextStyle())
    {
        const Annotation annotation { QUuid::createUuid(), AnnotationKind::text(TextContent { text, rect }), style };
        model->mutateDocument([&](VeskDocument& document) { document.annotations.push_back(annotation); });
        return annotation.id;
    }

    // The pointer goes into the document's own list, so use it before the annotations change. Null
    // when the id is not found.
    const Annotation* annotation(const QUuid& id) const
    {
        for (const Annotation& a : model->document().annotations) {
            if (a.id == id)
                return &a;
        }
        return nullptr;
    }

    // Gives nullopt for a missing annotation as well as for one that is not text, so empty text
    // can be told from no text.
    std::optional<QString> textOf(const QUuid& id) const
    {
        const Annotation* a = annotation(id);
        if (!a || !a->kind.is<AnnotationKind::Text>())
            return std::nullopt;
        return a->kind.as<AnnotationKind::Text>()->content.text;
    }

    // Needs an open session; `textEditing` is dereferenced unchecked.
    VeskNativeTextView& textView() const { return *canvas->textEditing->textView(); }

    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    VirtualClock clock;
    std::unique_ptr<VeskEditorModel> model;
    std::unique_ptr<TextEditingTestCanvas> canvas;
};

}
