#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "models/Track.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestro {

class CatalogService;

// The one own track a track page shows, with the state of loading it. Knows nothing of reviews,
// likes, comments or playback. Properties notify only when their values change (the track as a
// whole value). Main thread only.
class TrackDetailViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the track page's view model.")
    Q_PROPERTY(bool hasTrack READ hasTrack NOTIFY trackChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)

public:
    TrackDetailViewModel(CatalogService &catalogService, qint64 trackID, QObject *parent = nullptr);
    ~TrackDetailViewModel() override;

    qint64 trackID() const { return m_trackID; }
    const std::optional<Track> &track() const { return m_track; }
    bool hasTrack() const { return m_track.has_value(); }
    bool isLoading() const { return m_isLoading; }
    // Stays from a failed load until a later load succeeds.
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    // Reads the track. A failure keeps any track loaded before and sets the message; a
    // cancellation changes neither. Ends with isLoading false. Never throws.
    QCoro::Task<void> load(CancellationToken token = {});

signals:
    void trackChanged();
    void isLoadingChanged();
    void errorMessageChanged();

private:
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    void setTrack(const std::optional<Track> &track);
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString> &message);

    CatalogService *m_catalogService;
    qint64 m_trackID;
    std::optional<Track> m_track;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    Lifetime m_lifetime;
};

} // namespace kestro
