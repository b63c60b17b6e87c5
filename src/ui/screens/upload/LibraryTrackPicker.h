#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "models/Track.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <memory>

namespace kestro {

class AuthViewModel;
class CatalogService;
class UploadAlbumDraft;

// The album form's picker of the creator's own published tracks: loads them once, offers those
// the album does not hold yet that match the query, and adds the chosen one to the album.
class LibraryTrackPicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The library picker comes with the upload form's view model")
    // Track values: the user's own tracks, and those the picker offers.
    Q_PROPERTY(QVariantList tracks READ trackList NOTIFY tracksChanged)
    Q_PROPERTY(QVariantList availableTracks READ availableTrackList NOTIFY availableTracksChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    LibraryTrackPicker(UploadAlbumDraft &album, QObject *parent = nullptr);
    ~LibraryTrackPicker() override;

    // Where the tracks come from; none until given.
    void setServices(AuthViewModel *auth, CatalogService *catalog);

    const QList<Track> &tracks() const { return m_tracks; }
    const QList<Track> &availableTracks() const { return m_availableTracks; }
    const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    bool isLoading() const { return m_isLoading; }

    // Loads the user's own tracks once (a load that found none tries again next time).
    QCoro::Task<void> loadIfNeeded(CancellationToken token = {});

    // For QML: each starts its operation and returns at once.
    Q_INVOKABLE void startLoad();
    // The same load, not cancelled with the picker box (the page's, on switching to the album).
    Q_INVOKABLE void request();
    Q_INVOKABLE void cancelLoad();
    // A track of `tracks`, by id, into the album.
    Q_INVOKABLE void addTrackWithID(qint64 trackID);

signals:
    void tracksChanged();
    void availableTracksChanged();
    void queryChanged();
    void isLoadingChanged();

private:
    QVariantList trackList() const;
    QVariantList availableTrackList() const;
    void setTracks(const QList<Track> &tracks);
    void setLoading(bool loading);
    void updateAvailableTracks();

    UploadAlbumDraft &m_album;
    QPointer<AuthViewModel> m_auth;
    CatalogService *m_catalog = nullptr;
    QList<Track> m_tracks;
    QList<Track> m_availableTracks;
    QString m_query;
    bool m_isLoading = false;
    std::unique_ptr<CancellationSource> m_load;
    Lifetime m_lifetime;
};

} // namespace kestro
