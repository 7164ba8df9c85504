/*
 * Owns one editor's model and window and ties them together: build() makes the canvas and bars and
 * gives them, the window and the model callbacks into the controller. A model change returns
 * through modelDidChange(), which lays the bars out again and fits or refreshes the canvas. A
 * close with unsaved work is first refused by windowShouldClose(), then asked about in
 * reviewUnsavedChanges(); a yes sets m_allowsClose and closes again, and windowWillClose() commits
 * pending edits and runs onClose. Save As exports a frozen copy of the document once its panel has
 * gone.
 */
#include "KivoVeskApp/Editor/VeskEditorWindowController.h"

#include "KivoDesign/KivoVeskCanvasColors.h"
#include "KivoDesign/KivoWindowTitle.h"
#include "KivoEngines/Image/ImageToolIO.h"
#include "KivoVesk/VeskExporter.h"
#include "KivoVeskApp/Canvas/EmojiPickerView.h"
#include "KivoVesk/VeskFileName.h"
#include "KivoVeskApp/Canvas/VeskCanvasView.h"
#include "KivoVeskApp/Canvas/VeskTextEditing.h"
#include "KivoVeskApp/Editor/AlertSentenceDirection.h"
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskBottomBar.h"
#include "KivoVeskApp/Editor/VeskEditorAlerts.h"
#include "KivoVeskApp/Editor/VeskEditorCopyRouting.h"
#include "KivoVeskApp/Editor/VeskEditorWindow.h"
#include "KivoVeskApp/Editor/VeskEditorWindowSizing.h"
#include "KivoVeskApp/Editor/VeskImportImages.h"
#include "KivoVeskApp/Editor/VeskSaveAsPanel.h"
#include "KivoVeskApp/Editor/VeskSaveOptions.h"
#include "KivoVeskApp/Editor/VeskToolbar.h"
#include "KivoVeskApp/Editor/VeskUploadControl.h"
#include "KivoVeskApp/Editor/VeskUploadToast.h"
#include "KivoVeskApp/EditorModel/VeskEditorText.h"
#include "KivoVeskApp/EditorModel/VeskEditorUpload.h"
#include "KivoVeskApp/EditorModel/VeskUploadNeedsSettings.h"
#include "KivoVeskApp/EditorModel/VeskUploadStatus.h"
#include "Platform/QtPasteboard.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Localization.h"

#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

#include <algorithm>
#include <utility>

namespace kivo {

namespace {

// The save-or-discard alert's texts in the user's language.
QString closeAlertText(const char* english)
{
    return QString::fromStdString(localized("KivoVeskApp", english));
}

// The cascade point of this run of the program; never reset.
std::optional<QPoint>& editorCascadePoint()
{
    static std::optional<QPoint> point;
    return point;
}

std::optional<QSizeF> primaryScreenAvailable()
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return QSizeF(screen->availableGeometry().size());
    return std::nullopt;
}

}

VeskEditorWindowController::VeskEditorWindowController(VeskDocument document, std::optional<QString> title,
    bool acknowledged, VeskEditorEnvironment environment)
    : m_environment(environment)
{
    // The model below is built from these two by dereferencing them, so the defaults are filled in
    // first. A missing pasteboard stays null here; makeUploadControl() deals with that itself.
    if (!m_environment.defaults)
        m_environment.defaults = &Defaults::standard();
    if (!m_environment.clock)
        m_environment.clock = &Clock::system();
    m_model = std::make_unique<VeskEditorModel>(std::move(document), *m_environment.defaults, acknowledged,
        *m_environment.clock);
    build(title);
}

VeskEditorWindowController::~VeskEditorWindowController()
{
    *m_alive = false;
    // QPointer is cleared only in QObject's own destructor, so the weak pointers in these hooks
    // still find this controller here. Emptying the hooks is what keeps a model change during the
    // teardown from reaching a half-destroyed object.
    if (m_model) {
        m_model->setOnChange({});
        m_model->setRequestOutputClose({});
        m_model->setOutputCloseIsBlocked({});
        m_model->setRequestAppActivation({});
        m_model->setPresentColorNotice({});
    }
    // The window's widgets hold the model: they go first.
    m_window.reset();
}

void VeskEditorWindowController::build(const std::optional<QString>& title)
{
    m_window = std::make_unique<VeskEditorWindow>();
    VeskEditorWindow& window = *m_window;
    // The placeholder shows the unsaved mark the window manager can show.
    window.setWindowTitle(kivoMarkableWindowTitle(title.value_or(QStringLiteral("Kivo Vesk"))));

    m_scrollArea = new QScrollArea(&window);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setAlignment(Qt::AlignCenter);
    QPalette areaPalette = m_scrollArea->palette();
    areaPalette.setColor(QPalette::Window, KivoVeskCanvasColors::background().color());
    m_scrollArea->setPalette(areaPalette);
    m_scrollArea->setBackgroundRole(QPalette::Window);
    m_canvas = new VeskCanvasView(*m_model);
    m_canvas->setClock(*m_environment.clock);
    if (m_environment.pasteboard)
        m_canvas->setPasteboard(*m_environment.pasteboard);
    // setWidget() takes ownership of the canvas, so it lives and dies with the scroll area and the
    // window.
    m_scrollArea->setWidget(m_canvas);
    window.copyCanvas = m_canvas;
    VeskEditorCopyRouting::shared().registerWindow(window);

    // A size given by the environment comes first, then the primary screen unless useScreen is
    // off; with neither, the sizing is made without a screen.
    const std::optional<QSizeF> screen = m_environment.screenAvailable
        ? m_environment.screenAvailable
        : (m_environment.useScreen ? primaryScreenAvailable() : std::nullopt);
    const VeskSize output = m_model->document().outputSize();
    const auto sizing = VeskEditorWindowSizing::make(QSizeF(output.width, output.height), screen);
    window.setMinimumSize(sizing.minimumSize.toSize());
    window.resize(sizing.size.toSize());
    window.setWindowModified(m_model->hasUnsavedChanges());

    // The callbacks below hold this pointer instead of a bare this: a call that comes after the
    // controller is gone is dropped, or answered with true where an answer is needed.
    const auto weak = QPointer<VeskEditorWindowController>(this);
    m_toolbar = new VeskToolbar(*m_model, *m_environment.clock, [weak] {
        if (weak)
            weak->saveAs(currentModifiers());
    }, 0, &window);
    m_bottomBar = new VeskBottomBar(*m_model,
        { [weak](std::optional<double> zoom) {
             // No value asks for the fitted zoom; a number is set as it stands.
             if (!weak)
                 return;
             if (zoom)
                 weak->m_canvas->setZoom(*zoom, false);
             else
                 weak->fitToWindow();
         },
            [weak] {
                if (weak)
                    weak->m_canvas->copyToPasteboard();
            },
            [weak](const std::exception& error) {
                if (weak)
                    weak->presentError(error);
            } },
        &window);
    // makeUploadControl() passes the bottom bar on to the control, so the bar has to exist before
    // this call.
    m_bottomBar->outputsRow()->addWidget(makeUploadControl());
    VeskBarButton::useAnimationClock(*m_bottomBar, *m_environment.clock);
    auto* topHairline = new VeskChromeDividerView(&window);
    auto* bottomHairline = new VeskChromeDividerView(&window);
    m_cropHairline = new VeskChromeDividerView(&window);
    // Shown only while a crop session is open; modelDidChange() switches it.
    m_cropHairline->hide();
    window.setParts({ m_toolbar, m_scrollArea, m_bottomBar, topHairline, bottomHairline, m_cropHairline });
    window.setDelegate({ [weak] { return !weak || weak->windowShouldClose(); },
        [weak] {
            if (weak)
                weak->windowWillClose();
        },
        [weak] {
            if (weak)
                weak->windowDidResize();
        } });

    // Set only now that the toolbar, the canvas and the crop hairline exist, since
    // modelDidChange() uses all three without a check.
    m_model->setOnChange([weak] {
        if (weak)
            weak->modelDidChange();
    });
    m_canvas->setOnSave([weak](Qt::KeyboardModifiers modifiers) {
        if (weak)
            weak->save(modifiers);
    });
    m_canvas->setOnSaveAs([weak](Qt::KeyboardModifiers modifiers) {
        if (weak)
            weak->saveAs(modifiers);
    });
    m_model->setOutputCloseIsBlocked([weak] { return !weak || weak->outputCloseIsBlocked(); });
    m_model->setRequestOutputClose([weak] {
        if (!weak || !weak->m_window)
            return;
        // With the flag set, windowShouldClose() lets this close through without the save
        // question, even when the model still reports unsaved changes.
        weak->m_allowsClose = true;
        weak->m_window->close();
    });
    m_canvas->setOnError([weak](const std::exception& error) {
        if (weak)
            weak->presentError(error);
    });
    m_toolbar->setPresentEmojiPicker([weak](QWidget* anchor) {
        if (weak)
            weak->presentEmojiPicker(anchor);
    });
    m_toolbar->setImportImage([weak] {
        if (weak)
            weak->chooseImportImage();
    });
    m_model->setRequestAppActivation([weak] {
        // Only a window that is already up is brought forward; a hidden one stays hidden.
        if (weak && weak->m_window && weak->m_window->isVisible())
            presentEditorWindow(*weak->m_window);
    });
    m_model->setPresentColorNotice([weak](const QString& text) {
        if (weak)
            weak->showColorNotice(text);
    });

    // The frame centred on the primary screen, then cascaded from the
    // previous editor; a window's position is its frame's.
    const QMargins margins = VeskEditorWindow::knownFrameMargins();
    // The frame's margins are added so that the window is centred with its title bar. A 900 by 600
    // window with margins of 1 left, right and below and 30 above gives a frame of 902 by 631.
    QRect frame(QPoint(0, 0), window.size().grownBy(margins));
    QRect available;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        available = primary->availableGeometry();
    // Without a screen the frame is centred on itself, which leaves it at the origin.
    frame.moveCenter(available.isEmpty() ? frame.center() : available.center());
    window.move(VeskEditorWindowSizing::cascade(editorCascadePoint(), frame, available));
    // The window is still hidden, so no resize event has placed its parts yet. fitToWindow()
    // measures the scroll area and would read a meaningless size without this step before it.
    window.layoutContent();
    fitToWindow();
    m_canvas->setFocus();
}

QMessageBox* VeskEditorWindowController::closeAlert() const
{
    return m_closeAlert.data();
}

VeskSaveAsPanel* VeskEditorWindowController::saveAsPanel() const
{
    return m_saveAsPanel.data();
}

Qt::KeyboardModifiers VeskEditorWindowController::currentModifiers()
{
    // Asks the window system for the keys held at this moment;
    // QGuiApplication::keyboardModifiers() would give the state as of the last event received.
    return QGuiApplication::queryKeyboardModifiers();
}

void VeskEditorWindowController::showWindow()
{
    presentEditorWindow(*m_window);
    // Has to come after showing: readyBackingStore() returns at once for a window that is not
    // visible or whose first expose has already been handled.
    m_window->readyBackingStore();
    m_canvas->setFocus();
}

void VeskEditorWindowController::modelDidChange()
{
    if (!m_window)
        return;
    m_window->setWindowModified(m_model->hasUnsavedChanges());
    const bool cropping = m_model->cropSession().has_value();
    const int wanted = cropping ? VeskToolbar::cropHeight : VeskToolbar::rowHeight;
    // Compared before the new height is set; afterwards the two would be equal and entering crop
    // mode would go unnoticed.
    const bool changed = m_window->topBarHeight() != wanted;
    m_window->setTopBarHeight(wanted);
    m_cropHairline->setVisible(cropping);
    m_window->layoutContent();
    m_toolbar->arrange();
    // Only entering crop mode fits again, because the target then changes from the output to the
    // whole canvas. Later changes while cropping, and leaving it, do not refit from here.
    if (cropping && changed)
        fitToWindow();
    else
        m_canvas->updateLayout();
}

// Sets the largest zoom at which the whole target fits the viewport, but never above 1, so a small
// image is not enlarged. Outside cropping the target is the output: 2000 by 1000 in a viewport of
// 1000 by 800 gives min(0.5, 0.8, 1) = 0.5.
void VeskEditorWindowController::fitToWindow()
{
    // The viewport's size as if no scroll bars were shown. With the current size, bars left over
    // from the previous zoom would shrink the new one.
    const QSize content = m_scrollArea->maximumViewportSize();
    const double w = content.width();
    const double h = content.height();
    double targetWidth = 0;
    double targetHeight = 0;
    double inset = 0;
    if (m_model->cropSession()) {
        targetWidth = m_model->document().canvasBounds.width();
        targetHeight = m_model->document().canvasBounds.height();
        // Cropping shows the whole canvas with 24 points kept free in each direction, so a
        // viewport of 1024 by 824 counts as 1000 by 800.
        inset = 24;
        // A viewport no larger than the inset would give a zoom of zero or less; the current zoom
        // is kept instead.
        if (w <= 24 || h <= 24)
            return;
    } else {
        const VeskSize output = m_model->document().outputSize();
        targetWidth = output.width;
        targetHeight = output.height;
        if (w <= 0 || h <= 0)
            return;
    }
    // An empty target would be divided by below, so the zoom is left alone.
    if (targetWidth <= 0 || targetHeight <= 0)
        return;
    const double zoom = std::min({ (w - inset) / targetWidth, (h - inset) / targetHeight, 1.0 });
    m_canvas->setZoom(zoom, true);
}

void VeskEditorWindowController::windowDidResize()
{
    // A fitted canvas follows the window's size; otherwise the canvas is only laid out again for
    // the new viewport.
    if (m_model->fitsWindow())
        fitToWindow();
    else
        m_canvas->updateLayout();
}

bool VeskEditorWindowController::outputCloseIsBlocked() const
{
    if (!m_window || m_closeAlertIsVisible || m_window->hasAttachedSheet())
        return true;
    // Every top-level window of the program is looked at, so a modal dialog over another editor
    // holds back this editor's close too.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowModality() != Qt::NonModal)
            return true;
    }
    return false;
}

// Called before hasUnsavedChanges() is read for a close or a quit: text still being typed must be
// committed first, or it would be missing from the answer.
void VeskEditorWindowController::finishTextEditing()
{
    if (!m_canvas->textEditing())
        return;
    // The model's hook takes the session out of the canvas and commits it.
    m_model->finishTextSession();
    m_canvas->update();
}

void VeskEditorWindowController::presentError(const std::exception& error)
{
    presentErrorAlert(error, m_window.get());
}

void VeskEditorWindowController::save(Qt::KeyboardModifiers modifiers)
{
    try {
        m_model->quickSave(modifiers, true);
    } catch (const std::exception& error) {
        presentError(error);
    }
}

// Tells whether this editor may close, at once or later. It answers true when nothing is unsaved,
// and false when the window is gone or another sheet is over it. Otherwise the alert decides:
// Discard and a successful Save give true, Cancel and a failed Save false. Questions that arrive
// while the Save As panel or the alert is up are kept and answered later.
void VeskEditorWindowController::reviewUnsavedChanges(std::function<void(bool)> answer)
{
    if (m_saveAsPanel && m_saveAsPanel->isVisible()) {
        // The user is choosing where to save: the question waits for that choice.
        m_saveAsAnswers.push_back(std::move(answer));
        return;
    }
    finishTextEditing();
    if (!m_model->hasUnsavedChanges()) {
        answer(true);
        return;
    }
    if (m_closeAlertIsVisible) {
        // The alert already asks the user; a quit asked now waits for that answer.
        m_closeAlertAnswers.push_back(std::move(answer));
        return;
    }
    // The alert cannot be put over another dialog, so the question counts as refused and the
    // editor stays open.
    if (!m_window || m_window->hasAttachedSheet()) {
        answer(false);
        return;
    }
    // Set before the window is brought forward and the alert opens, so that windowShouldClose()
    // starts no second question and outputCloseIsBlocked() already answers true.
    m_closeAlertIsVisible = true;
    m_closeAlertAnswers.push_back(std::move(answer));
    presentEditorWindow(*m_window);
    auto* alert = new QMessageBox(m_window.get());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setAttribute(Qt::WA_WindowPropagation);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QApplication::applicationDisplayName());
    alert->setText(closeAlertText("Save changes to this shot?"));
    alert->setInformativeText(closeAlertText("Your annotations have not been copied or saved."));
    auto* saveButton = alert->addButton(closeAlertText("Save"), QMessageBox::AcceptRole);
    auto* discardButton = alert->addButton(closeAlertText("Discard"), QMessageBox::DestructiveRole);
    alert->addButton(closeAlertText("Cancel"), QMessageBox::RejectRole);
    // Enter saves. Escape counts as Cancel, since that is the one button with the reject role.
    alert->setDefaultButton(saveButton);
    holdSentenceDirection(*alert);
    // Modal to this window only, so the other editors stay usable while the question is open.
    alert->setWindowModality(Qt::WindowModal);
    m_closeAlert = alert;
    const auto weak = QPointer<VeskEditorWindowController>(this);
    connect(alert, &QMessageBox::finished, this, [weak, alert, saveButton, discardButton] {
        if (!weak)
            return;
        // The clicked button is compared, not the signal's result code, because that code does not
        // name a button added with custom text.
        QAbstractButton* clicked = alert->clickedButton();
        // The alert is still on screen while this runs: an error alert it
        // raises must not count it as an attached sheet.
        alert->hide();
        // Cleared before the save and the answers, so that a close or a new question they lead to
        // is not taken for one asked while the alert is still open.
        weak->m_closeAlertIsVisible = false;
        bool mayClose = clicked == static_cast<QAbstractButton*>(discardButton);
        if (clicked == static_cast<QAbstractButton*>(saveButton)) {
            try {
                // If this throws, mayClose stays false: a failed save keeps the editor and its
                // changes open.
                weak->m_model->quickSave(currentModifiers(), false);
                mayClose = true;
            } catch (const std::exception& error) {
                weak->presentError(error);
            }
        }
        // An answer may close this editor (and delete it): none is read after.
        for (auto& answer : std::exchange(weak->m_closeAlertAnswers, {}))
            answer(mayClose);
    });
    alert->open();
}

// Answers the window's close event, which needs a yes or no at once, while the alert's answer
// comes later. So unsaved work refuses this close, and the answer starts a second one that
// m_allowsClose lets through.
bool VeskEditorWindowController::windowShouldClose()
{
    finishTextEditing();
    if (!m_model->hasUnsavedChanges() || m_allowsClose)
        return true;
    // The alert already on screen will settle the matter; no further question is queued for this
    // click.
    if (m_closeAlertIsVisible)
        return false;
    const auto weak = QPointer<VeskEditorWindowController>(this);
    // Asked from the event loop, once the refused close event has been dealt with, rather than
    // from inside it.
    QTimer::singleShot(0, this, [weak] {
        if (!weak)
            return;
        weak->reviewUnsavedChanges([weak](bool mayClose) {
            if (!mayClose || !weak || !weak->m_window)
                return;
            weak->m_allowsClose = true;
            weak->m_window->close();
        });
    });
    return false;
}

VeskUploadControl* VeskEditorWindowController::makeUploadControl()
{
    VeskUploadEnvironment upload;
    // The process keeps one view of the system clipboard for uploads (it
    // outlives every editor, and the application object too).
    static Pasteboard* systemClipboard = nullptr;
    // Made by the first editor that has no pasteboard of its own; an editor that was given one
    // never creates it.
    if (!m_environment.pasteboard && !systemClipboard)
        systemClipboard = new QtPasteboard;
    upload.pasteboard = m_environment.pasteboard ? m_environment.pasteboard : systemClipboard;
    upload.clock = m_environment.clock;
    upload.makeWorkflow = m_environment.uploadWorkflow;
    upload.needsSettings = [] { VeskUploadNeedsSettings::post(); };
    const auto weak = QPointer<VeskEditorWindowController>(this);
    upload.presentToast = [weak](const std::string& copied, VeskEditorModel&) {
        if (weak && weak->m_window)
            VeskUploadToast::present(QString::fromStdString(copied), weak->m_window.get(), *weak->m_environment.clock);
    };
    m_uploadControl = VeskUploadControl::forEditor(*m_model, upload, m_bottomBar);
    return m_uploadControl;
}

void VeskEditorWindowController::windowWillClose()
{
    // A running upload ends with the window; its late result changes nothing.
    VeskUploadStatus::of(*m_model).reset();
    // Pending edits must be in the model before onClose runs, since the coordinator writes a
    // linked document back to its Recent entry on close.
    m_model->finishPendingEdits();
    m_bottomBar->editorWindowWillClose();
    // From here on a model change no longer reaches the closing window, nor can the model ask for
    // another close.
    m_model->setRequestOutputClose({});
    m_model->setOnChange({});
    if (onClose) {
        // Called through a copy, because the callee may delete this controller, and with it the
        // function object that would still be running.
        auto close = onClose;
        close();
    }
}

void VeskEditorWindowController::saveAs(Qt::KeyboardModifiers modifiers)
{
    if (!m_window)
        return;
    // Copied before the panel opens, so the file holds the document as it was when Save As was
    // asked for, whatever happens to the model while the panel is up.
    const VeskDocument frozen = m_model->document();
    if (m_window->hasAttachedSheet())
        return;
    auto* options = new VeskSaveOptions(m_model->documentScale());
    const QString name = QString::fromStdString(VeskFileName::makeNow(*m_environment.clock, VeskFormat::png));
    auto* panel = new VeskSaveAsPanel(m_window.get(), *options, name,
        m_model->settings().quickSaveFolder());
    // The panel's constructor needs the options, so they are made first and get their parent only
    // here; from then on they are deleted with the panel.
    options->setParent(panel);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    m_saveAsPanel = panel;
    const auto weak = QPointer<VeskEditorWindowController>(this);
    connect(panel, &QDialog::finished, this, [weak, panel, options, frozen, modifiers](int) {
        options->setOnFormatChange({});
        // Everything is read while the panel still exists. It deletes itself on closing and the
        // options go with it, so the later step works on copies alone.
        const auto destination = panel->destination();
        const VeskFormat format = options->format();
        const double quality = options->quality();
        const double scale = options->scale();
        std::vector<std::function<void(bool)>> waiting;
        // Moved out of the member, so each waiting question is answered once and a later panel
        // starts with an empty list.
        if (weak)
            waiting = std::exchange(weak->m_saveAsAnswers, {});
        // The export runs as its own step, after the panel has gone, so an
        // error alert finds the window free; so does the close question asked
        // while the panel was up, once the image is written or its failure shown.
        QTimer::singleShot(0, qApp, [weak, destination, format, quality, scale, frozen, modifiers, waiting]() mutable {
            // A panel left without a destination writes nothing, but the waiting questions below
            // are still answered.
            if (weak && destination)
                weak->writeSaveAs(frozen, *destination, format, quality, scale, modifiers);
            // The timer's context is the application, not this controller, so a quit that is
            // waiting gets its answer even if the editor was deleted in the meantime.
            for (auto& answer : waiting) {
                if (weak)
                    weak->reviewUnsavedChanges(std::move(answer));
                else
                    answer(true); // the editor is gone, and nothing with it is left to save
            }
        });
    });
    panel->open();
}

void VeskEditorWindowController::writeSaveAs(const VeskDocument& frozen, const std::filesystem::path& destination,
    VeskFormat format, double quality, double scale, Qt::KeyboardModifiers modifiers)
{
    // Commits pending edits to the model; the export below still writes the frozen document.
    m_model->finishPendingEdits();
    try {
        VeskExporter::exportDocument(frozen, format, destination, quality, scale);
    } catch (const std::exception& error) {
        presentError(error);
        // outputDidFinish() is skipped, so the model is not told of an output that failed.
        return;
    }
    m_model->outputDidFinish(frozen, VeskOutputKind::save, modifiers, true);
}

void VeskEditorWindowController::presentEmojiPicker(QWidget* anchor)
{
    // A popup window closes by itself when the user clicks outside it, without a pick.
    auto* popup = new QFrame(m_window.get(), Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setAttribute(Qt::WA_WindowPropagation);
    popup->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto weak = QPointer<VeskEditorWindowController>(this);
    const QPointer<QFrame> weakPopup(popup);
    layout->addWidget(new EmojiPickerView([weak, weakPopup](const QString& emoji) {
        if (weak)
            weak->m_toolbar->pickEmoji(emoji);
        if (weakPopup)
            weakPopup->close();
    }, popup));
    // The signal comes however the popup ends, by a pick or by a click outside, so the toolbar's
    // flag is reset in both cases.
    connect(popup, &QObject::destroyed, this, [weak] {
        if (weak)
            weak->m_toolbar->presentation().emojiPresented = false;
    });
    popup->adjustSize();
    // Puts the popup's top left corner 6 points under the anchor's lower left one: an anchor 30
    // high gives the local point (0, 36), turned into screen coordinates.
    popup->move(anchor->mapToGlobal(QPoint(0, anchor->height() + 6)));
    popup->show();
}

void VeskEditorWindowController::chooseImportImage()
{
    if (!m_window || m_window->hasAttachedSheet())
        return;
    auto* panel = new QFileDialog(m_window.get(), editorText("Add image"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAttribute(Qt::WA_WindowPropagation);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setNameFilter(editorText("Images (*.png *.jpg *.jpeg *.heic *.heif *.webp *.tif *.tiff *.gif *.bmp *.avif)"));
    panel->setWindowModality(Qt::WindowModal);
    const auto weak = QPointer<VeskEditorWindowController>(this);
    // The files are read once the dialog has gone, as a step of their own: an
    // error alert then stands on the editor window. Shown while the dialog
    // was still up, it would belong to the dialog and die with it.
    connect(panel, &QDialog::finished, this, [weak, panel](int result) {
        if (result != QDialog::Accepted)
            return;
        std::vector<std::filesystem::path> paths;
        // The chosen names are copied out now, because the dialog deletes itself after closing.
        for (const QString& file : panel->selectedFiles())
            paths.emplace_back(file.toStdString());
        // With the controller as its context, the step is dropped if the editor is deleted first.
        QTimer::singleShot(0, weak.data(), [weak, paths] {
            if (!weak)
                return;
            std::vector<QImage> images;
            try {
                // The images are inserted only after this returns. If reading throws, the error is
                // shown and nothing of the selection is added.
                images = readImportImageFiles(paths);
            } catch (const std::exception& error) {
                weak->presentError(error);
                return;
            }
            weak->m_model->insertImages(images);
        });
    });
    panel->open();
}

void VeskEditorWindowController::showColorNotice(const QString& text)
{
    if (!m_window)
        return;
    // The label is made at the first notice and reused by later ones. Clicks pass through it to
    // the canvas.
    if (!m_notice) {
        m_notice = new QLabel(m_window.get());
        m_notice->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_notice->setAlignment(Qt::AlignCenter);
        m_notice->setStyleSheet(QStringLiteral("QLabel { background: rgba(20, 22, 28, 225); color: white;"
                                               " border-radius: 10px; padding: 8px 14px; font-weight: 600; }"));
    }
    m_notice->setText(text);
    // Sized to its text first, since the position below is worked out from the label's width and
    // height.
    m_notice->adjustSize();
    // Centred, 16 points above the bottom bar, which is 44 high. In a window of 900 by 600, a
    // label of 200 by 32 goes to x = 350 and y = 600 - 44 - 32 - 16 = 508.
    m_notice->move((m_window->width() - m_notice->width()) / 2, m_window->height() - 44 - m_notice->height() - 16);
    m_notice->show();
    // layoutContent() raises the hairlines above their siblings, so the notice is raised again
    // each time it is shown.
    m_notice->raise();
    const auto weak = QPointer<VeskEditorWindowController>(this);
    // Hides the notice after 2.5 seconds on the editor's clock. The handle is kept in a member,
    // and the next notice puts its own in that place.
    m_noticeTimer = std::make_unique<TimerHandle>(m_environment.clock->schedule(std::chrono::milliseconds(2500), [weak] {
        if (weak && weak->m_notice)
            weak->m_notice->hide();
    }));
}

}
