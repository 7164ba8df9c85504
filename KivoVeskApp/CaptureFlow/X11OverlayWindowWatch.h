#pragma once

#include <QtCore/QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <vector>

namespace kivo {

// Tells when another client takes an overlay window off the screen: destroys
// it (xdotool windowclose, xkill's window form) or unmaps it. The overlay's
// windows are unmanaged, so no window manager's close reaches them as a close
// request; without this the overlay would wait for a choice from windows that
// are gone, and every later capture would be refused. An unmap the
// application asked for itself is not reported: the window is looked up and
// counts only when it really is off the screen. X11 only; elsewhere it
// watches nothing.
class X11OverlayWindowWatch final : public QAbstractNativeEventFilter {
public:
    // Which window went and whether it was destroyed (a destroyed window
    // cannot be shown again).
    using Lost = std::function<void(std::uint32_t window, bool destroyed)>;

    explicit X11OverlayWindowWatch(Lost lost);
    ~X11OverlayWindowWatch() override;
    X11OverlayWindowWatch(const X11OverlayWindowWatch&) = delete;
    X11OverlayWindowWatch& operator=(const X11OverlayWindowWatch&) = delete;

    // Watches these windows (native ids) from now on, instead of any before.
    void watch(std::vector<std::uint32_t> windows);
    void clear();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool isWatched(std::uint32_t window) const;
    void lose(std::uint32_t window, bool destroyed);
    enum class WindowState { shown, unmapped, gone };
    static WindowState stateOf(std::uint32_t window);

    Lost m_lost;
    std::vector<std::uint32_t> m_windows;
    bool m_installed = false;
};

}
