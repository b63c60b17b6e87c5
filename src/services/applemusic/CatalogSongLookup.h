#pragma once

#include "base/Lifetime.h"
#include "platform/musickit/MusicKit.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace kestro {

class AppleMusicDeveloperTokenService;

// Finds the music layer's song for a catalog id, for full playback. Three strategies in a fixed
// order: the web API with a developer token from the backend ("edge"), the music layer's
// structured catalog request, and its data request against the same addresses. The edge and data
// strategies try the storefront "jp", then the device's country when that differs. When all fail,
// one error reports the last failure of each.
class CatalogSongLookup {
public:
    CatalogSongLookup(musickit::MusicKit &musicKit, AppleMusicDeveloperTokenService &tokenService);

    // `id` is already normalized and numeric. Throws AppleMusicError::playback when nothing found it,
    // and CancelledError when the lookup goes while it runs.
    QCoro::Task<musickit::Song> resolveCatalogSong(QString id);

    // "jp", then the lower-cased country code when it is readable, not empty and not "jp".
    QStringList storefronts() const;
    // The web API addresses of a song: ".../songs/<id>" and ".../songs?ids=<id>".
    static QList<QUrl> songAddresses(const QString &storefront, const QString &id);
    // The first 180 bytes as UTF-8; empty when the cut leaves invalid UTF-8.
    static QString bodyText(const QByteArray &body);

private:
    struct Attempt;
    QCoro::Task<Attempt> edgeAttempt(QString storefront, QString id);
    QCoro::Task<Attempt> dataAttempt(QString storefront, QString id);

    musickit::MusicKit *m_musicKit;
    AppleMusicDeveloperTokenService *m_tokens;
    Lifetime m_lifetime;
};

} // namespace kestro
