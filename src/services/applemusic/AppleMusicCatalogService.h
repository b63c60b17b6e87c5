#pragma once

#include "base/Cancellation.h"
#include "models/AppleMusicSong.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace kestro {

class AppleMusicDeveloperTokenService;

// Song search in the Apple Music catalog through the web API (Config::appleMusicApiUrl).
// Keeps nothing between searches.
class AppleMusicCatalogService {
public:
    AppleMusicCatalogService(AppleMusicDeveloperTokenService &tokenService, QString storefront);

    const QString &storefront() const { return m_storefront; }

    // Songs for the trimmed term, in the reply's order; a blank term answers nothing without a
    // request. `limit` is clamped to 1…25. Throws AppleMusicError (search for an error status,
    // developerToken from the token), NetworkError for transport failures and DecodeError for
    // a reply of the wrong shape; cancelling `cancel` aborts the request and throws CancelledError.
    QCoro::Task<QList<AppleMusicSong>> search(QString term, qint64 limit, CancellationToken cancel = {}) const;

private:
    AppleMusicDeveloperTokenService *m_tokenService;
    QString m_storefront;
};

} // namespace kestro
