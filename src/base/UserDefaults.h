#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

namespace kestro {

// The user defaults: a QSettings under organisation "orbem", application "kestro.mac".
// Keys are the service's own names; typed accessors carry each key's default.
class UserDefaults {
public:
    static constexpr const char *showScrollBarsKey = "AppleShowScrollBars";
    static constexpr const char *sidebarExpandedKey = "kestro.sidebar.expanded";
    static constexpr const char *dismissedUploadPromoKey = "kestro.dismissedUploadPromo";
    static constexpr const char *appleMusicAppDisconnectedKey = "kestro.appleMusic.appDisconnected";
    static constexpr const char *playbackDeviceIdKey = "kestro.playback.deviceId";

    // The user's defaults.
    UserDefaults();
    // Defaults kept in one INI file (tests).
    explicit UserDefaults(const QString &iniPath);

    QVariant value(const QString &key, const QVariant &fallback = {}) const;
    void setValue(const QString &key, const QVariant &value);
    bool contains(const QString &key) const;
    void remove(const QString &key);

    bool sidebarExpanded() const;
    void setSidebarExpanded(bool expanded);
    bool dismissedUploadPromo() const;
    void setDismissedUploadPromo(bool dismissed);
    bool appleMusicAppDisconnected() const;
    void setAppleMusicAppDisconnected(bool disconnected);
    // This device's id for playback hand-off: a UUID created and stored on first use.
    QString playbackDeviceId();
    // Once per process: scroll bars show only while scrolling.
    void applyScrollBarPreference();

    void sync();

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace kestro
