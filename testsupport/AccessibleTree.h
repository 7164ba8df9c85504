#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantList>

class QDBusConnection;

#include <cstdint>
#include <string>
#include <vector>

namespace kivo::test {

// One object of the desktop's accessibility tree: the bus name of the
// application that shows it and its path there.
struct AccessibleObject {
    QString service;
    QString path;
};

// A client of the desktop's accessibility bus (AT-SPI over D-Bus), as a screen
// reader reads other programs' windows: for tests that must know what the
// desktop's own dialogs show before they answer them. The bus is the one the
// session bus names (org.a11y.Bus). One connection from construction to
// destruction; usable from any one thread.
class AccessibleTree {
public:
    // AT-SPI's state bits that the tests read.
    enum State : int { active = 1, selected = 23, sensitive = 24, showing = 25 };

    AccessibleTree();
    // The accessibility bus that the session bus at `sessionBusAddress` names
    // (a private session's, whose programs the test started).
    explicit AccessibleTree(const QString& sessionBusAddress);
    ~AccessibleTree();
    AccessibleTree(const AccessibleTree&) = delete;
    AccessibleTree& operator=(const AccessibleTree&) = delete;

    // Whether the bus was reached; failure() says why not, or why the last call failed.
    bool connected() const { return m_connected; }
    const std::string& failure() const { return m_failure; }

    // The applications that show something (the registry's children).
    std::vector<AccessibleObject> applications();
    std::vector<AccessibleObject> children(const AccessibleObject& object);
    QString name(const AccessibleObject& object);
    // AT-SPI's name of the role: "window", "list", "list item", "button", ...
    QString role(const AccessibleObject& object);
    // The state bits, one per AT-SPI state (bit `State::showing` and so on).
    std::uint64_t states(const AccessibleObject& object);
    static bool has(std::uint64_t states, State state) { return (states >> state) & 1u; }

    // Selects a list's child by its index (never unselects, unlike a click
    // on a row that toggles); true when the application did.
    bool selectChild(const AccessibleObject& list, int index);
    // Runs the object's action by its index (a button's first is its click).
    bool doAction(const AccessibleObject& object, int index);

private:
    void connectThrough(const QDBusConnection& session);
    bool call(const AccessibleObject& object, const QString& interface, const QString& method, const QVariantList& arguments,
        QVariantList* reply);

    QString m_connectionName;
    bool m_connected = false;
    std::string m_failure;
};

}
