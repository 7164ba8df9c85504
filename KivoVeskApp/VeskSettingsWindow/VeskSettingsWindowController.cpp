/*
 * Owns the settings window and its model and answers requests to open them. The routes end in
 * show(), which prepares the model, builds the window if there is none, and brings it to the
 * front. The other methods add state around that call: a notice before it, or keyboard focus after
 * it. Once installed, an application-wide event filter adds the keyboard route.
 */
#include "KivoVeskApp/VeskSettingsWindow/VeskSettingsWindowController.h"

#include "KivoActions/Upload/UploadSettingsModel.h"
#include "KivoVeskApp/Editor/VeskWindowActivation.h"
#include "KivoVeskApp/EditorModel/VeskUploadNeedsSettings.h"
#include "KivoVeskApp/EditorModel/VeskUploadWorkflow.h"
#include "KivoVeskApp/VeskSettingsWindow/VeskSettingsModel.h"
#include "KivoVeskApp/VeskSettingsWindow/VeskSettingsView.h"
#include "PlissaMac/SettingsWindowConfigurator.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Localization.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

namespace kivo {

VeskSettingsWindowController::VeskSettingsWindowController(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_model(new VeskSettingsModel(m_options.uploadWorkflow, this))
{
}

VeskSettingsWindowController::~VeskSettingsWindowController()
{
    if (m_filterInstalled && qApp)
        qApp->removeEventFilter(this);
    // The window has no parent, so it must be deleted here. This runs before QObject deletes the
    // child model, so the view never outlives the model it refers to. If the window is already
    // gone, the QPointer is null and the delete does nothing.
    delete m_window;
}

void VeskSettingsWindowController::show(std::optional<VeskSettingsPane> pane)
{
    Defaults& defaults = m_options.tabs.defaults ? *m_options.tabs.defaults : Defaults::standard();
    // Comes before the view is built, since the view's shell reads the selected pane from this
    // model.
    m_model->prepare(pane, defaults);
    if (!m_window) {
        auto* window = new QWidget(nullptr, Qt::Window);
        window->setWindowTitle(QString::fromStdString(localized(VeskSettingsBundleKey, "Kivo Vesk Settings")));
        window->setObjectName(QStringLiteral("VeskSettingsWindow"));
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        VeskSettingsTab::Environment tabs = m_options.tabs;
        // A workflow set on the tabs themselves wins over the controller's general one.
        if (!tabs.uploadWorkflow)
            tabs.uploadWorkflow = m_options.uploadWorkflow;
        m_view = new VeskSettingsView(*m_model, std::move(tabs), m_options.checkUpdates, window);
        layout->addWidget(m_view);
        SettingsWindowConfigurator::configure(
            window, frameAutosaveName, defaults, m_options.clock ? *m_options.clock : Clock::system());
        m_window = window;
    }
    m_window->show();
    m_window->raise();
    VeskWindowActivation::present(*m_window);
}

void VeskSettingsWindowController::showShortcut(std::optional<HotKey> key)
{
    // The pane has to be shown first, because currentTab() looks at the displayed page.
    show(VeskSettingsPane::capture);
    if (key && m_view)
        if (VeskSettingsTab* tab = m_view->currentTab())
            tab->focusShortcut(*key);
}

void VeskSettingsWindowController::showUploadSettings()
{
    // Set before the pane opens, so the notice is already in the model when the page is built.
    m_model->upload().setNotice(std::string(uploadsMissingNotice));
    show(VeskSettingsPane::uploads);
}

void VeskSettingsWindowController::answerNeedsSettings(QObject* context)
{
    // The lambda uses this controller, so `context` must not outlive it.
    connect(&VeskUploadNeedsSettings::shared(), &VeskUploadNeedsSettings::posted, context, [this] { showUploadSettings(); });
}

void VeskSettingsWindowController::installKeyEquivalent()
{
    // A second call does nothing. Without an application the flag stays false, so a later call can
    // still install the filter.
    if (m_filterInstalled || !qApp)
        return;
    qApp->installEventFilter(this);
    m_filterInstalled = true;
}

bool VeskSettingsWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Qt also sends key presses to window objects; taking only those sent to widgets avoids
    // answering one press twice.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is dropped, then the match is exact: Ctrl+Shift with the comma is left
    // alone.
    const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
    // A recorder holding the keyboard takes Ctrl+, as a shortcut to record.
    if (key->key() == Qt::Key_Comma && modifiers == Qt::ControlModifier && !QWidget::keyboardGrabber()) {
        show();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}
