/*
 * Looks at and acts on other programs' interface objects through blocking D-Bus calls. The
 * constructors ask a session bus where the accessibility bus is and open a connection to it under
 * a name unique to the instance. The public queries all go through call(), which finds that
 * connection again by its name and refuses at once when it was never made. A failed query returns
 * an empty value and leaves its reason in m_failure, which a later success does not clear, so read
 * it only after a failure.
 */
#include "testsupport/AccessibleTree.h"

#include <QtCore/QUuid>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>

#include <algorithm>

namespace kivo::test {

namespace {

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
// A busy desktop answers late; a call that gets nothing in this time failed.
constexpr int accessibleCallLimitMs = 10000;

// Unpacks an array of structs, each a bus name and an object path. A value that holds no D-Bus
// array gives an empty list, so a caller cannot tell an unexpected reply from an object without
// children.
std::vector<AccessibleObject> accessibleObjectsOf(const QVariant& value)
{
    std::vector<AccessibleObject> objects;
    const QDBusArgument list = value.value<QDBusArgument>();
    if (list.currentType() != QDBusArgument::ArrayType)
        return objects;
    list.beginArray();
    while (!list.atEnd()) {
        AccessibleObject object;
        QDBusObjectPath path;
        list.beginStructure();
        list >> object.service >> path;
        list.endStructure();
        object.path = path.path();
        objects.push_back(object);
    }
    list.endArray();
    return objects;
}

}

// Qt keeps connections in one table for the process, by name. The random part of the name keeps
// two trees from sharing a connection, which the first destructor would otherwise close for both.
AccessibleTree::AccessibleTree()
    : m_connectionName(QStringLiteral("kivo-accessibility-%1").arg(QUuid::createUuid().toString(QUuid::Id128)))
{
    connectThrough(QDBusConnection::sessionBus());
}

AccessibleTree::AccessibleTree(const QString& sessionBusAddress)
    : m_connectionName(QStringLiteral("kivo-accessibility-%1").arg(QUuid::createUuid().toString(QUuid::Id128)))
{
    const QString sessionName = m_connectionName + QStringLiteral("-session");
    connectThrough(QDBusConnection::connectToBus(sessionBusAddress, sessionName));
    // The session connection serves only to learn the accessibility bus address, so it is dropped
    // whether or not that worked.
    QDBusConnection::disconnectFromBus(sessionName);
}

void AccessibleTree::connectThrough(const QDBusConnection& session)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage answer = session.call(ask, QDBus::Block, accessibleCallLimitMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
        m_failure = "the session names no accessibility bus: " + answer.errorMessage().toStdString();
        return;
    }
    const QDBusConnection bus = QDBusConnection::connectToBus(answer.arguments().front().toString(), m_connectionName);
    m_connected = bus.isConnected();
    if (!m_connected)
        m_failure = "the accessibility bus cannot be reached: " + bus.lastError().message().toStdString();
}

AccessibleTree::~AccessibleTree()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
}

// A reply without arguments counts as a failure here, which is what lets the callers use
// reply.front() unchecked. The reply is written only on success.
bool AccessibleTree::call(const AccessibleObject& object, const QString& interface, const QString& method,
    const QVariantList& arguments, QVariantList* reply)
{
    if (!m_connected)
        return false;
    QDBusMessage message = QDBusMessage::createMethodCall(object.service, object.path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage answer = QDBusConnection(m_connectionName).call(message, QDBus::Block, accessibleCallLimitMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
        m_failure = method.toStdString() + ": " + answer.errorMessage().toStdString();
        return false;
    }
    if (reply)
        *reply = answer.arguments();
    return true;
}

std::vector<AccessibleObject> AccessibleTree::applications()
{
    return children({ QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root") });
}

std::vector<AccessibleObject> AccessibleTree::children(const AccessibleObject& object)
{
    QVariantList reply;
    if (!call(object, accessibleInterface, QStringLiteral("GetChildren"), {}, &reply))
        return {};
    return accessibleObjectsOf(reply.front());
}

// The name is a D-Bus property, not a method, so the answer is a variant inside the reply and has
// to be unwrapped. An unnamed object and a failed call both give an empty string.
QString AccessibleTree::name(const AccessibleObject& object)
{
    QVariantList reply;
    if (!call(object, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
            { QString::fromLatin1(accessibleInterface), QStringLiteral("Name") }, &reply))
        return {};
    return reply.front().value<QDBusVariant>().variant().toString();
}

QString AccessibleTree::role(const AccessibleObject& object)
{
    QVariantList reply;
    if (!call(object, accessibleInterface, QStringLiteral("GetRoleName"), {}, &reply))
        return {};
    return reply.front().toString();
}

std::uint64_t AccessibleTree::states(const AccessibleObject& object)
{
    QVariantList reply;
    if (!call(object, accessibleInterface, QStringLiteral("GetState"), {}, &reply))
        return 0;
    // Two 32-bit words, the low states first.
    QList<uint> words;
    const QVariant value = reply.front();
    // The array can arrive still marshalled, as a QDBusArgument, or already as a list; both forms
    // end up in words.
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> words;
    else
        words = value.value<QList<uint>>();
    std::uint64_t bits = 0;
    // At most two words fit: a third would shift by 64, which is undefined for a 64-bit value. The
    // widening comes before the shift for the same reason. For example, the words 0x02000002 and 0
    // set bits 1 and 25, so has() answers true for active and showing.
    for (int word = 0; word < std::min<int>(words.size(), 2); ++word)
        bits |= std::uint64_t(words.at(word)) << (32 * word);
    return bits;
}

// False covers both a failed call and an application that answered no; only the first changes
// failure().
bool AccessibleTree::selectChild(const AccessibleObject& list, int index)
{
    QVariantList reply;
    return call(list, QStringLiteral("org.a11y.atspi.Selection"), QStringLiteral("SelectChild"), { index }, &reply)
        && reply.front().toBool();
}

bool AccessibleTree::doAction(const AccessibleObject& object, int index)
{
    QVariantList reply;
    return call(object, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), { index }, &reply)
        && reply.front().toBool();
}

}
