#pragma once

#include <QDBusConnection>
#include <QObject>

#include <atomic>
#include <optional>

class QDBusVariant;

namespace kivo {

// The desktop portal's `org.freedesktop.appearance` values ("color-scheme",
// "contrast") over one bus connection, kept current from its SettingChanged
// signal. The first read waits at most `firstAnswerMilliseconds`: a portal
// still being started by the bus (or one whose backend never comes up) must
// not hold a window's first paint. A read that ran out of time is asked again
// without waiting, and its late answer counts as a change.
class PortalAppearanceSettings : public QObject {
    Q_OBJECT
public:
    static constexpr int firstAnswerMilliseconds = 250;

    explicit PortalAppearanceSettings(QDBusConnection bus, QObject* parent = nullptr);

    // Safe from any thread; none until the portal has answered with a number.
    std::optional<unsigned> colorScheme() const { return load(m_colorScheme); }
    std::optional<unsigned> contrast() const { return load(m_contrast); }

    // One value, waiting at most `timeoutMilliseconds`; none when nobody
    // answers with a number. Portals from before ReadOne() are asked with Read().
    static std::optional<unsigned> read(const QDBusConnection& bus, const char* key, int timeoutMilliseconds);

signals:
    void changed();

private slots:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    enum class Outcome { answered, noAnswer, outOfTime };
    struct Answer {
        Outcome outcome = Outcome::noAnswer;
        std::optional<unsigned> value;
    };
    static Answer ask(const QDBusConnection& bus, const char* key, int timeoutMilliseconds);
    void askWithoutWaiting(const char* key, const char* method);
    std::atomic<long long>* slotFor(const QString& key);
    void take(std::atomic<long long>& slot, std::optional<unsigned> value);

    static std::optional<unsigned> load(const std::atomic<long long>& slot);

    QDBusConnection m_bus;
    std::atomic<long long> m_colorScheme { -1 };
    std::atomic<long long> m_contrast { -1 };
};

}
