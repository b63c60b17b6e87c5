#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestro::player {

// "m:ss" of a playing position: rounded to the nearest second (halves away from zero), minutes
// without padding or limit (3725 → "62:05"). Not-a-number and infinite values give "0:00", and so
// do negative ones, which a position never legitimately is.
QString formatTime(double seconds);

// The speaker symbol of the mute button for a volume of 0…1.
QString volumeSymbol(bool isMuted, float volume);

// The mute button's tooltip: what a click does.
QString muteToolTip(bool isMuted, float volume);

} // namespace kestro::player

// QML face of the player bar's formatters.
class PlayerBarFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QString formatTime(double seconds) const { return kestro::player::formatTime(seconds); }
    Q_INVOKABLE QString volumeSymbol(bool isMuted, double volume) const
    {
        return kestro::player::volumeSymbol(isMuted, float(volume));
    }
    Q_INVOKABLE QString muteToolTip(bool isMuted, double volume) const
    {
        return kestro::player::muteToolTip(isMuted, float(volume));
    }
};
