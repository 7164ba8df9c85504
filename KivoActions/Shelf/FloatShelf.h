#pragma once

#include "KivoActions/FloatShelfAccess.h"
#include "KivoActions/Shelf/FloatShelfState.h"
#include "KivoActions/Shelf/ShelfCollapseClock.h"
#include "KivoActions/Shelf/ShelfPreviewLoader.h"
#include "KivoCore/Files/SecurityScopeLease.h"
#include "KivoCore/Jobs/LocalEffect.h"
#include "Platform/CancellationToken.h"

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QUuid>
#include <QtGui/QImage>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace kivo {

class Defaults;
class FloatSurface;
class LocalEffectChannel;

// Changes whenever the shelf's files or selection change, so that whatever
// shows the current selection recomputes. One per process.
class ShelfSelectionObservation : public QObject {
    Q_OBJECT
public:
    static ShelfSelectionObservation& shared();
    std::uint64_t revision() const { return m_revision; }
    void advance(); // wraps around at 2^64

signals:
    void revisionChanged(std::uint64_t revision);

private:
    std::uint64_t m_revision = 0;
};

// The floating shelf on which the user parks files: owns the files, their
// pictures, metadata lines and access, the panel and its surface, the
// collapse clock and the following of the family's renames and moves.
// Main thread only.
class FloatShelf : public QObject, public FloatShelfAccess {
    Q_OBJECT
public:
    using Presenter = std::function<void(const SelectionSnapshot&)>;

    static FloatShelf& shared();
    // Makes the shared shelf the one the float file action hands files to;
    // the program calls it once at start.
    static void installAsShared();
    explicit FloatShelf(Clock& clock, Defaults& defaults, ShelfPreviewLoader::Sources previewSources = ShelfPreviewLoader::defaultSources());
    ~FloatShelf() override;

    const std::vector<FileItem>& items() const { return m_items; }
    const FloatShelfState& state() const { return m_state; }
    // Runs the state hook: a selection change advances the revision; the collapse clock is re-armed.
    void setState(FloatShelfState state);
    // Stamps the last interaction with now, which restarts the collapse delay.
    void touch();
    bool listMode() const { return m_listMode; }
    const std::map<QUrl, QImage>& previews() const { return m_previews; }
    const std::map<QUrl, std::string>& metadata() const { return m_metadata; }
    const std::map<QUrl, std::shared_ptr<const SecurityScopeLease>>& scopeLeases() const { return m_scopeLeases; }
    const Presenter& presentActions() const { return m_presentActions; }
    bool isPreviewLoading(const QUrl& url) const { return m_previewTasks.count(url) != 0; }
    FloatSurface* surface() const { return m_surface; }
    QWidget* panel() const;
    const std::optional<QPoint>& expandedOrigin() const { return m_expandedOrigin; }
    bool isCollapsePending() const { return m_collapseClock.isPending(); }
    // Where pictures, page counts and durations come from: the host installs
    // its readers; files whose preview starts afterwards use them.
    void setPreviewSources(ShelfPreviewLoader::Sources sources) { m_previewSources = std::move(sources); }

    void add(const std::vector<FileItem>& items) override;
    void show() override;
    void expand();
    void collapse();
    void remove(const std::vector<QUrl>& urls);
    void setListMode(bool listMode);
    bool canPresentActions() const;
    void setOwnsActionInteraction(bool owns);
    void connect(Presenter presentActions, LocalEffectChannel& effectChannel);
    void layoutPanel(bool animated);
    void scheduleCollapse();
    void startPreviewTasks();
    // Follows the renames and moves of shelf files that one job published.
    void apply(const LocalEffectEvent& event);

    // From the panel's window.
    void panelBecameKey();
    void panelResignedKey();
    void panelMoved();

    static int expandedHeight(int itemCount, bool listMode);
    static constexpr int panelWidth = 280;
    static constexpr QSize collapsedSize { 60, 86 };

private:
    struct Link;
    void makePanel();
    void itemsChanged(const std::vector<FileItem>& previous);
    void collapseClockFired();
    QImage iconFor(const QUrl& url) const;

    std::vector<FileItem> m_items;
    FloatShelfState m_state;
    bool m_listMode = false;
    std::map<QUrl, QImage> m_previews;
    std::map<QUrl, std::string> m_metadata;
    std::map<QUrl, std::shared_ptr<const SecurityScopeLease>> m_scopeLeases;
    Presenter m_presentActions;
    LocalEffectChannel* m_effectChannel = nullptr;
    std::optional<QUuid> m_effectSubscription;
    std::map<QUrl, CancellationToken> m_previewTasks;
    std::unique_ptr<QWidget> m_panel;
    FloatSurface* m_surface = nullptr;
    ShelfCollapseClock m_collapseClock;
    std::optional<QPoint> m_expandedOrigin; // bottom-left corner of the expanded panel
    bool m_positioning = false;
    std::optional<QPoint> m_placedTopLeft;
    Defaults& m_defaults;
    ShelfPreviewLoader::Sources m_previewSources;
    std::shared_ptr<Link> m_link;
};

}
