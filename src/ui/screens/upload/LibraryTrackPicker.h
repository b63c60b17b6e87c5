#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "base/ProfileEpoch.h"
#include "models/Track.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>

#include <memory>

namespace kestro {

class AuthViewModel;
class CatalogService;
class RowListModel;
class UploadAlbumDraft;

// The album form's picker of the creator's own published tracks: loads them once, offers those
// the album does not hold yet that match the query, and adds the chosen one to the album.
//
// The tracks are the signed-in profile's, private ones included: a change of profile drops them
// at once, calls off a load still running for the previous profile (whose answer is never
// applied) and, while the picker shows, loads the new profile's. The entries the album took from
// them stay with the album's draft, which the form keeps for the same account.
class LibraryTrackPicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The library picker comes with the upload form's view model")
    // How many own tracks there are, and how many of them the picker could offer.
    Q_PROPERTY(int trackCount READ trackCount NOTIFY tracksChanged)
    Q_PROPERTY(int availableCount READ availableCount NOTIFY availableTracksChanged)
    // The first `candidateLimit` of the tracks it could offer, as rows: trackId, trackTitle,
    // trackGenre, trackArt.
    Q_PROPERTY(kestro::RowListModel *candidates READ candidates CONSTANT)
    Q_MOC_INCLUDE("RowListModel.h")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // The picker box is on screen: each time it comes on, the tracks are loaded (once, see
    // loadIfNeeded()); the load stops when it goes.
    Q_PROPERTY(bool shown READ isShown WRITE setShown NOTIFY shownChanged)

public:
    // At most this many candidates are shown.
    static constexpr int candidateLimit = 8;

    LibraryTrackPicker(UploadAlbumDraft &album, QObject *parent = nullptr);
    ~LibraryTrackPicker() override;

    // Where the tracks come from, and whose they are; none until given.
    void setServices(AuthViewModel *auth, CatalogService *catalog);

    const QList<Track> &tracks() const { return m_tracks; }
    const QList<Track> &availableTracks() const { return m_availableTracks; }
    int trackCount() const { return int(m_tracks.size()); }
    int availableCount() const { return int(m_availableTracks.size()); }
    RowListModel *candidates() const { return m_candidates; }
    const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    bool isLoading() const { return m_isLoading; }
    bool isShown() const { return m_isShown; }
    void setShown(bool shown);

    // Loads the user's own tracks once (a load that found none tries again next time).
    QCoro::Task<void> loadIfNeeded(CancellationToken token = {});

    // For QML: the same load, started at once and not stopped with the picker box (the page's,
    // on switching to the album).
    Q_INVOKABLE void request();
    // A track of `tracks`, by id, into the album.
    Q_INVOKABLE void addTrackWithID(qint64 trackID);

signals:
    void tracksChanged();
    void availableTracksChanged();
    void queryChanged();
    void isLoadingChanged();
    void shownChanged();

private:
    void setTracks(const QList<Track> &tracks);
    void setLoading(bool loading);
    void updateAvailableTracks();
    void profileChanged();

    UploadAlbumDraft &m_album;
    RowListModel *m_candidates;
    QPointer<AuthViewModel> m_auth;
    CatalogService *m_catalog = nullptr;
    QList<Track> m_tracks;
    QList<Track> m_availableTracks;
    QString m_query;
    bool m_isLoading = false;
    bool m_isShown = false;
    std::unique_ptr<CancellationSource> m_load;
    QMetaObject::Connection m_profileConnection;
    ProfileEpoch m_profiles;
    Lifetime m_lifetime;
};

} // namespace kestro
