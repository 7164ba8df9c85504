/*
 * Offers the paired devices in reach, waits for the user's choice and hands the selected files'
 * URLs to that device. The picker is started on the main thread and returns before there is an
 * answer, so a promise carries the choice back to perform. Perform itself may run on a worker or
 * on the main thread, and each case waits in its own way. An empty choice ends the run as a
 * cancellation before anything is shared.
 */
#include "KivoActions/Upload/AirDropAction.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/FileActionError.h"
#include "KivoActions/MainThreadCall.h"

#include "Platform/CancelledError.h"

#include <QtWidgets/QInputDialog>

#include <QtCore/QEventLoop>

#include <atomic>
#include <future>

namespace kivo {

AirDropAction::AirDropAction()
    : AirDropAction(KdeConnectDevices(), &AirDropAction::pickWithDialog)
{
}

OperationDescriptor AirDropAction::descriptor() const
{
    return fileActionDescriptor({ "action.airdrop", "AIRDROP", "dot.radiowaves.left.and.right" });
}

RecipeCapabilities AirDropAction::recipeCapabilities() const
{
    return RecipeCapabilities::of({ RecipeCapabilities::requiresInteraction, RecipeCapabilities::requiresConfirmation, RecipeCapabilities::sharing });
}

std::string AirDropAction::recipeSummary() const
{
    return actionsText("AirDrop · Choose recipients each time");
}

JobResult AirDropAction::perform(const OperationRequest& request, const ProgressFunction& progress)
{
    if (request.items.empty())
        return emptySelectionResult(progress);
    std::vector<NearbyDevice> devices = m_devices.reachablePairedDevices();
    if (devices.empty())
        throw FileActionError::failed(actionsText("No paired device is in reach. Open KDE Connect on the device and try again."));
    // The picker runs in the main thread's own loop; a worker waits for its
    // answer, and a run on the main thread itself waits in a local loop.
    auto answer = std::make_shared<std::promise<std::optional<NearbyDevice>>>();
    std::future<std::optional<NearbyDevice>> pickedLater = answer->get_future();
    // Stays null on a worker, where get() below does the blocking. Blocking the main thread that
    // way would keep the picker from ever being answered.
    QEventLoop* waiting = nullptr;
    QEventLoop localLoop;
    if (MainThread::isCurrent())
        waiting = &localLoop;
    auto answered = std::make_shared<std::atomic<bool>>(false);
    callOnMainThread([&] {
        m_pick(devices, [answer, answered, waiting](std::optional<NearbyDevice> device) {
            answer->set_value(std::move(device));
            answered->store(true);
            if (waiting)
                waiting->quit();
        });
    });
    // A pick function may answer before callOnMainThread returns. Its quit() then reaches a loop
    // that is not running and has no effect, so exec() would wait forever without this check.
    if (waiting && !answered->load())
        localLoop.exec();
    std::optional<NearbyDevice> picked = pickedLater.get();
    if (!picked)
        throw CancelledError();
    std::vector<QUrl> urls;
    for (const FileItem& item : request.items)
        urls.push_back(item.url);
    m_devices.share(picked->id, urls);
    return handedOnResult(int(request.items.size()), actionsText("Sent via AirDrop"), progress);
}

void AirDropAction::pickWithDialog(const std::vector<NearbyDevice>& devices, PickedDevice done)
{
    QStringList names;
    for (const NearbyDevice& device : devices)
        names << QString::fromStdString(device.name);
    // Lives on the heap because open() returns at once; WA_DeleteOnClose frees it after the user
    // has answered.
    auto* dialog = new QInputDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName("NearbyDevicePicker");
    dialog->setWindowTitle(QString::fromStdString(actionsText("AIRDROP")));
    dialog->setLabelText(QString::fromStdString(actionsText("Send to:")));
    dialog->setComboBoxItems(names);
    dialog->setComboBoxEditable(false);
    QObject::connect(dialog, &QInputDialog::finished, dialog, [dialog, devices, done](int result) {
        // Names were added in the order of devices, so an index in the one fits the other. Closing
        // the dialog without accepting answers nullopt, which still ends the wait in perform.
        qsizetype index = dialog->comboBoxItems().indexOf(dialog->textValue());
        bool picked = result == QDialog::Accepted && index >= 0;
        done(picked ? std::optional<NearbyDevice>(devices[std::size_t(index)]) : std::nullopt);
    });
    dialog->open();
}

}
