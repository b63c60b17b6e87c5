#include "UploadViewModel.h"

#include "AlbumTrackListModel.h"

#include "app/AppEnvironment.h"
#include "base/ErrorHelpers.h"
#include "base/Log.h"
#include "base/Notifying.h"
#include "base/VariantList.h"
#include "models/GenreTaxonomy.h"
#include "services/accounts/AuthViewModel.h"
#include "services/albums/AlbumsService.h"
#include "services/catalog/CatalogService.h"
#include "services/upload/AudioMetadataReader.h"
#include "services/upload/GradientCovers.h"
#include "services/upload/TrackPublishing.h"

#include <QLoggingCategory>

namespace kestro {

namespace {

Q_LOGGING_CATEGORY(uploadLog, "kestro.upload", QtInfoMsg)

const QString kNone = QStringLiteral("none");
const QString kDuplicateAudio = QStringLiteral("この音声ファイルは既に登録されています");

// Keeps the private folder alive for as long as `task` runs.
template <typename T>
QCoro::Task<T> holding(std::shared_ptr<UploadTempDirectory> files, QCoro::Task<T> task)
{
    Q_UNUSED(files)   // held in this frame until the task ends
    T result = co_await std::move(task);
    co_return result;
}

std::optional<QUuid> entryID(const QString &text)
{
    const QUuid id(text);
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

} // namespace

UploadViewModel::UploadViewModel(QObject *parent)
    : QObject(parent)
    , m_albumTrackModel(new AlbumTrackListModel(this))
{
    updateEntryGenreOptions();
}

UploadViewModel::UploadViewModel(backend::BackendClient &client, AuthViewModel &auth, AlbumsService &albumsService,
                                 CatalogService &catalogService, QObject *parent)
    : UploadViewModel(parent)
{
    m_client = &client;
    m_auth = &auth;
    m_albumsService = &albumsService;
    m_catalogService = &catalogService;
}

UploadViewModel::~UploadViewModel() = default;

AppEnvironment *UploadViewModel::environment() const
{
    return m_environment;
}

void UploadViewModel::setEnvironment(AppEnvironment *environment)
{
    // The form keeps the collaborators it was first given; a later environment is ignored.
    if (m_environment || m_client || !environment)
        return;
    m_environment = environment;
    m_client = &environment->supabase();
    m_auth = &environment->authViewModel();
    m_albumsService = &environment->albumsService();
    m_catalogService = &environment->catalogService();
    emit environmentChanged();
}

QString UploadViewModel::modeTitle(UploadMode mode) const
{
    return mode == UploadMode::Album ? QStringLiteral("アルバム") : QStringLiteral("楽曲");
}

QString UploadViewModel::coverModeTitle(AlbumCoverMode mode) const
{
    return mode == AlbumCoverMode::Upload ? QStringLiteral("画像をアップロード") : QStringLiteral("画像を生成");
}

QString UploadViewModel::genreDisplayName(const QString &slug) const
{
    return kestro::genreDisplayName(slug);
}

const QStringList &UploadViewModel::genreCatalog() const
{
    return allGenreSlugs();
}

// Fields ------------------------------------------------------------------------------------

const QList<AlbumTrackEntry> &UploadViewModel::albumTracks() const
{
    return m_albumTrackModel->entries();
}

void UploadViewModel::setMode(UploadMode mode)
{
    assignNotifying(m_mode, mode, this, &UploadViewModel::modeChanged);
}

void UploadViewModel::setTitle(const QString &title)
{
    assignNotifying(m_title, title, this, &UploadViewModel::titleChanged);
}

void UploadViewModel::setAlbumTitle(const QString &title)
{
    assignNotifying(m_albumTitle, title, this, &UploadViewModel::albumTitleChanged);
}

void UploadViewModel::setTags(const QStringList &tags)
{
    if (assignNotifying(m_tags, tags, this, &UploadViewModel::tagsChanged)) {
        updateEntryGenreOptions();
        updateCustomTags();
    }
}

void UploadViewModel::setAutoDetectedTags(const QStringList &tags)
{
    if (assignNotifying(m_autoDetectedTags, tags, this, &UploadViewModel::autoDetectedTagsChanged)) {
        updateEntryGenreOptions();
        updateCustomTags();
    }
}

void UploadViewModel::setTagsTouched(bool touched)
{
    assignNotifying(m_tagsTouched, touched, this, &UploadViewModel::tagsTouchedChanged);
}

void UploadViewModel::setDescription(const QString &description)
{
    assignNotifying(m_description, description, this, &UploadViewModel::descriptionChanged);
}

void UploadViewModel::setLyricsText(const QString &text)
{
    assignNotifying(m_lyricsText, text, this, &UploadViewModel::lyricsTextChanged);
}

void UploadViewModel::setLyricsSource(const QString &source)
{
    assignNotifying(m_lyricsSource, source, this, &UploadViewModel::lyricsSourceChanged);
}

void UploadViewModel::setEmbeddedLyricsText(const std::optional<QString> &text)
{
    assignNotifying(m_embeddedLyricsText, text, this, &UploadViewModel::embeddedLyricsTextChanged);
}

void UploadViewModel::setLyricsDirty(bool dirty)
{
    assignNotifying(m_lyricsDirty, dirty, this, &UploadViewModel::lyricsDirtyChanged);
}

void UploadViewModel::setLocalFileURL(const std::optional<QUrl> &url)
{
    assignNotifying(m_localFileURL, url, this, &UploadViewModel::localFileURLChanged);
}

void UploadViewModel::setDisplayFileName(const std::optional<QString> &name)
{
    assignNotifying(m_displayFileName, name, this, &UploadViewModel::displayFileNameChanged);
}

void UploadViewModel::setDurationSeconds(qint64 seconds)
{
    assignNotifying(m_durationSeconds, seconds, this, &UploadViewModel::durationSecondsChanged);
}

void UploadViewModel::setCoverLocalURL(const std::optional<QUrl> &url)
{
    assignNotifying(m_coverLocalURL, url, this, &UploadViewModel::coverLocalURLChanged);
}

void UploadViewModel::setCoverDisplayName(const std::optional<QString> &name)
{
    assignNotifying(m_coverDisplayName, name, this, &UploadViewModel::coverDisplayNameChanged);
}

void UploadViewModel::setCoverMode(AlbumCoverMode mode)
{
    assignNotifying(m_coverMode, mode, this, &UploadViewModel::coverModeChanged);
}

void UploadViewModel::setCoverPrompt(const QString &prompt)
{
    assignNotifying(m_coverPrompt, prompt, this, &UploadViewModel::coverPromptChanged);
}

void UploadViewModel::setAiCovers(const QStringList &covers)
{
    assignNotifying(m_aiCovers, covers, this, &UploadViewModel::aiCoversChanged);
}

void UploadViewModel::setCoverSelected(int index)
{
    assignNotifying(m_coverSelected, index, this, &UploadViewModel::coverSelectedChanged);
}

void UploadViewModel::setAlbumCoverLocalURL(const std::optional<QUrl> &url)
{
    assignNotifying(m_albumCoverLocalURL, url, this, &UploadViewModel::albumCoverLocalURLChanged);
}

void UploadViewModel::setAlbumCoverDisplayName(const std::optional<QString> &name)
{
    assignNotifying(m_albumCoverDisplayName, name, this, &UploadViewModel::albumCoverDisplayNameChanged);
}

void UploadViewModel::setAiGenCount(int count)
{
    assignNotifying(m_aiGenCount, count, this, &UploadViewModel::aiGenCountChanged);
}

void UploadViewModel::setAlbumTracks(const QList<AlbumTrackEntry> &entries)
{
    if (entries == albumTracks())
        return;
    m_albumTrackModel->setEntries(entries);
    emit albumTracksChanged();
    updateAvailableLibraryTracks();
    updateEntryGenreOptions();
}

QVariantList UploadViewModel::libraryTrackList() const
{
    return variantList(m_libraryTracks);
}

QVariantList UploadViewModel::availableLibraryTrackList() const
{
    return variantList(m_availableLibraryTracks);
}

void UploadViewModel::setLibraryTracks(const QList<Track> &tracks)
{
    if (assignNotifying(m_libraryTracks, tracks, this, &UploadViewModel::libraryTracksChanged))
        updateAvailableLibraryTracks();
}

void UploadViewModel::setLibraryQuery(const QString &query)
{
    if (assignNotifying(m_libraryQuery, query, this, &UploadViewModel::libraryQueryChanged))
        updateAvailableLibraryTracks();
}

void UploadViewModel::setLoadingLibrary(bool loading)
{
    assignNotifying(m_isLoadingLibrary, loading, this, &UploadViewModel::isLoadingLibraryChanged);
}

void UploadViewModel::updateAvailableLibraryTracks()
{
    assignNotifying(m_availableLibraryTracks, kestro::availableLibraryTracks(m_libraryTracks, albumTracks(), m_libraryQuery),
                    this, &UploadViewModel::availableLibraryTracksChanged);
}

void UploadViewModel::updateEntryGenreOptions()
{
    assignNotifying(m_entryGenreOptions, kestro::entryGenreOptions(m_tags, m_autoDetectedTags, albumTracks()), this,
                    &UploadViewModel::entryGenreOptionsChanged);
}

void UploadViewModel::updateCustomTags()
{
    assignNotifying(m_customTags, kestro::customTags(m_tags, m_autoDetectedTags), this,
                    &UploadViewModel::customTagsChanged);
}

void UploadViewModel::setUploading(bool uploading)
{
    assignNotifying(m_isUploading, uploading, this, &UploadViewModel::isUploadingChanged);
}

void UploadViewModel::setMessage(const std::optional<QString> &message)
{
    assignNotifying(m_message, message, this, &UploadViewModel::messageChanged);
}

void UploadViewModel::setErrorMessage(const std::optional<QString> &message)
{
    assignNotifying(m_errorMessage, message, this, &UploadViewModel::errorMessageChanged);
}

void UploadViewModel::setPublishedTrackID(const std::optional<qint64> &id)
{
    assignNotifying(m_publishedTrackID, id, this, &UploadViewModel::publishedTrackIDChanged);
}

void UploadViewModel::setPublishedAlbumID(const std::optional<qint64> &id)
{
    assignNotifying(m_publishedAlbumID, id, this, &UploadViewModel::publishedAlbumIDChanged);
}

void UploadViewModel::setCreationOrigin(const std::optional<QString> &origin)
{
    assignNotifying(m_creationOrigin, origin, this, &UploadViewModel::creationOriginChanged);
}

void UploadViewModel::setCreationOriginText(const QString &origin)
{
    setCreationOrigin(origin.isEmpty() ? std::nullopt : std::optional<QString>(origin));
}

void UploadViewModel::setAttested(bool attested)
{
    assignNotifying(m_attested, attested, this, &UploadViewModel::attestedChanged);
}

// Mode, tags, lyrics, covers -----------------------------------------------------------------

void UploadViewModel::selectMode(UploadMode mode)
{
    setMode(mode);
    setMessage(std::nullopt);
    setErrorMessage(std::nullopt);
    setPublishedTrackID(std::nullopt);
    setPublishedAlbumID(std::nullopt);
    setTagsTouched(false);
}

void UploadViewModel::toggleTag(const QString &slug)
{
    setTags(toggledTag(m_tags, slug));
    setTagsTouched(true);
}

void UploadViewModel::addCustomTag(const QString &text)
{
    if (const std::optional<QStringList> tags = withCustomTag(m_tags, text)) {
        setTags(*tags);
        setTagsTouched(true);
    }
}

void UploadViewModel::editLyrics(const QString &text)
{
    setLyricsText(text);
    setLyricsDirty(true);
    setLyricsSource(typedLyricsSource(text));
}

void UploadViewModel::generateCovers()
{
    const QStringList covers = gradientCovers(m_coverPrompt, m_aiGenCount);
    if (covers.isEmpty())
        return;
    setAiCovers(covers);
    setCoverSelected(-1);
    setAiGenCount(m_aiGenCount + 1);
}

void UploadViewModel::setTrackCover(const QUrl &url, const QString &displayName)
{
    if (m_isUploading)
        return;
    setCoverLocalURL(url);
    setCoverDisplayName(displayName);
    setErrorMessage(std::nullopt);
}

void UploadViewModel::setAlbumCover(const QUrl &url, const QString &displayName)
{
    if (m_isUploading)
        return;
    setAlbumCoverLocalURL(url);
    setAlbumCoverDisplayName(displayName);
    setCoverMode(AlbumCoverMode::Upload);
    setErrorMessage(std::nullopt);
}

// Album entries ------------------------------------------------------------------------------

void UploadViewModel::recomputeAlbumTags()
{
    const AlbumTagSuggestions suggestions = albumTagSuggestions(albumTracks());
    setAutoDetectedTags(suggestions.detected);
    if (!m_tagsTouched && !suggestions.ranked.isEmpty())
        setTags(suggestions.ranked);
}

void UploadViewModel::addLibraryTrack(const Track &track)
{
    for (const AlbumTrackEntry &entry : albumTracks()) {
        if (entry.library() && entry.library()->trackID == track.id)
            return;
    }
    QList<AlbumTrackEntry> entries = albumTracks();
    entries.append(AlbumTrackEntry{AlbumLibraryItem::fromTrack(track)});
    setAlbumTracks(entries);
    recomputeAlbumTags();
}

void UploadViewModel::renameEntry(const QUuid &id, const QString &title)
{
    QList<AlbumTrackEntry> entries = albumTracks();
    for (AlbumTrackEntry &entry : entries) {
        if (entry.id() == id) {
            entry.setTitle(title);
            setAlbumTracks(entries);
            return;
        }
    }
}

void UploadViewModel::setEntryGenre(const QUuid &id, const QString &genre)
{
    QList<AlbumTrackEntry> entries = albumTracks();
    for (AlbumTrackEntry &entry : entries) {
        if (entry.id() == id) {
            QStringList tags = entry.tags();
            tags.removeAll(genre);
            if (!genre.isEmpty())
                tags.prepend(genre);
            entry.setTags(tags);
            setAlbumTracks(entries);
            return;
        }
    }
}

void UploadViewModel::removeEntry(const QUuid &id)
{
    QList<AlbumTrackEntry> entries = albumTracks();
    entries.removeIf([&](const AlbumTrackEntry &entry) { return entry.id() == id; });
    setAlbumTracks(entries);
    recomputeAlbumTags();
}

void UploadViewModel::addLibraryTrackWithID(qint64 trackID)
{
    for (const Track &track : m_libraryTracks) {
        if (track.id == trackID) {
            addLibraryTrack(track);
            return;
        }
    }
}

void UploadViewModel::renameEntry(const QString &entryId, const QString &title)
{
    if (const auto id = entryID(entryId))
        renameEntry(*id, title);
}

void UploadViewModel::setEntryGenre(const QString &entryId, const QString &genre)
{
    if (const auto id = entryID(entryId))
        setEntryGenre(*id, genre);
}

void UploadViewModel::removeEntry(const QString &entryId)
{
    if (const auto id = entryID(entryId))
        removeEntry(*id);
}

// Files ---------------------------------------------------------------------------------------

std::shared_ptr<UploadTempDirectory> UploadViewModel::files()
{
    if (!m_files)
        m_files = UploadTempDirectory::create();
    return m_files;
}

void UploadViewModel::beginReading()
{
    ++m_readingIntakes;
    assignNotifying(m_isReadingMeta, true, this, &UploadViewModel::isReadingMetaChanged);
}

void UploadViewModel::endReading()
{
    if (--m_readingIntakes == 0)
        assignNotifying(m_isReadingMeta, false, this, &UploadViewModel::isReadingMetaChanged);
}

QCoro::Task<QList<PickedFileCopy>> UploadViewModel::copyToTemporaryDirectory(QList<QUrl> urls)
{
    QList<PickedFileCopy> copies;
    const std::shared_ptr<UploadTempDirectory> folder = files();
    for (const QUrl &url : urls) {
        std::exception_ptr failure;
        try {
            if (!folder)
                throw KestroError(QStringLiteral("一時フォルダを作成できませんでした"));
            auto copying = m_lifetime(copyIntoDirectory(url, folder->path()));
            copies.append(co_await std::move(copying));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Dropped only when the form is gone; the copy's own failures are shown.
            if (isCancellationError(failure))
                co_return copies;
            setErrorMessage(userFacingMessage(failure));
        }
    }
    co_return copies;
}

QCoro::Task<void> UploadViewModel::takeAudio(QList<QUrl> urls)
{
    if (m_isUploading)
        co_return;
    // A track pick counts from the moment it is made, so a slower copy never wins over a newer one.
    quint64 pick = m_mode == UploadMode::Track ? ++m_trackPick : 0;
    const qsizetype picked = urls.size();
    QPointer<UploadViewModel> self(this);
    auto copying = copyToTemporaryDirectory(std::move(urls));
    const QList<PickedFileCopy> copies = co_await std::move(copying);
    if (!self)
        co_return;
    // The intake clears the form's error as it starts; a file that could not be copied must
    // still be told.
    const std::optional<QString> copyFailure = copies.size() < picked ? m_errorMessage : std::nullopt;
    if (m_mode == UploadMode::Album) {
        co_await addAlbumFiles(copies);
    } else if (!copies.isEmpty()) {
        if (pick == 0)
            pick = ++m_trackPick;
        co_await takeTrackFile(pick, copies.first().copiedURL, copies.first().originalName);
    }
    if (self && copyFailure && !m_errorMessage)
        setErrorMessage(copyFailure);
}

QCoro::Task<void> UploadViewModel::takeCover(QUrl url, bool forAlbum)
{
    if (m_isUploading)
        co_return;
    const quint64 pick = forAlbum ? ++m_albumCoverPick : ++m_trackCoverPick;
    QPointer<UploadViewModel> self(this);
    auto copying = copyToTemporaryDirectory({url});
    const QList<PickedFileCopy> copies = co_await std::move(copying);
    if (!self || copies.isEmpty() || pick != (forAlbum ? m_albumCoverPick : m_trackCoverPick))
        co_return;
    if (forAlbum)
        setAlbumCover(copies.first().copiedURL, copies.first().originalName);
    else
        setTrackCover(copies.first().copiedURL, copies.first().originalName);
}

void UploadViewModel::takeAudioFiles(const QList<QUrl> &urls)
{
    detach(takeAudio(urls));
}

void UploadViewModel::takeTrackCover(const QUrl &url)
{
    detach(takeCover(url, false));
}

void UploadViewModel::takeAlbumCover(const QUrl &url)
{
    detach(takeCover(url, true));
}

// Intakes ------------------------------------------------------------------------------------

QCoro::Task<AudioMetadataReader::Meta> UploadViewModel::readMetadata(QUrl url, QString originalName)
{
    // Nothing that needs the form runs after the read, so the read needs no guard of its own. It
    // holds the folder it writes a cover into.
    const std::shared_ptr<UploadTempDirectory> folder = files();
    try {
        auto reading = AudioMetadataReader::read(url, originalName, folder ? folder->path() : QString());
        AudioMetadataReader::Meta meta = co_await std::move(reading);
        co_return meta;
    } catch (...) {
        // The reader keeps its own failures; should the pool fail it, the file says nothing.
        log::dropped(uploadLog(), "reading an audio file's metadata");
    }
    co_return AudioMetadataReader::interpret({}, 0, originalName, QString());
}

QCoro::Task<void> UploadViewModel::loadAudioFile(QUrl url, QString originalName)
{
    co_await takeTrackFile(++m_trackPick, std::move(url), std::move(originalName));
}

QCoro::Task<void> UploadViewModel::takeTrackFile(quint64 pick, QUrl url, QString originalName)
{
    // A newer pick came while this one was copied: it wins.
    if (m_isUploading || pick != m_trackPick)
        co_return;
    beginReading();
    setLocalFileURL(url);
    setDisplayFileName(originalName);
    setErrorMessage(std::nullopt);
    setPublishedTrackID(std::nullopt);
    QPointer<UploadViewModel> self(this);
    auto reading = readMetadata(url, originalName);
    const AudioMetadataReader::Meta meta = co_await std::move(reading);
    if (!self)
        co_return;
    // A newer pick has shown its own file already; this one's values would not match it.
    if (pick == m_trackPick)
        applyTrackFile(meta);
    endReading();
}

void UploadViewModel::applyTrackFile(const AudioMetadataReader::Meta &meta)
{
    setDurationSeconds(meta.durationSeconds);
    if (!AudioMetadataReader::cleanedTitle(m_title))
        setTitle(meta.title);
    setAutoDetectedTags(meta.tags);
    if (!meta.tags.isEmpty() && !m_tagsTouched)
        setTags(meta.tags);
    if (m_description.trimmed().isEmpty() && meta.comment)
        setDescription(*meta.comment);
    if (meta.coverURL) {
        setCoverLocalURL(meta.coverURL);
        setCoverDisplayName(meta.coverURL->fileName());
    }
    if (!meta.lyricsText.isEmpty()) {
        setEmbeddedLyricsText(meta.lyricsText);
        setLyricsText(meta.lyricsText);
        setLyricsDirty(false);
        setLyricsSource(QStringLiteral("embedded"));
    } else {
        setEmbeddedLyricsText(std::nullopt);
        setLyricsText(QString());
        setLyricsDirty(false);
        setLyricsSource(kNone);
    }
}

QCoro::Task<void> UploadViewModel::addAlbumFiles(QList<PickedFileCopy> files)
{
    if (m_isUploading)
        co_return;
    setErrorMessage(std::nullopt);
    m_albumQueue.append(files);
    if (m_albumIntakeRunning)
        co_return;
    co_await drainAlbumFiles();
}

QCoro::Task<void> UploadViewModel::drainAlbumFiles()
{
    m_albumIntakeRunning = true;
    beginReading();
    while (!m_albumQueue.isEmpty()) {
        const PickedFileCopy file = m_albumQueue.takeFirst();
        QPointer<UploadViewModel> self(this);
        auto reading = readMetadata(file.copiedURL, file.originalName);
        const AudioMetadataReader::Meta meta = co_await std::move(reading);
        if (!self)
            co_return;
        applyAlbumFile(file, meta);
    }
    recomputeAlbumTags();
    m_albumIntakeRunning = false;
    endReading();
}

void UploadViewModel::applyAlbumFile(const PickedFileCopy &file, const AudioMetadataReader::Meta &meta)
{
    QList<AlbumTrackEntry> entries = albumTracks();
    entries.append(AlbumTrackEntry{UploadFileItem::fromFile(file.copiedURL, file.originalName, meta)});
    setAlbumTracks(entries);
    if (m_albumTitle.trimmed().isEmpty() && meta.album)
        setAlbumTitle(*meta.album);
    if (meta.coverURL && !m_albumCoverLocalURL) {
        setAlbumCoverLocalURL(meta.coverURL);
        setAlbumCoverDisplayName(meta.coverURL->fileName());
        setCoverMode(AlbumCoverMode::Upload);
    }
}

// Library ------------------------------------------------------------------------------------

QCoro::Task<void> UploadViewModel::loadLibraryIfNeeded(CancellationToken token)
{
    if (!m_auth || !m_catalogService || m_isLoadingLibrary)
        co_return;
    const std::optional<QUuid> profile = m_auth->profileID();
    if (!profile || !m_libraryTracks.isEmpty())
        co_return;
    QPointer<UploadViewModel> self(this);
    setLoadingLibrary(true);
    const Lifetime::Scope scope = m_lifetime.scope(token);
    QList<Track> tracks;
    std::exception_ptr failure;
    try {
        auto loading = m_lifetime(m_catalogService->fetchTracks(*profile, scope.token()));
        tracks = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A failed load shows nothing: the picker stays empty and the next call tries again.
    if (failure && !isCancellationError(failure))
        log::dropped(uploadLog(), "loading the library picker's tracks", failure);
    setLibraryTracks(tracks);
    setLoadingLibrary(false);
}

void UploadViewModel::startLoadLibrary()
{
    m_libraryLoad = std::make_unique<CancellationSource>();
    detach(loadLibraryIfNeeded(m_libraryLoad->token()));
}

void UploadViewModel::requestLibrary()
{
    detach(loadLibraryIfNeeded());
}

void UploadViewModel::cancelLoadLibrary()
{
    if (auto source = std::exchange(m_libraryLoad, nullptr))
        source->cancel();
}

// Publication ----------------------------------------------------------------------------------

void UploadViewModel::beginUpload()
{
    ++m_runningUploads;
    setUploading(true);
}

void UploadViewModel::endUpload()
{
    if (--m_runningUploads == 0)
        setUploading(false);
}

std::optional<QString> UploadViewModel::trackCheckFailure() const
{
    if (!m_auth || !m_auth->profileID())
        return QStringLiteral("ログインが必要です");
    if (!m_localFileURL)
        return QStringLiteral("オーディオファイルを選択してください");
    if (m_title.trimmed().isEmpty())
        return QStringLiteral("タイトルを入力してください");
    if (!m_coverLocalURL)
        return QStringLiteral("カバー画像を選択してください");
    if (m_tags.isEmpty())
        return QStringLiteral("ジャンルタグを1つ以上選んでください");
    if (!isCreationOrigin(m_creationOrigin))
        return QStringLiteral("制作区分を選択してください");
    if (!m_attested)
        return QStringLiteral("公開前に確認チェックを入れてください");
    return std::nullopt;
}

std::optional<QString> UploadViewModel::albumCheckFailure() const
{
    if (!m_auth || !m_auth->profileID())
        return QStringLiteral("ログインが必要です");
    if (m_albumTitle.trimmed().isEmpty())
        return QStringLiteral("アルバムタイトルを入力してください");
    if (albumTracks().isEmpty())
        return QStringLiteral("収録曲をファイルまたはライブラリから追加してください");
    if (m_tags.isEmpty())
        return QStringLiteral("ジャンルタグを1つ以上選んでください");
    if (!isCreationOrigin(m_creationOrigin))
        return QStringLiteral("制作区分を選択してください");
    if (!m_attested)
        return QStringLiteral("公開前に確認チェックを入れてください");
    return std::nullopt;
}

void UploadViewModel::showPublishFailure(std::exception_ptr failure)
{
    if (isDuplicateAudioError(failure))
        setErrorMessage(kDuplicateAudio);
    else if (!isCancellationError(failure))
        setErrorMessage(userFacingMessage(failure));
}

TrackRowFields UploadViewModel::trackRowFields() const
{
    return TrackRowFields{m_tags, m_description, m_durationSeconds,
                          resolvedLyrics(m_lyricsDirty, m_embeddedLyricsText, m_lyricsText)};
}

QCoro::Task<std::optional<qint64>> UploadViewModel::publishTrack(bool isPublic, CancellationToken token)
{
    // A file still being read would change what is published under the user's eyes.
    if (m_readingIntakes > 0 || !m_client)
        co_return std::nullopt;
    if (const std::optional<QString> failure = trackCheckFailure()) {
        setErrorMessage(failure);
        co_return std::nullopt;
    }
    beginUpload();
    setErrorMessage(std::nullopt);
    setMessage(std::nullopt);
    setPublishedTrackID(std::nullopt);

    TrackPublication publication{*m_auth->profileID(), m_title.trimmed(), *m_localFileURL, *m_coverLocalURL,
                                 isPublic, *m_creationOrigin, files()};
    // The row takes the tags, description and lyrics as they are once the files are up; should
    // the form be gone by then, as they were when the publication started.
    QPointer<UploadViewModel> self(this);
    const TrackRowFields atStart = trackRowFields();
    auto rowFields = [self, atStart] { return self ? self->trackRowFields() : atStart; };

    std::optional<qint64> trackID;
    std::exception_ptr failure;
    try {
        auto publishing = m_lifetime(kestro::publishTrack(*m_client, std::move(publication), rowFields, token));
        trackID = co_await std::move(publishing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    if (failure) {
        showPublishFailure(failure);
        endUpload();
        co_return std::nullopt;
    }
    setPublishedTrackID(trackID);
    setMessage(isPublic ? QStringLiteral("公開しました!フィードに表示されます。") : QStringLiteral("非公開で保存しました"));
    resetTrackForm();
    endUpload();
    if (trackID)
        emit trackPublished(*trackID);
    co_return trackID;
}

QCoro::Task<std::optional<qint64>> UploadViewModel::publishAlbum(bool isPublic, CancellationToken token)
{
    if (m_readingIntakes > 0 || !m_albumsService)
        co_return std::nullopt;
    if (const std::optional<QString> failure = albumCheckFailure()) {
        setErrorMessage(failure);
        co_return std::nullopt;
    }
    beginUpload();
    setErrorMessage(std::nullopt);
    setMessage(std::nullopt);
    setPublishedAlbumID(std::nullopt);

    std::optional<QString> gradient;
    std::optional<QUrl> image;
    if (m_coverMode == AlbumCoverMode::Upload)
        image = m_albumCoverLocalURL;
    else if (m_coverSelected >= 0 && m_coverSelected < m_aiCovers.size())
        gradient = m_aiCovers.at(m_coverSelected);

    QPointer<UploadViewModel> self(this);
    std::optional<qint64> albumID;
    std::exception_ptr failure;
    try {
        auto creating = m_albumsService->createAlbum(*m_auth->profileID(), m_albumTitle.trimmed(), genreColumn(m_tags),
                                                     m_tags, std::nullopt, isPublic, gradient, image,
                                                     albumTrackUploads(albumTracks(), m_tags), *m_creationOrigin, token);
        auto publishing = m_lifetime(holding(files(), std::move(creating)));
        albumID = co_await std::move(publishing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    if (failure) {
        showPublishFailure(failure);
        endUpload();
        co_return std::nullopt;
    }
    setPublishedAlbumID(albumID);
    setMessage(isPublic ? QStringLiteral("アルバムを公開しました!") : QStringLiteral("アルバムを非公開で保存しました"));
    resetAlbumForm();
    endUpload();
    emit albumPublished(*albumID);
    co_return albumID;
}

void UploadViewModel::startPublishTrack(bool isPublic)
{
    detach([](UploadViewModel *model, bool isPublic) -> QCoro::Task<void> {
        co_await model->publishTrack(isPublic);
    }(this, isPublic));
}

void UploadViewModel::startPublishAlbum(bool isPublic)
{
    detach([](UploadViewModel *model, bool isPublic) -> QCoro::Task<void> {
        co_await model->publishAlbum(isPublic);
    }(this, isPublic));
}

void UploadViewModel::resetTrackForm()
{
    setLocalFileURL(std::nullopt);
    setDisplayFileName(std::nullopt);
    setCoverLocalURL(std::nullopt);
    setCoverDisplayName(std::nullopt);
    setTitle(QString());
    setDescription(QString());
    setLyricsText(QString());
    setLyricsDirty(false);
    setLyricsSource(kNone);
    setEmbeddedLyricsText(std::nullopt);
    setDurationSeconds(0);
    setAutoDetectedTags({});
    setTags({});
    setTagsTouched(false);
    setCreationOrigin(std::nullopt);
    setAttested(false);
}

void UploadViewModel::resetAlbumForm()
{
    setAlbumTracks({});
    setAlbumTitle(QString());
    setAlbumCoverLocalURL(std::nullopt);
    setAlbumCoverDisplayName(std::nullopt);
    setAiCovers({});
    setCoverSelected(-1);
    setCoverPrompt(QString());
    setTags({});
    setAutoDetectedTags({});
    setTagsTouched(false);
    setCreationOrigin(std::nullopt);
    setAttested(false);
}

} // namespace kestro
