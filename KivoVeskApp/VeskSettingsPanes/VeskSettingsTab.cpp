/*
 * Builds one settings pane as a page of sections and keeps it in step with the stored settings,
 * the screen-capture permission and the recording capabilities. The constructor loads m_state and
 * builds the page from it; a later change updates m_state first and then rebuilds the page if this
 * pane shows it. Because the state outlives the page, an error message survives a rebuild. Values
 * set in the environment replace the system's own answers for defaults, permission and
 * capabilities. Answers from the background probe are brought to the main thread before they touch
 * the tab.
 */
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsTab.h"

#include "KivoVesk/Capture/VeskScreenRecordingAccess.h"
#include "KivoVeskApp/Recording/VeskRecordingPreferences.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsSwitch.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskShortcutRecorder.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSymbolImage.h"
#include "PlissaSettings/SettingsRow.h"
#include "PlissaSettings/SettingsSection.h"
#include "Platform/Defaults.h"
#include "Platform/Localization.h"
#include "Platform/SerialExecutor.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace kivo {

VeskSettingsTab::VeskSettingsTab(VeskSettingsPane pane, Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_pane(pane)
    , m_environment(std::move(environment))
    , m_capabilities(m_environment.capabilities
              ? *m_environment.capabilities
              : RecordingCapabilities::ifProbed().value_or(RecordingCapabilities::provisional()))
{
    // A permission given by the environment is used as it is, and the system is not asked.
    const bool granted = m_environment.permissionGranted ? *m_environment.permissionGranted
                                                         : VeskScreenRecordingAccess::shared().preflight();
    m_state = VeskSettingsTabState::load(defaults(), m_capabilities, granted);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    setAccessibleName(text(VeskSettingsPanes::titleKey(pane).c_str()));
    buildSections();
    // Capabilities from the environment are final, so no probe is started for them.
    if (!m_environment.capabilities && !RecordingCapabilities::ifProbed())
        followCapabilitiesProbe();
    // The screen-capture state is asked again whenever the app comes forward:
    // the user may have changed it meanwhile.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // The microphone is looked at only while its option is on.
        if (state == Qt::ApplicationActive) {
            refreshPermission();
            if (m_state.recordingOptions.microphone)
                refreshMicrophoneAccess();
        }
    });
}

void VeskSettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_state.recordingOptions.microphone)
        refreshMicrophoneAccess();
}

VeskSettingsTab::~VeskSettingsTab()
{
    // Moves the shared count on, so a number noted earlier no longer equals it.
    ++*m_destinationGeneration;
}

Defaults& VeskSettingsTab::defaults() const
{
    return m_environment.defaults ? *m_environment.defaults : Defaults::standard();
}

QString VeskSettingsTab::text(const char* english) const
{
    return QString::fromStdString(localized(VeskSettingsBundleKey, english));
}

// Finds recorders of the current page only, and gives null for a name that has no row there.
VeskShortcutRecorder* VeskSettingsTab::recorder(const std::string& shortcut) const
{
    for (const auto& [name, recorder] : m_recorders)
        if (name == shortcut)
            return recorder;
    return nullptr;
}

// The accessory becomes the parent of the widgets passed in. It has no parent itself, so the
// caller must place it in a row.
QWidget* VeskSettingsTab::rowAccessory(std::initializer_list<QWidget*> content) const
{
    auto* accessory = new QWidget;
    auto* row = new QHBoxLayout(accessory);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (QWidget* widget : content)
        row->addWidget(widget, 0, Qt::AlignVCenter);
    // A row of buttons on its own in a section keeps them at its leading edge.
    row->addStretch();
    return accessory;
}

QWidget* VeskSettingsTab::makeRow(const char* titleKey, std::initializer_list<QWidget*> accessory) const
{
    return makeRow(text(titleKey), accessory);
}

QWidget* VeskSettingsTab::makeRow(const QString& title, std::initializer_list<QWidget*> accessory) const
{
    return new SettingsRow(title, std::nullopt, rowAccessory(accessory));
}

// The switch takes its first state in its constructor, before this connection, so building a page
// does not run `changed`. With the tab as context, the handler is also dropped when the tab goes.
QWidget* VeskSettingsTab::makeSwitch(const QString& title, bool on, std::function<void(bool)> changed)
{
    auto* toggle = new VeskSettingsSwitch(title, on);
    connect(toggle, &QAbstractButton::toggled, this, std::move(changed));
    return toggle;
}

QLabel* VeskSettingsTab::makeErrorLabel(const QString& message)
{
    auto* label = new QLabel;
    // Messages are shown literally, even when they contain something that looks like markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(message);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, PlissaChrome::danger().color());
    label->setPalette(palette);
    return label;
}

bool VeskSettingsTab::event(QEvent* event)
{
    // The label's colour was set explicitly, so it does not follow a theme change and is read
    // again here.
    if (event->type() == QEvent::PaletteChange && m_errorLine) {
        QPalette palette = m_errorLine->palette();
        palette.setColor(QPalette::WindowText, PlissaChrome::danger().color());
        m_errorLine->setPalette(palette);
    }
    return QWidget::event(event);
}

// The encoders are probed off the main thread (loading FFmpeg and timing
// HEVC takes seconds): the pane opens with what every machine has and shows
// the rest when the answer comes. Only the Recording pane shows what the
// answer changes; any other pane is left as it is, since building it again
// would drop a key cap or field the user may be typing into at that moment.
void VeskSettingsTab::followCapabilitiesProbe()
{
    // The tab may be closed before the probe ends. The answer is therefore posted to qApp, which
    // outlasts the tab, and the pointer is tested only once the call runs on the main thread.
    QPointer<VeskSettingsTab> tab(this);
    RecordingCapabilities::probeInBackground([tab](const RecordingCapabilities& probed) {
        QMetaObject::invokeMethod(
            qApp,
            [tab, probed] {
                if (!tab)
                    return;
                tab->m_capabilities = probed;
                // The options were first loaded against the provisional capabilities, so they are
                // read again from the defaults against the probed ones.
                tab->m_state.recordingOptions = VeskRecordingPreferences(tab->defaults()).load(probed);
                if (tab->m_pane == VeskSettingsPane::recording)
                    tab->rebuild();
            },
            Qt::QueuedConnection);
    });
}

void VeskSettingsTab::rebuild()
{
    buildSections();
}

void VeskSettingsTab::buildSections()
{
    if (m_page) {
        // A rebuild may come from inside a row's own handler: the old page
        // goes once control is back in the event loop.
        m_page->hide();
        m_page->deleteLater();
    }
    // Emptied before the new page is filled, so that recorder() cannot return a widget of the page
    // being dropped.
    m_recorders.clear();
    m_shortcutMessage = nullptr;
    m_page = new SettingsPage(text(VeskSettingsPanes::titleKey(m_pane).c_str()), this);
    switch (m_pane) {
    case VeskSettingsPane::general:
        addGeneralSections();
        break;
    case VeskSettingsPane::capture:
        addCaptureSection();
        break;
    case VeskSettingsPane::recording:
        addRecordingSection();
        break;
    case VeskSettingsPane::output:
        addOutputSections();
        break;
    // No sections are added for these two, which leaves the error row as the page's only content.
    case VeskSettingsPane::uploads:
    case VeskSettingsPane::about:
        break;
    }
    // The pane's last row: what went wrong with the last action, if anything.
    auto* errors = new SettingsSection(std::nullopt);
    auto* line = new QWidget;
    auto* lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    icon->setPixmap(QPixmap::fromImage(
        PlissaSymbolImage::tintedImage(PlissaSymbol(PlissaIcon::error), PlissaChrome::danger().color(), 16)));
    // Replaces the pointer to the old page's label, so later messages go to the visible page.
    m_errorLine = makeErrorLabel(QString());
    lineLayout->addWidget(icon, 0, Qt::AlignTop);
    lineLayout->addWidget(m_errorLine, 1);
    errors->addRow(line);
    m_page->addSection(errors);
    // An empty section would still take up room, so it is hidden while there is no error. A
    // message set before a rebuild comes back from m_state here.
    errors->setVisible(m_state.error.has_value());
    m_errorLine->setText(QString::fromStdString(m_state.error.value_or("")));
    m_layout->addWidget(m_page);
}

// Passing nothing clears the message and hides its section. The message is stored even when there
// is no label yet, and the next build shows it.
void VeskSettingsTab::setError(std::optional<std::string> message)
{
    m_state.error = std::move(message);
    if (!m_errorLine)
        return;
    m_errorLine->setText(QString::fromStdString(m_state.error.value_or("")));
    // The line's section box.
    for (QWidget* box = m_errorLine->parentWidget(); box; box = box->parentWidget())
        if (auto* section = qobject_cast<SettingsSection*>(box)) {
            // The label sits some levels below its section, so the walk upwards stops at the first
            // SettingsSection. Hiding that takes the icon along with the text.
            section->setVisible(m_state.error.has_value());
            break;
        }
}

void VeskSettingsTab::refreshPermission()
{
    const bool granted = m_environment.permissionGranted ? *m_environment.permissionGranted
                                                         : VeskScreenRecordingAccess::shared().preflight();
    // Coming forward with nothing changed must not rebuild the page, which would throw away its
    // widgets and whatever is being typed in them.
    if (granted == m_state.permissionGranted)
        return;
    m_state.permissionGranted = granted;
    // Other panes only store the new answer and keep their page.
    if (m_pane == VeskSettingsPane::general)
        rebuild();
}

}
