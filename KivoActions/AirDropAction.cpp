/*
 * Sends the selected items to one paired device through KdeConnectDevices. perform finds the
 * devices in reach, has one of them picked, and shares all item URLs with it in a single call. The
 * picker is a callable held in m_pick, so perform itself does not depend on the dialog.
 */
#include "KivoActions/AirDropAction.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/FileActionError.h"
#include "KivoActions/MainThreadCall.h"

#include "Platform/CancelledError.h"

#include <QtWidgets/QInputDialog>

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
    // Qt widgets may be used only on the main thread, so the picker runs there whatever thread
    // perform is on. The lambda refers to the local device list, which works because the pick is
    // returned before perform goes on.
    std::optional<NearbyDevice> picked = callOnMainThread([&] { return m_pick(devices); });
    // No pick ends the run as cancelled rather than failed, and nothing has been shared by then.
    if (!picked)
        throw CancelledError();
    std::vector<QUrl> urls;
    for (const FileItem& item : request.items)
        urls.push_back(item.url);
    m_devices.share(picked->id, urls);
    return handedOnResult(int(request.items.size()), actionsText("Sent via AirDrop"), progress);
}

std::optional<NearbyDevice> AirDropAction::pickWithDialog(const std::vector<NearbyDevice>& devices)
{
    QStringList names;
    for (const NearbyDevice& device : devices)
        names << QString::fromStdString(device.name);
    bool accepted = false;
    QString chosen = QInputDialog::getItem(nullptr, QString::fromStdString(actionsText("AIRDROP")),
        QString::fromStdString(actionsText("Send to:")), names, 0, false, &accepted);
    if (!accepted)
        return std::nullopt;
    // The box is not editable, so the answer is one of the names offered. names was filled in the
    // order of devices, so a position in one is valid in the other.
    qsizetype index = names.indexOf(chosen);
    return index < 0 ? std::nullopt : std::optional<NearbyDevice>(devices[std::size_t(index)]);
}

}
