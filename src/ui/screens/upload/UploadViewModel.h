#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "models/Track.h"
#include "services/upload/UploadFiles.h"
#include "services/upload/UploadForm.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <memory>
#include <optional>

namespace kestro {

namespace backend {
class BackendClient;
}

class AlbumTrackListModel;
class AlbumsService;
class AppEnvironment;
class AuthViewModel;
class CatalogService;
struct TrackRowFields;

// The whole state of the upload screen, for a single track and for an album: the picked files
// and what their metadata filled in, tags, lyrics, covers, the album's entries, the library
// picker, and the outcome of the last publication. Main thread only; every property notifies
// only when its value changes. Optional texts and URLs read as empty in QML when absent.
//
// Picked files are copied into a private folder (0700, files 0600) that goes away with the
// form and the publications that still use it. The latest audio pick wins: an older track
// intake still reading is dropped. While a publication runs no file is taken, and none is
// published while files are still being read, so the files a publication sends stay the ones
// the form shows.
class UploadViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Where the collaborators come from: the page gives its environment once.
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    Q_MOC_INCLUDE("app/AppEnvironment.h")
    Q_MOC_INCLUDE("AlbumTrackListModel.h")

    Q_PROPERTY(kestro::UploadViewModel::UploadMode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString albumTitle READ albumTitle WRITE setAlbumTitle NOTIFY albumTitleChanged)
    Q_PROPERTY(QStringList tags READ tags NOTIFY tagsChanged)
    Q_PROPERTY(QStringList autoDetectedTags READ autoDetectedTags NOTIFY autoDetectedTagsChanged)
    // Chosen tags that no catalogue or detected chip shows.
    Q_PROPERTY(QStringList customTags READ customTags NOTIFY customTagsChanged)
    // The genre catalogue's slugs, in table order.
    Q_PROPERTY(QStringList genreCatalog READ genreCatalog CONSTANT)
    Q_PROPERTY(bool tagsTouched READ tagsTouched NOTIFY tagsTouchedChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    // Edited through editLyrics().
    Q_PROPERTY(QString lyricsText READ lyricsText NOTIFY lyricsTextChanged)
    // "none", "embedded" or "manual".
    Q_PROPERTY(QString lyricsSource READ lyricsSource NOTIFY lyricsSourceChanged)
    Q_PROPERTY(QString embeddedLyricsText READ embeddedLyricsTextOrEmpty NOTIFY embeddedLyricsTextChanged)
    Q_PROPERTY(bool lyricsDirty READ lyricsDirty NOTIFY lyricsDirtyChanged)
    Q_PROPERTY(QUrl localFileURL READ localFileURLOrEmpty NOTIFY localFileURLChanged)
    Q_PROPERTY(QString displayFileName READ displayFileNameOrEmpty NOTIFY displayFileNameChanged)
    Q_PROPERTY(double durationSeconds READ durationSecondsValue NOTIFY durationSecondsChanged)
    Q_PROPERTY(QUrl coverLocalURL READ coverLocalURLOrEmpty NOTIFY coverLocalURLChanged)
    Q_PROPERTY(QString coverDisplayName READ coverDisplayNameOrEmpty NOTIFY coverDisplayNameChanged)
    Q_PROPERTY(bool isReadingMeta READ isReadingMeta NOTIFY isReadingMetaChanged)
    Q_PROPERTY(kestro::AlbumTrackListModel *albumTracks READ albumTrackModel CONSTANT)
    Q_PROPERTY(kestro::UploadViewModel::AlbumCoverMode coverMode READ coverMode WRITE setCoverMode NOTIFY coverModeChanged)
    Q_PROPERTY(QString coverPrompt READ coverPrompt WRITE setCoverPrompt NOTIFY coverPromptChanged)
    Q_PROPERTY(QStringList aiCovers READ aiCovers NOTIFY aiCoversChanged)
    // -1: no generated cover chosen.
    Q_PROPERTY(int coverSelected READ coverSelected WRITE setCoverSelected NOTIFY coverSelectedChanged)
    Q_PROPERTY(QUrl albumCoverLocalURL READ albumCoverLocalURLOrEmpty NOTIFY albumCoverLocalURLChanged)
    Q_PROPERTY(QString albumCoverDisplayName READ albumCoverDisplayNameOrEmpty NOTIFY albumCoverDisplayNameChanged)
    Q_PROPERTY(int aiGenCount READ aiGenCount NOTIFY aiGenCountChanged)
    // Track values: the user's own tracks, and those the library picker offers.
    Q_PROPERTY(QVariantList libraryTracks READ libraryTrackList NOTIFY libraryTracksChanged)
    Q_PROPERTY(QVariantList availableLibraryTracks READ availableLibraryTrackList
                   NOTIFY availableLibraryTracksChanged)
    Q_PROPERTY(QString libraryQuery READ libraryQuery WRITE setLibraryQuery NOTIFY libraryQueryChanged)
    Q_PROPERTY(bool isLoadingLibrary READ isLoadingLibrary NOTIFY isLoadingLibraryChanged)
    Q_PROPERTY(QStringList entryGenreOptions READ entryGenreOptions NOTIFY entryGenreOptionsChanged)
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

public:
    enum class UploadMode { Track, Album };
    Q_ENUM(UploadMode)
    enum class AlbumCoverMode { Ai, Upload };
    Q_ENUM(AlbumCoverMode)

    // For QML: the collaborators come with `environment`.
    explicit UploadViewModel(QObject *parent = nullptr);
    UploadViewModel(backend::BackendClient &client, AuthViewModel &auth, AlbumsService &albumsService,
                    CatalogService &catalogService, QObject *parent = nullptr);
    ~UploadViewModel() override;

    AppEnvironment *environment() const;
    void setEnvironment(AppEnvironment *environment);

    // "楽曲", "アルバム"; "画像を生成", "画像をアップロード". Members, as QML reaches no static
    // invokable through a creatable type's name.
    Q_INVOKABLE QString modeTitle(kestro::UploadViewModel::UploadMode mode) const;
    Q_INVOKABLE QString coverModeTitle(kestro::UploadViewModel::AlbumCoverMode mode) const;
    // A genre slug's display name (the catalogue's, or the slug's words capitalised).
    Q_INVOKABLE QString genreDisplayName(const QString &slug) const;

    UploadMode mode() const { return m_mode; }
    const QString &title() const { return m_title; }
    void setTitle(const QString &title);
    const QString &albumTitle() const { return m_albumTitle; }
    void setAlbumTitle(const QString &title);
    const QStringList &tags() const { return m_tags; }
    const QStringList &autoDetectedTags() const { return m_autoDetectedTags; }
    const QStringList &customTags() const { return m_customTags; }
    const QStringList &genreCatalog() const;
    bool tagsTouched() const { return m_tagsTouched; }
    const QString &description() const { return m_description; }
    void setDescription(const QString &description);
    const QString &lyricsText() const { return m_lyricsText; }
    const QString &lyricsSource() const { return m_lyricsSource; }
    const std::optional<QString> &embeddedLyricsText() const { return m_embeddedLyricsText; }
    bool lyricsDirty() const { return m_lyricsDirty; }
    const std::optional<QUrl> &localFileURL() const { return m_localFileURL; }
    const std::optional<QString> &displayFileName() const { return m_displayFileName; }
    qint64 durationSeconds() const { return m_durationSeconds; }
    const std::optional<QUrl> &coverLocalURL() const { return m_coverLocalURL; }
    const std::optional<QString> &coverDisplayName() const { return m_coverDisplayName; }
    bool isReadingMeta() const { return m_isReadingMeta; }
    const QList<AlbumTrackEntry> &albumTracks() const;
    AlbumTrackListModel *albumTrackModel() const { return m_albumTrackModel; }
    AlbumCoverMode coverMode() const { return m_coverMode; }
    void setCoverMode(AlbumCoverMode mode);
    const QString &coverPrompt() const { return m_coverPrompt; }
    void setCoverPrompt(const QString &prompt);
    const QStringList &aiCovers() const { return m_aiCovers; }
    int coverSelected() const { return m_coverSelected; }
    void setCoverSelected(int index);
    const std::optional<QUrl> &albumCoverLocalURL() const { return m_albumCoverLocalURL; }
    const std::optional<QString> &albumCoverDisplayName() const { return m_albumCoverDisplayName; }
    int aiGenCount() const { return m_aiGenCount; }
    const QList<Track> &libraryTracks() const { return m_libraryTracks; }
    const QList<Track> &availableLibraryTracks() const { return m_availableLibraryTracks; }
    const QString &libraryQuery() const { return m_libraryQuery; }
    void setLibraryQuery(const QString &query);
    bool isLoadingLibrary() const { return m_isLoadingLibrary; }
    const QStringList &entryGenreOptions() const { return m_entryGenreOptions; }
    bool isUploading() const { return m_isUploading; }
    const std::optional<QString> &message() const { return m_message; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<qint64> &publishedTrackID() const { return m_publishedTrackID; }
    const std::optional<qint64> &publishedAlbumID() const { return m_publishedAlbumID; }
    const std::optional<QString> &creationOrigin() const { return m_creationOrigin; }
    void setCreationOrigin(const std::optional<QString> &origin);
    bool attested() const { return m_attested; }
    void setAttested(bool attested);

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

    // Loads the user's own tracks once (a load that found none tries again next time).
    QCoro::Task<void> loadLibraryIfNeeded(CancellationToken token = {});
    void addLibraryTrack(const Track &track);
    void renameEntry(const QUuid &id, const QString &title);
    void setEntryGenre(const QUuid &id, const QString &genre);
    void removeEntry(const QUuid &id);

    Q_INVOKABLE void toggleTag(const QString &slug);
    Q_INVOKABLE void addCustomTag(const QString &text);
    // The lyrics editor's change: the text, marked as edited, with its source.
    Q_INVOKABLE void editLyrics(const QString &text);
    Q_INVOKABLE void generateCovers();

    // Publishes the track form, or the album form. Never throw: the outcome is left in the
    // message fields. Answer the new id on success only (an insert that returned no row
    // answers none), and emit trackPublished / albumPublished with it.
    QCoro::Task<std::optional<qint64>> publishTrack(bool isPublic, CancellationToken token = {});
    QCoro::Task<std::optional<qint64>> publishAlbum(bool isPublic, CancellationToken token = {});

    // For QML: each starts its operation and returns at once.
    Q_INVOKABLE void takeAudioFiles(const QList<QUrl> &urls);
    Q_INVOKABLE void takeTrackCover(const QUrl &url);
    Q_INVOKABLE void takeAlbumCover(const QUrl &url);
    Q_INVOKABLE void startLoadLibrary();
    // The same load, not cancelled with the picker box (the page's, on switching to the album).
    Q_INVOKABLE void requestLibrary();
    Q_INVOKABLE void cancelLoadLibrary();
    // A track of `libraryTracks`, by id.
    Q_INVOKABLE void addLibraryTrackWithID(qint64 trackID);
    // Entries by the `entryId` of the album list.
    Q_INVOKABLE void renameEntry(const QString &entryId, const QString &title);
    Q_INVOKABLE void setEntryGenre(const QString &entryId, const QString &genre);
    Q_INVOKABLE void removeEntry(const QString &entryId);
    Q_INVOKABLE void startPublishTrack(bool isPublic);
    Q_INVOKABLE void startPublishAlbum(bool isPublic);

signals:
    void environmentChanged();
    void modeChanged();
    void titleChanged();
    void albumTitleChanged();
    void tagsChanged();
    void autoDetectedTagsChanged();
    void customTagsChanged();
    void tagsTouchedChanged();
    void descriptionChanged();
    void lyricsTextChanged();
    void lyricsSourceChanged();
    void embeddedLyricsTextChanged();
    void lyricsDirtyChanged();
    void localFileURLChanged();
    void displayFileNameChanged();
    void durationSecondsChanged();
    void coverLocalURLChanged();
    void coverDisplayNameChanged();
    void isReadingMetaChanged();
    void albumTracksChanged();
    void coverModeChanged();
    void coverPromptChanged();
    void aiCoversChanged();
    void coverSelectedChanged();
    void albumCoverLocalURLChanged();
    void albumCoverDisplayNameChanged();
    void aiGenCountChanged();
    void libraryTracksChanged();
    void availableLibraryTracksChanged();
    void libraryQueryChanged();
    void isLoadingLibraryChanged();
    void entryGenreOptionsChanged();
    void isUploadingChanged();
    void messageChanged();
    void errorMessageChanged();
    void publishedTrackIDChanged();
    void publishedAlbumIDChanged();
    void creationOriginChanged();
    void attestedChanged();
    // A publication just succeeded with this new id (never for an attempt that stopped early).
    void trackPublished(qint64 trackID);
    void albumPublished(qint64 albumID);

private:
    QString embeddedLyricsTextOrEmpty() const { return m_embeddedLyricsText.value_or(QString()); }
    QUrl localFileURLOrEmpty() const { return m_localFileURL.value_or(QUrl()); }
    QString displayFileNameOrEmpty() const { return m_displayFileName.value_or(QString()); }
    QUrl coverLocalURLOrEmpty() const { return m_coverLocalURL.value_or(QUrl()); }
    QString coverDisplayNameOrEmpty() const { return m_coverDisplayName.value_or(QString()); }
    QUrl albumCoverLocalURLOrEmpty() const { return m_albumCoverLocalURL.value_or(QUrl()); }
    QString albumCoverDisplayNameOrEmpty() const { return m_albumCoverDisplayName.value_or(QString()); }
    QVariantList libraryTrackList() const;
    QVariantList availableLibraryTrackList() const;
    QString messageText() const { return m_message.value_or(QString()); }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasPublishedTrack() const { return m_publishedTrackID.has_value(); }
    // Ids and seconds reach QML as numbers.
    double durationSecondsValue() const { return double(m_durationSeconds); }
    double publishedTrackIDOrZero() const { return double(m_publishedTrackID.value_or(0)); }
    bool hasPublishedAlbum() const { return m_publishedAlbumID.has_value(); }
    double publishedAlbumIDOrZero() const { return double(m_publishedAlbumID.value_or(0)); }
    QString creationOriginText() const { return m_creationOrigin.value_or(QString()); }
    void setCreationOriginText(const QString &origin);

    void setMode(UploadMode mode);
    void setTags(const QStringList &tags);
    void setAutoDetectedTags(const QStringList &tags);
    void setTagsTouched(bool touched);
    void setLyricsText(const QString &text);
    void setLyricsSource(const QString &source);
    void setEmbeddedLyricsText(const std::optional<QString> &text);
    void setLyricsDirty(bool dirty);
    void setLocalFileURL(const std::optional<QUrl> &url);
    void setDisplayFileName(const std::optional<QString> &name);
    void setDurationSeconds(qint64 seconds);
    void setCoverLocalURL(const std::optional<QUrl> &url);
    void setCoverDisplayName(const std::optional<QString> &name);
    void setAlbumCoverLocalURL(const std::optional<QUrl> &url);
    void setAlbumCoverDisplayName(const std::optional<QString> &name);
    void setAlbumTracks(const QList<AlbumTrackEntry> &entries);
    void setAiCovers(const QStringList &covers);
    void setAiGenCount(int count);
    void setLibraryTracks(const QList<Track> &tracks);
    void setLoadingLibrary(bool loading);
    void setUploading(bool uploading);
    void setMessage(const std::optional<QString> &message);
    void setErrorMessage(const std::optional<QString> &message);
    void setPublishedTrackID(const std::optional<qint64> &id);
    void setPublishedAlbumID(const std::optional<qint64> &id);
    void updateAvailableLibraryTracks();
    void updateEntryGenreOptions();
    void updateCustomTags();
    void recomputeAlbumTags();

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
    void showPublishFailure(std::exception_ptr failure);
    void resetTrackForm();
    void resetAlbumForm();

    // Not observable; none until given (QML gives them with the environment).
    QPointer<AppEnvironment> m_environment;
    backend::BackendClient *m_client = nullptr;
    QPointer<AuthViewModel> m_auth;
    AlbumsService *m_albumsService = nullptr;
    CatalogService *m_catalogService = nullptr;

    UploadMode m_mode = UploadMode::Track;
    QString m_title;
    QString m_albumTitle;
    QStringList m_tags;
    QStringList m_autoDetectedTags;
    QStringList m_customTags;
    bool m_tagsTouched = false;
    QString m_description;
    QString m_lyricsText;
    QString m_lyricsSource = QStringLiteral("none");
    std::optional<QString> m_embeddedLyricsText;
    bool m_lyricsDirty = false;
    std::optional<QUrl> m_localFileURL;
    std::optional<QString> m_displayFileName;
    qint64 m_durationSeconds = 0;
    std::optional<QUrl> m_coverLocalURL;
    std::optional<QString> m_coverDisplayName;
    bool m_isReadingMeta = false;
    AlbumTrackListModel *m_albumTrackModel;
    AlbumCoverMode m_coverMode = AlbumCoverMode::Ai;
    QString m_coverPrompt;
    QStringList m_aiCovers;
    int m_coverSelected = -1;
    std::optional<QUrl> m_albumCoverLocalURL;
    std::optional<QString> m_albumCoverDisplayName;
    int m_aiGenCount = 0;
    QList<Track> m_libraryTracks;
    QList<Track> m_availableLibraryTracks;
    QString m_libraryQuery;
    bool m_isLoadingLibrary = false;
    QStringList m_entryGenreOptions;
    bool m_isUploading = false;
    std::optional<QString> m_message;
    std::optional<QString> m_errorMessage;
    std::optional<qint64> m_publishedTrackID;
    std::optional<qint64> m_publishedAlbumID;
    std::optional<QString> m_creationOrigin;
    bool m_attested = false;

    // Picks by arrival: a track intake or cover pick that is no longer the latest is dropped.
    quint64 m_trackPick = 0;
    quint64 m_trackCoverPick = 0;
    quint64 m_albumCoverPick = 0;
    int m_readingIntakes = 0;
    int m_runningUploads = 0;
    QList<PickedFileCopy> m_albumQueue;
    bool m_albumIntakeRunning = false;
    std::shared_ptr<UploadTempDirectory> m_files;
    std::unique_ptr<CancellationSource> m_libraryLoad;
    Lifetime m_lifetime;
};

} // namespace kestro
