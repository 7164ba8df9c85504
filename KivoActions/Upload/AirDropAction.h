#pragma once

#include "KivoActions/FileAction.h"
#include "KivoActions/Upload/KdeConnectDevices.h"

#include <functional>
#include <optional>

namespace kivo {

// Sends the selected files to a nearby device with KDE Connect: its paired
// devices that can be reached now are offered in a small picker each time
// (nothing is remembered), and the files go to the one the user picks.
class AirDropAction : public OptionlessFileAction {
public:
    // Main thread: shows the devices and returns; `done` gets the device the
    // user picked, or nothing when they cancelled, once, on the main thread.
    using PickedDevice = std::function<void(std::optional<NearbyDevice>)>;
    using PickDevice = std::function<void(const std::vector<NearbyDevice>&, PickedDevice done)>;

    AirDropAction(); // the session bus and our device picker
    AirDropAction(KdeConnectDevices devices, PickDevice pick) : m_devices(std::move(devices)), m_pick(std::move(pick)) { }

    OperationDescriptor descriptor() const override;
    // Throws FileActionError::unavailable("KDE Connect") when the service is
    // not running, FileActionError::failed when no paired device is in
    // reach, CancelledError when the user closes the picker, and KDE
    // Connect's own error when sending fails.
    JobResult perform(const OperationRequest& request, const ProgressFunction& progress) override;
    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;

    // The picker shown by default: a small window listing the devices by name.
    static void pickWithDialog(const std::vector<NearbyDevice>& devices, PickedDevice done);

protected:
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<AirDropAction>(*this); }

private:
    KdeConnectDevices m_devices;
    PickDevice m_pick;
};

}
