#pragma once

#include "base/AccountClaims.h"
#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "models/Track.h"
#include "services/upload/UploadFiles.h"
#include "services/upload/UploadForm.h"

#include "LibraryTrackPicker.h"
#include "UploadDrafts.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqml.h>

#include <memory>
#include <optional>

namespace kestro {

class AppEnvironment;
class AuthViewModel;
class UploadService;
struct TrackRowFields;

// The upload screen's form, for a single track and for an album. Its pieces are objects of their
// own that QML binds to (`trackDraft`, `albumDraft`, `albumCover`, `tagChoice`, `libraryPicker`);
// the form takes files into them, checks them and publishes them, and holds what the
// publication came to. Main thread only; every property notifies only when its value changes.
//
// Picked files are copied into a private folder (0700, files 0600) that goes away with the
// form and the publications that still use it. The latest audio pick wins: an older track
// intake still reading is dropped. While a publication runs no file is taken, and none is
// published while files are still being read, so the files a publication sends stay the ones
// the form shows.
//
// The form is the draft of the account that last held it, with the page's own choices beside it
// (the visibility of the next publication, the custom tag being typed and whether its field is
// open). A sign-out keeps them (the same account signing in again finds them as it left them),
// but nothing is published while nobody is signed in; another account signing in finds the form
// as new. A publication runs to its end whatever happens meanwhile and tells its own account's
// form (signed in, signed out or back again) that the draft is out, so it is not sent twice; it
// never touches another account's form, and opens what it published only in the session that
// asked.
class UploadViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Where the collaborators come from: the page gives its environment once.
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    Q_MOC_INCLUDE("environment/AppEnvironment.h")

    Q_PROPERTY(kestro::UploadViewModel::UploadMode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(kestro::UploadTrackDraft *trackDraft READ trackDraft CONSTANT)
    Q_PROPERTY(kestro::UploadAlbumDraft *albumDraft READ albumDraft CONSTANT)
    Q_PROPERTY(kestro::UploadAlbumCover *albumCover READ albumCover CONSTANT)
    // The tags of whichever form shows.
    Q_PROPERTY(kestro::UploadTagChoice *tagChoice READ tagChoice CONSTANT)
    Q_PROPERTY(kestro::LibraryTrackPicker *libraryPicker READ libraryPicker CONSTANT)
    Q_PROPERTY(bool isReadingMeta READ isReadingMeta NOTIFY isReadingMetaChanged)
    Q_PROPERTY(bool isUploading READ isUploading NOTIFY isUploadingChanged)
    Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasPublishedTrack READ hasPublishedTrack NOTIFY publishedTrackIDChanged)
    Q_PROPERTY(double publishedTrackID READ publishedTrackIDOrZero NOTIFY publishedTrackIDChanged)
    Q_PROPERTY(bool hasPublishedAlbum READ hasPublishedAlbum NOTIFY publishedAlbumIDChanged)
    Q_PROPERTY(double publishedAlbumID READ publishedAlbumIDOrZero NOTIFY publishedAlbumIDChanged)
    // "ai", "hybrid", "human", or "" before the user declares one.
    Q_PROPERTY(QString creationOrigin READ creationOriginText WRITE setCreationOriginText NOTIFY creationOriginChanged)
    Q_PROPERTY(bool attested READ attested WRITE setAttested NOTIFY attestedChanged)
    // The visibility of the next publication, for either form: kept across forms and publications.
    Q_PROPERTY(bool isPublic READ isPublic WRITE setPublic NOTIFY isPublicChanged)
    // The custom tag being typed, and whether its field is open.
    Q_PROPERTY(QString customTagDraft READ customTagDraft WRITE setCustomTagDraft NOTIFY customTagDraftChanged)
    Q_PROPERTY(
        bool showCustomTagField READ showCustomTagField WRITE setShowCustomTagField NOTIFY showCustomTagFieldChanged)

public:
    enum class UploadMode { Track, Album };
    Q_ENUM(UploadMode)

    // The collaborators come with `environment`.
    explicit UploadViewModel(QObject *parent = nullptr);
    ~UploadViewModel() override;

    AppEnvironment *environment() const;
    void setEnvironment(AppEnvironment *environment);

    // "楽曲", "アルバム". A member, as QML reaches no static invokable through a creatable
    // type's name.
    Q_INVOKABLE QString modeTitle(kestro::UploadViewModel::UploadMode mode) const;

    UploadTrackDraft *trackDraft() const { return m_trackDraft; }
    UploadAlbumDraft *albumDraft() const { return m_albumDraft; }
    UploadAlbumCover *albumCover() const { return m_albumCover; }
    UploadTagChoice *tagChoice() const { return m_tagChoice; }
    LibraryTrackPicker *libraryPicker() const { return m_libraryPicker; }

    UploadMode mode() const { return m_mode; }
    bool isReadingMeta() const { return m_isReadingMeta; }
    bool isUploading() const { return m_isUploading; }
    const std::optional<QString> &message() const { return m_message; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<qint64> &publishedTrackID() const { return m_publishedTrackID; }
    const std::optional<qint64> &publishedAlbumID() const { return m_publishedAlbumID; }
    const std::optional<QString> &creationOrigin() const { return m_creationOrigin; }
    void setCreationOrigin(const std::optional<QString> &origin);
    bool attested() const { return m_attested; }
    void setAttested(bool attested);
    bool isPublic() const { return m_isPublic; }
    void setPublic(bool isPublic);
    const QString &customTagDraft() const { return m_customTagDraft; }
    void setCustomTagDraft(const QString &text);
    bool showCustomTagField() const { return m_showCustomTagField; }
    void setShowCustomTagField(bool show);

    // "追加": the typed tag joins the chosen ones (when it makes a new slug); the field empties and
    // closes either way.
    Q_INVOKABLE void addCustomTagDraft();

    // Switches the form; clears the messages, the published ids and the hand-edited tag mark.
    Q_INVOKABLE void selectMode(kestro::UploadViewModel::UploadMode mode);

    // Takes one audio file (already copied) for the track form and fills the form from it.
    QCoro::Task<void> loadAudioFile(QUrl url, QString originalName);
    // Appends the files (already copied) to the album, one read after another. A call made while
    // another album intake runs hands its files to that one and returns.
    QCoro::Task<void> addAlbumFiles(QList<PickedFileCopy> files);
    // Copies picked files into the private folder; a file that cannot be copied sets
    // `errorMessage` and is left out.
    QCoro::Task<QList<PickedFileCopy>> copyToTemporaryDirectory(QList<QUrl> urls);
    // What the audio picker hands over: copies, then the track intake (first file) or the album
    // intake (all), by the mode at that moment.
    QCoro::Task<void> takeAudio(QList<QUrl> urls);
    // What the cover pickers hand over: copies the file and makes it the track's (or the
    // album's) cover.
    QCoro::Task<void> takeCover(QUrl url, bool forAlbum);
    // The chosen cover files; the album's also switches to the uploaded-image mode. Both clear
    // `errorMessage`. Ignored while a publication runs.
    void setTrackCover(const QUrl &url, const QString &displayName);
    void setAlbumCover(const QUrl &url, const QString &displayName);

    // Publishes the track form, or the album form. Never throw: the outcome is left in the
    // message fields. Answer the new id on success only (an insert that returned no row
    // answers none), and emit trackPublished / albumPublished with it. One answered after
    // another account took the form answers its id and shows nothing; one answered signed out,
    // or after the same account came back, tells the form but emits no signal.
    QCoro::Task<std::optional<qint64>> publishTrack(bool isPublic, CancellationToken token = {});
    QCoro::Task<std::optional<qint64>> publishAlbum(bool isPublic, CancellationToken token = {});

    // For QML: each starts its operation and returns at once.
    Q_INVOKABLE void takeAudioFiles(const QList<QUrl> &urls);
    Q_INVOKABLE void takeTrackCover(const QUrl &url);
    Q_INVOKABLE void takeAlbumCover(const QUrl &url);
    Q_INVOKABLE void startPublishTrack(bool isPublic);
    Q_INVOKABLE void startPublishAlbum(bool isPublic);

signals:
    void environmentChanged();
    void modeChanged();
    void isReadingMetaChanged();
    void isUploadingChanged();
    void messageChanged();
    void errorMessageChanged();
    void publishedTrackIDChanged();
    void publishedAlbumIDChanged();
    void creationOriginChanged();
    void attestedChanged();
    void isPublicChanged();
    void customTagDraftChanged();
    void showCustomTagFieldChanged();
    // A publication just succeeded with this new id (never for an attempt that stopped early).
    void trackPublished(qint64 trackID);
    void albumPublished(qint64 albumID);

private:
    QString messageText() const { return m_message.value_or(QString()); }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasPublishedTrack() const { return m_publishedTrackID.has_value(); }
    // Ids reach QML as numbers.
    double publishedTrackIDOrZero() const { return double(m_publishedTrackID.value_or(0)); }
    bool hasPublishedAlbum() const { return m_publishedAlbumID.has_value(); }
    double publishedAlbumIDOrZero() const { return double(m_publishedAlbumID.value_or(0)); }
    QString creationOriginText() const { return m_creationOrigin.value_or(QString()); }
    void setCreationOriginText(const QString &origin);

    void setMode(UploadMode mode);
    void setUploading(bool uploading);
    void setMessage(const std::optional<QString> &message);
    void setErrorMessage(const std::optional<QString> &message);
    void setPublishedTrackID(const std::optional<qint64> &id);
    void setPublishedAlbumID(const std::optional<qint64> &id);

    // One intake's busy period; the flag stays up while any intake reads.
    void beginReading();
    void endReading();
    void beginUpload();
    void endUpload();
    // The private folder, made on first use; none when it cannot be made.
    std::shared_ptr<UploadTempDirectory> files();

    // Reads in the pool and resumes here; the form may be gone by then (check before use).
    QCoro::Task<AudioMetadataReader::Meta> readMetadata(QUrl url, QString originalName);
    QCoro::Task<void> takeTrackFile(quint64 pick, QUrl url, QString originalName);
    QCoro::Task<void> drainAlbumFiles();
    void applyTrackFile(const AudioMetadataReader::Meta &meta);
    void applyAlbumFile(const PickedFileCopy &file, const AudioMetadataReader::Meta &meta);
    TrackRowFields trackRowFields() const;
    // The first failing check's text, none when the form may be published.
    std::optional<QString> trackCheckFailure() const;
    std::optional<QString> albumCheckFailure() const;
    // The checks both forms end with: tags, the creation origin and the attestation.
    std::optional<QString> declarationCheckFailure() const;
    void showPublishFailure(std::exception_ptr failure);
    void resetTrackForm();
    void resetAlbumForm();
    void profileChanged();
    // Another account took the form over: back to how a new form starts.
    void forgetPreviousAccount();

    // Not observable; none until given (QML gives them with the environment).
    QPointer<AppEnvironment> m_environment;
    const UploadService *m_upload = nullptr;
    QPointer<AuthViewModel> m_auth;

    UploadTagChoice *m_tagChoice;
    UploadTrackDraft *m_trackDraft;
    UploadAlbumDraft *m_albumDraft;
    UploadAlbumCover *m_albumCover;
    LibraryTrackPicker *m_libraryPicker;

    UploadMode m_mode = UploadMode::Track;
    bool m_isReadingMeta = false;
    bool m_isUploading = false;
    std::optional<QString> m_message;
    std::optional<QString> m_errorMessage;
    std::optional<qint64> m_publishedTrackID;
    std::optional<qint64> m_publishedAlbumID;
    std::optional<QString> m_creationOrigin;
    bool m_attested = false;
    bool m_isPublic = true;
    QString m_customTagDraft;
    bool m_showCustomTagField = false;

    // Picks by arrival: a track intake or cover pick that is no longer the latest is dropped.
    quint64 m_trackPick = 0;
    quint64 m_trackCoverPick = 0;
    quint64 m_albumCoverPick = 0;
    int m_readingIntakes = 0;
    int m_runningUploads = 0;
    QList<PickedFileCopy> m_albumQueue;
    bool m_albumIntakeRunning = false;
    std::shared_ptr<UploadTempDirectory> m_files;
    // Whose draft the form holds: an intake or a publication started for an account touches the
    // form only while that account still holds it.
    AccountClaims m_claims;
    // Moves on with every change of the signed-in profile (a sign-out too): a publication opens
    // what it published only in the session that asked.
    quint64 m_session = 0;
    Lifetime m_lifetime;
};

} // namespace kestro
