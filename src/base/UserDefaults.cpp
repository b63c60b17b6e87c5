/*
 * Wraps one QSettings store, either the user's native store located by the two Config names or a
 * single INI file, and passes raw key reads, writes, checks and removals straight to it. The typed
 * accessors each read one key with its own default and write back through setValue. Writes are
 * otherwise left for QSettings to flush, except a new playback device id, which is synced at once.
 */
#include "base/UserDefaults.h"

#include "base/Config.h"

#include <QUuid>

namespace kestro {

UserDefaults::UserDefaults()
    : m_settings(std::make_unique<QSettings>(QString::fromUtf8(Config::organisation),
                                             QString::fromUtf8(Config::applicationName)))
{
}

// INI format at an explicit path, so a test's values stay apart from the user's own store.
UserDefaults::UserDefaults(const QString &iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

QVariant UserDefaults::value(const QString &key, const QVariant &fallback) const
{
    return m_settings->value(key, fallback);
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
}

bool UserDefaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

void UserDefaults::remove(const QString &key)
{
    m_settings->remove(key);
}

bool UserDefaults::sidebarExpanded() const
{
    // A missing key reads as true, so the sidebar starts expanded; the two flags below start
    // false.
    return value(QString::fromUtf8(sidebarExpandedKey), true).toBool();
}

void UserDefaults::setSidebarExpanded(bool expanded)
{
    setValue(QString::fromUtf8(sidebarExpandedKey), expanded);
}

bool UserDefaults::dismissedUploadPromo() const
{
    return value(QString::fromUtf8(dismissedUploadPromoKey), false).toBool();
}

void UserDefaults::setDismissedUploadPromo(bool dismissed)
{
    setValue(QString::fromUtf8(dismissedUploadPromoKey), dismissed);
}

bool UserDefaults::appleMusicAppDisconnected() const
{
    return value(QString::fromUtf8(appleMusicAppDisconnectedKey), false).toBool();
}

void UserDefaults::setAppleMusicAppDisconnected(bool disconnected)
{
    setValue(QString::fromUtf8(appleMusicAppDisconnectedKey), disconnected);
}

QString UserDefaults::playbackDeviceId()
{
    const QString key = QString::fromUtf8(playbackDeviceIdKey);
    QString id = value(key).toString();
    // A missing key reads as an empty string, and QUuid::fromString gives the null UUID for empty
    // or malformed text, so a missing or damaged id is replaced; a valid stored id comes back
    // unchanged on every call.
    if (QUuid::fromString(id).isNull()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        setValue(key, id);
        // Flushed at once, so a later launch finds this id rather than creating a different one.
        sync();
    }
    return id;
}

void UserDefaults::applyScrollBarPreference()
{
    // Writes the same value on every call, whatever is stored.
    setValue(QString::fromUtf8(showScrollBarsKey), QStringLiteral("WhenScrolling"));
}

void UserDefaults::sync()
{
    m_settings->sync();
}

} // namespace kestro
