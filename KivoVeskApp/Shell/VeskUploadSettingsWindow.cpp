/*
 * Builds the upload settings form over the workflow's shared settings and shows it when an upload
 * reports that it lacks a setup. The model reaches the store through two callbacks, one to load a
 * draft and one to save it, and both use the same workflow factory. The view edits that model, and
 * the window owns the two.
 */
#include "KivoVeskApp/Shell/VeskUploadSettingsWindow.h"

#include "KivoActions/UploadSettingsModel.h"
#include "KivoActions/UploadSettingsView.h"
#include "KivoVeskApp/EditorModel/VeskUploadNeedsSettings.h"
#include "KivoVeskApp/EditorModel/VeskUploadWorkflow.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace kivo {

namespace {

UploadSettingsModel* sharedUploadSettingsModel(VeskUploadSettingsWindow::WorkflowFactory factory, QObject* parent)
{
    if (!factory)
        factory = [] { return VeskUploadWorkflow::make(); };
    // Each callback holds its own copy of the factory, so neither depends on this function's
    // argument. A save carries a revision beside the settings and secret, and the conflict test
    // handed over here goes with the message about changes made elsewhere.
    auto* model = new UploadSettingsModel(
        [factory] {
            UploadSettingsModel::Draft draft;
            auto [settings, secret, revision] = VeskUploadWorkflow::loadSharedSettings(factory);
            draft.settings = std::move(settings);
            draft.secret.value = std::move(secret);
            draft.revision = int(revision);
            return draft;
        },
        [factory](const UploadSettings& settings, const std::string& secret, int revision) {
            VeskUploadWorkflow::saveSharedSettings(factory, settings, secret, revision);
        },
        &VeskUploadWorkflow::isRevisionConflict,
        "The upload settings were changed elsewhere. Close this window and open it again to see them.",
        &UploadSettingsModel::describe, parent);
    model->setNotice(std::string(VeskUploadSettingsWindow::missingNotice));
    return model;
}

}

// m_model is declared before m_view, so the model exists by the time the view is given it.
VeskUploadSettingsWindow::VeskUploadSettingsWindow(WorkflowFactory factory)
    : QWidget(nullptr, Qt::Window)
    , m_model(sharedUploadSettingsModel(std::move(factory), this))
    , m_view(new UploadSettingsView(m_model, std::nullopt, this))
{
    setWindowTitle(QStringLiteral("Kivo Vesk Upload Settings"));
    setAttribute(Qt::WA_DeleteOnClose);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, PlissaChrome::surface().color());
    setPalette(palette);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(m_view);
    // As tall as the form at this width, with no empty band under it.
    ensurePolished();
    // The layout may give no positive height for a width; the size hint's height is used then.
    const int height = layout->totalHeightForWidth(520);
    resize(520, height > 0 ? height : sizeHint().height());
}

VeskUploadSettingsWindow::~VeskUploadSettingsWindow() = default;

void VeskUploadSettingsWindow::present()
{
    show();
    raise();
    activateWindow();
}

void VeskUploadSettingsWindow::answerNeedsSettings(QObject* context, WorkflowFactory factory)
{
    // The slot is const and may be copied, so the pointer it updates lives on the heap. Closing
    // deletes the window and clears the QPointer, and the next notice then opens a new one.
    auto window = std::make_shared<QPointer<VeskUploadSettingsWindow>>();
    QObject::connect(&VeskUploadNeedsSettings::shared(), &VeskUploadNeedsSettings::posted, context, [window, factory] {
        if (!*window)
            *window = new VeskUploadSettingsWindow(factory);
        (*window)->present();
    });
}

}
