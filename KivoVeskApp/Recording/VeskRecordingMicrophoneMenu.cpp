/*
 * Fills a menu with checkable microphone entries and turns a click into an optional device id. The
 * constructor connects each entry to selectDevice(), which passes the id kept on that entry to the
 * callback. The factory ties this to a model: it reads the stored id each time a menu is made and
 * sends the pick back to the model.
 */
#include "KivoVeskApp/Recording/VeskRecordingMicrophoneMenu.h"

#include "KivoVeskApp/Recording/VeskRecordingControlModel.h"
#include "Platform/Localization.h"

#include <QtCore/QPointer>

namespace kivo {

VeskRecordingMicrophoneMenu::VeskRecordingMicrophoneMenu(const VeskRecordingMicrophoneDevices& devices,
    const std::optional<std::string>& selected, bool isRecording, OnSelect onSelect, QWidget* parent)
    : QMenu(parent)
    , m_isRecording(isRecording)
    , m_onSelect(std::move(onSelect))
{
    if (!devices.supportsRecording) {
        addAction(QString::fromStdString(localized("KivoVeskApp", "No sound server")))->setEnabled(false);
        return;
    }
    QAction* systemDefault = addAction(QString::fromStdString(localized("RecordingMicrophone", "System Default")));
    systemDefault->setCheckable(true);
    systemDefault->setChecked(!selected.has_value());
    systemDefault->setEnabled(!isRecording);
    connect(systemDefault, &QAction::triggered, this, [this, systemDefault] { selectDevice(systemDefault); });
    // An unset device callback counts as an empty list, because calling an empty std::function
    // would throw.
    const auto list = devices.devices ? devices.devices() : std::vector<VeskRecordingMicrophoneDevices::Device> {};
    if (list.empty())
        return;
    addSeparator();
    for (const auto& device : list) {
        QString title = QString::fromStdString(device.name);
        // Qt takes a single ampersand in an action title as a shortcut marker, so "A&B" is passed
        // as "A&&B" to show as written.
        QAction* item = addAction(title.replace('&', QStringLiteral("&&")));
        item->setCheckable(true);
        item->setChecked(selected && *selected == device.id);
        item->setEnabled(!isRecording);
        item->setData(QString::fromStdString(device.id));
        connect(item, &QAction::triggered, this, [this, item] { selectDevice(item); });
    }
}

void VeskRecordingMicrophoneMenu::selectDevice(QAction* item)
{
    if (m_isRecording || !item || !item->isEnabled() || !actions().contains(item) || !m_onSelect)
        return;
    const QVariant data = item->data();
    // The default entry never had data set, so its variant is not a string and gives nullopt,
    // while a device entry gives its id.
    m_onSelect(data.typeId() == QMetaType::QString ? std::optional<std::string>(data.toString().toStdString()) : std::nullopt);
}

std::function<QMenu*()> VeskRecordingMicrophoneMenu::factory(VeskRecordingControlModel& model, VeskRecordingMicrophoneDevices devices)
{
    return [weak = QPointer<VeskRecordingControlModel>(&model), devices]() -> QMenu* {
        if (!weak)
            return new QMenu;
        // No parent is passed, so the caller has to dispose of the menu.
        return new VeskRecordingMicrophoneMenu(devices, weak->options().microphoneDeviceID, false,
            [weak](std::optional<std::string> id) {
                if (weak)
                    weak->setMicrophoneDevice(std::move(id));
            });
    };
}

}
