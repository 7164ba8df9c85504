/*
 * Holds two portal settings as atomic numbers, with -1 for no value, and emits changed() when a
 * stored number becomes a different one. The constructor subscribes first, then asks for the
 * values with short blocking calls, and hands what ran out of time to asynchronous ones. Blocking
 * replies, late replies and signals all go through unwrapUnsigned and take, so they are stored
 * alike. The static read shares ask but touches no stored state.
 */
#include "PlissaCore/PortalAppearanceSettings.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace kivo {

namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";

std::optional<unsigned> unwrapUnsigned(QVariant value)
{
    // Read() answers a variant inside a variant; ReadOne() a single one.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const unsigned number = value.toUInt(&ok);
    // Text or another type that is no number becomes none, not 0, because 0 is a valid portal
    // answer.
    if (!ok)
        return std::nullopt;
    return number;
}

QDBusMessage settingCall(const char* method, const char* key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, method);
    call << QString::fromLatin1(appearanceNamespace) << QString::fromLatin1(key);
    return call;
}

// A wait that expires can come back under more than one of these error types; all three count as
// late rather than refused.
bool isOutOfTime(const QDBusError& error)
{
    return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout
        || error.type() == QDBusError::TimedOut;
}

}

PortalAppearanceSettings::PortalAppearanceSettings(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    // Subscribed before the first read, so a change that falls between the two is not lost.
    m_bus.connect(portalService, portalPath, portalInterface, "SettingChanged", this,
        SLOT(settingChanged(QString, QString, QDBusVariant)));
    const Answer scheme = ask(m_bus, "color-scheme", firstAnswerMilliseconds);
    // After one expired wait contrast gets no blocking call either: a silent portal costs one wait
    // of 250 ms, not two.
    if (scheme.outcome == Outcome::outOfTime) {
        askWithoutWaiting("color-scheme", "ReadOne");
        askWithoutWaiting("contrast", "ReadOne");
        return;
    }
    take(m_colorScheme, scheme.value);
    const Answer contrast = ask(m_bus, "contrast", firstAnswerMilliseconds);
    if (contrast.outcome == Outcome::outOfTime)
        askWithoutWaiting("contrast", "ReadOne");
    else
        take(m_contrast, contrast.value);
}

std::optional<unsigned> PortalAppearanceSettings::read(const QDBusConnection& bus, const char* key,
    int timeoutMilliseconds)
{
    return ask(bus, key, timeoutMilliseconds).value;
}

PortalAppearanceSettings::Answer PortalAppearanceSettings::ask(const QDBusConnection& connection, const char* key,
    int timeoutMilliseconds)
{
    QDBusConnection bus = connection;
    if (!bus.isConnected())
        return {};
    for (const char* method : { "ReadOne", "Read" }) {
        const QDBusMessage reply = bus.call(settingCall(method, key), QDBus::Block, timeoutMilliseconds);
        // A reply that holds no number still counts as answered, with an empty value, so it is not
        // asked for again.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            return { Outcome::answered, unwrapUnsigned(reply.arguments().first()) };
        const QDBusError error(reply);
        // Trying Read() after an expired wait would only spend the same timeout a second time.
        if (isOutOfTime(error))
            return { Outcome::outOfTime, std::nullopt };
        // Only a portal that does not know ReadOne() is worth asking again.
        if (error.type() != QDBusError::UnknownMethod)
            return {};
    }
    return {};
}

void PortalAppearanceSettings::askWithoutWaiting(const char* key, const char* method)
{
    // As a child of this object a pending watcher dies with it, so the lambda cannot run on a
    // destroyed object. key and method are captured as bare pointers and must outlive the call, as
    // string literals do.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(settingCall(method, key)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key, method](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            if (std::atomic<long long>* slot = slotFor(QString::fromLatin1(key)))
                take(*slot, unwrapUnsigned(reply.arguments().first()));
            return;
        }
        // The check on the method ends the chain: a portal that knows neither is not asked a third
        // time. Any other error leaves the stored value as it was.
        if (QDBusError(reply).type() == QDBusError::UnknownMethod && qstrcmp(method, "ReadOne") == 0)
            askWithoutWaiting(key, "Read");
    });
}

void PortalAppearanceSettings::settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value)
{
    if (nameSpace != QLatin1String(appearanceNamespace))
        return;
    if (std::atomic<long long>* slot = slotFor(key))
        take(*slot, unwrapUnsigned(value.variant()));
}

// Null for a key that is not kept, which callers take as a sign to ignore it.
std::atomic<long long>* PortalAppearanceSettings::slotFor(const QString& key)
{
    if (key == QLatin1String("color-scheme"))
        return &m_colorScheme;
    if (key == QLatin1String("contrast"))
        return &m_contrast;
    return nullptr;
}

void PortalAppearanceSettings::take(std::atomic<long long>& slot, std::optional<unsigned> value)
{
    const long long stored = value ? static_cast<long long>(*value) : -1;
    // Storing and comparing are one atomic step. From -1, an answer of 1 emits changed(); a signal
    // that repeats 1 does not. No unsigned value collides with -1, because long long holds that
    // whole range as positive numbers.
    if (slot.exchange(stored) != stored)
        emit changed();
}

std::optional<unsigned> PortalAppearanceSettings::load(const std::atomic<long long>& slot)
{
    const long long value = slot.load();
    return value < 0 ? std::nullopt : std::optional<unsigned>(static_cast<unsigned>(value));
}

}
