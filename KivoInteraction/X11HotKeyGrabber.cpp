#include "KivoInteraction/X11HotKeyGrabber.h"

#include "KivoInteraction/HotKeyKeys.h"
#include "Platform/Log.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>

namespace kivo {

namespace {

constexpr std::uint16_t xShift = XCB_MOD_MASK_SHIFT, xLock = XCB_MOD_MASK_LOCK, xControl = XCB_MOD_MASK_CONTROL;
constexpr std::uint16_t xAlt = XCB_MOD_MASK_1, xSuper = XCB_MOD_MASK_4;
constexpr std::uint32_t numLockSymbol = 0xff7f;
constexpr std::uint8_t badAccessCode = 10;
// XKB event kinds that mean the keyboard or its layout changed.
constexpr std::uint8_t xkbNewKeyboardNotify = 0, xkbMapNotify = 1;

const Logger& hotKeyLog()
{
    static const Logger logger("org.kivo.KivoInteraction", "HotKeys");
    return logger;
}

std::string keyCodeList(const std::vector<std::uint8_t>& codes)
{
    std::string text;
    for (const auto code : codes) {
        // Appended piece by piece: a temporary string begun with a literal
        // made GCC 12 at -O3 warn of a copy of impossible size.
        if (!text.empty())
            text += ',';
        text += std::to_string(code);
    }
    return text;
}

}

struct X11HotKeyGrabber::KeySymbols {
    xcb_key_symbols_t* symbols = nullptr;
    explicit KeySymbols(xcb_connection_t* connection) : symbols(xcb_key_symbols_alloc(connection)) { }
    ~KeySymbols() { xcb_key_symbols_free(symbols); }
};

std::unique_ptr<X11HotKeyGrabber> X11HotKeyGrabber::forApplication()
{
    auto* app = qGuiApp;
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return nullptr;
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return nullptr;
    auto grabber = std::make_unique<X11HotKeyGrabber>(connection, screen->root);
    app->installNativeEventFilter(grabber.get());
    grabber->m_installed = true;
    return grabber;
}

X11HotKeyGrabber::X11HotKeyGrabber(xcb_connection_t* connection, std::uint32_t rootWindow)
    : m_connection(connection)
    , m_root(rootWindow)
    , m_laterPresses(std::make_unique<QObject>())
{
    const char xkbName[] = "XKEYBOARD";
    auto cookie = xcb_query_extension(m_connection, sizeof(xkbName) - 1, xkbName);
    if (auto* reply = xcb_query_extension_reply(m_connection, cookie, nullptr)) {
        if (reply->present)
            m_xkbFirstEvent = reply->first_event;
        std::free(reply);
    }
    readKeyboard();
}

X11HotKeyGrabber::~X11HotKeyGrabber()
{
    if (m_installed && qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
    for (const auto& taken : m_taken)
        release(taken);
    xcb_flush(m_connection);
}

void X11HotKeyGrabber::readKeyboard()
{
    m_symbols = std::make_unique<KeySymbols>(m_connection);
    // Num Lock sits on whichever modifier the server's map gives it (Mod2 as a rule).
    m_numLockMask = 0;
    xcb_keycode_t* numLockCodes = xcb_key_symbols_get_keycode(m_symbols->symbols, numLockSymbol);
    auto cookie = xcb_get_modifier_mapping(m_connection);
    auto* reply = xcb_get_modifier_mapping_reply(m_connection, cookie, nullptr);
    if (reply && numLockCodes) {
        const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
        const int perModifier = reply->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8 && !m_numLockMask; ++modifier)
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = map[modifier * perModifier + i];
                for (const xcb_keycode_t* n = numLockCodes; code && *n; ++n)
                    if (*n == code)
                        m_numLockMask = static_cast<std::uint16_t>(1u << modifier);
            }
    }
    std::free(reply);
    std::free(numLockCodes);
}

std::uint16_t X11HotKeyGrabber::xModifiers(std::uint32_t modifiers) const
{
    std::uint16_t x = 0;
    if (modifiers & HotKey::commandBit)
        x |= xControl;
    if (modifiers & HotKey::shiftBit)
        x |= xShift;
    if (modifiers & HotKey::optionBit)
        x |= xAlt;
    if (modifiers & HotKey::controlBit)
        x |= xSuper;
    return x;
}

std::vector<std::uint8_t> X11HotKeyGrabber::keyCodesFor(const HotKey& key) const
{
    std::vector<std::uint8_t> keyCodes;
    const auto info = HotKeyKeys::byKeyCode(key.keyCode);
    if (!info)
        return keyCodes;
    if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols->symbols, info->keySymbol)) {
        for (const xcb_keycode_t* code = codes; *code; ++code)
            if (std::find(keyCodes.begin(), keyCodes.end(), *code) == keyCodes.end())
                keyCodes.push_back(*code);
        std::free(codes);
    }
    return keyCodes;
}

bool X11HotKeyGrabber::take(Taken& taken)
{
    m_lastErrorCode = 0;
    taken.keyCodes = keyCodesFor(taken.key);
    if (taken.keyCodes.empty())
        return false;
    taken.modifiers = xModifiers(taken.key.modifiers);
    taken.numLockMask = m_numLockMask;
    ++m_takes;
    const std::uint16_t locks[] = { 0, xLock, m_numLockMask, static_cast<std::uint16_t>(xLock | m_numLockMask) };
    std::vector<xcb_void_cookie_t> cookies;
    for (const auto code : taken.keyCodes)
        for (std::size_t i = 0; i < 4; ++i) {
            if (i >= 2 && !m_numLockMask)
                break;
            cookies.push_back(xcb_grab_key_checked(m_connection, 1, m_root, taken.modifiers | locks[i], code,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    bool complete = true;
    for (auto cookie : cookies)
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            if (complete)
                m_lastErrorCode = error->error_code;
            complete = false;
            std::free(error);
        }
    hotKeyLog().info("Hotkey grab key=" + std::to_string(taken.key.keyCode) + " modifiers="
        + std::to_string(taken.key.modifiers) + " ok=" + (complete ? "1" : "0")
        + " error=" + std::to_string(m_lastErrorCode) + " keycodes=" + keyCodeList(taken.keyCodes));
    if (!complete) {
        // Ungrabbing a variant that another client holds leaves theirs alone:
        // ungrab only ever removes this client's own grabs.
        release(taken);
        xcb_flush(m_connection);
    }
    return complete;
}

void X11HotKeyGrabber::release(const Taken& taken)
{
    // The lock variants the grab was taken with, though Num Lock may sit elsewhere now.
    const std::uint16_t numLock = taken.numLockMask;
    const std::uint16_t locks[] = { 0, xLock, numLock, static_cast<std::uint16_t>(xLock | numLock) };
    for (const auto code : taken.keyCodes)
        for (auto lock : locks)
            xcb_ungrab_key(m_connection, code, m_root, taken.modifiers | lock);
}

bool X11HotKeyGrabber::grab(const HotKey& key)
{
    ungrab(key);
    Taken taken { key, {}, 0 };
    if (!take(taken))
        return false;
    m_taken.push_back(std::move(taken));
    return true;
}

void X11HotKeyGrabber::ungrab(const HotKey& key)
{
    const auto found = std::find_if(m_taken.begin(), m_taken.end(), [&](const Taken& t) { return t.key == key; });
    if (found == m_taken.end())
        return;
    release(*found);
    xcb_flush(m_connection);
    m_taken.erase(found);
}

std::vector<std::uint8_t> X11HotKeyGrabber::keyCodesOf(const HotKey& key) const
{
    for (const auto& taken : m_taken) {
        if (taken.key == key)
            return taken.keyCodes;
    }
    return {};
}

// The server tells of a keyboard change far more often than a key moves: a
// press from another input device (XTest's, a second keyboard) switches the
// core keyboard's source and brings the same notices. A grab let go and taken
// again loses a press that comes in between, so only a combination whose key
// codes or Num Lock modifier really moved is taken anew.
void X11HotKeyGrabber::renewAll()
{
    readKeyboard();
    ++m_renewals;
    std::vector<Taken> renewed;
    bool released = false;
    for (auto taken : m_taken) {
        if (keyCodesFor(taken.key) == taken.keyCodes && taken.numLockMask == m_numLockMask) {
            renewed.push_back(std::move(taken));
            continue;
        }
        release(taken);
        released = true;
        if (take(taken))
            renewed.push_back(std::move(taken));
        else
            hotKeyLog().error("Hotkey lost after a keyboard change key=" + std::to_string(taken.key.keyCode));
    }
    if (released)
        xcb_flush(m_connection);
    m_taken = std::move(renewed);
    if (m_keyboardChanged)
        m_keyboardChanged();
}

namespace {

std::uint32_t& lastPressTimeValue()
{
    static std::uint32_t time = 0; // main thread: the filter runs there
    return time;
}

}

std::uint32_t X11HotKeyGrabber::lastPressTime()
{
    return lastPressTimeValue();
}

void X11HotKeyGrabber::runAfterTheKeysBefore(const HotKey& key, std::uint32_t time)
{
    // Posted, so it runs once Qt has delivered the keys read with it: an Escape
    // just before it has closed the window by then, and the press opens anew
    // what the grab would have. Made while that window still holds the
    // keyboard, it meets its own request under way and is dropped as such;
    // and so it is when a key reached that window after it (the combination
    // pressed on the overlay, then Escape, read together): the window was
    // still taking keys, so the press was made over it, not after it, and
    // must not open a new one once the Escape has closed it.
    const std::uint64_t pressesBefore = m_pressesToOurWindows;
    QTimer::singleShot(0, m_laterPresses.get(), [this, key, time, pressesBefore] {
        if (m_pressesToOurWindows != pressesBefore)
            return;
        lastPressTimeValue() = time;
        if (m_handler)
            m_handler(key);
    });
}

bool X11HotKeyGrabber::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        const std::uint16_t state = press->state & (xShift | xControl | xAlt | xSuper);
        if (press->event != m_root)
            ++m_pressesToOurWindows; // the combination's own press is not counted: it returns below
        for (const auto& taken : m_taken) {
            if (taken.modifiers != state)
                continue;
            if (std::find(taken.keyCodes.begin(), taken.keyCodes.end(), press->detail) == taken.keyCodes.end())
                continue;
            const HotKey key = taken.key;
            const std::uint32_t time = press->time;
            if (press->event != m_root) {
                --m_pressesToOurWindows;
                runAfterTheKeysBefore(key, time);
                return false;
            }
            lastPressTimeValue() = time;
            if (m_handler)
                m_handler(key);
            return true;
        }
        return false;
    }
    if (type == XCB_MAPPING_NOTIFY) {
        const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
        if (mapping->request != XCB_MAPPING_POINTER)
            renewAll();
        return false;
    }
    if (m_xkbFirstEvent && type == m_xkbFirstEvent) {
        // The XKB event's kind is its second byte.
        const std::uint8_t xkbType = reinterpret_cast<const std::uint8_t*>(event)[1];
        if (xkbType == xkbNewKeyboardNotify || xkbType == xkbMapNotify)
            renewAll();
        return false;
    }
    return false;
}

}
