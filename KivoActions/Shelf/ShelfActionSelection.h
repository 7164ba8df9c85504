#pragma once

#include "KivoCore/Files/SecurityScopeLease.h"

#include <QtCore/QRect>
#include <QtCore/QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kivo {

class LocalEffectChannel;

// How the host reaches the shared shelf: installs the action presenter and
// the channel of local effects, reads the selection, clears the shelf and
// holds off its collapse while an action interaction is open. Main thread.
namespace ShelfActionSelection {

void configure(std::function<void(const SelectionSnapshot&)> presentActions, LocalEffectChannel& effectChannel);
std::optional<SelectionSnapshot> currentSnapshot();
std::optional<QRect> visiblePanelFrame();
void removeAll();
void setOwnsActionInteraction(bool owns);
// The selected items in shelf order, with one lease that keeps their own
// leases alive (and opens nothing itself); none when nothing is selected.
std::optional<SelectionSnapshot> snapshot(const std::vector<FileItem>& items, const std::set<QUrl>& selection,
    const std::map<QUrl, std::shared_ptr<const SecurityScopeLease>>& leases);

}

}
