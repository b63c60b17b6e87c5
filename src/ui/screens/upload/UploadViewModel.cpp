#include "UploadViewModel.h"

#include "AlbumTrackListModel.h"

#include "base/ErrorHelpers.h"
#include "base/Log.h"
#include "base/Notifying.h"
#include "environment/AppEnvironment.h"
#include "services/accounts/AuthViewModel.h"
#include "services/catalog/CatalogService.h"
#include "services/upload/AudioMetadataReader.h"
#include "services/upload/TrackPublishing.h"
#include "services/upload/UploadService.h"

#include <QLoggingCategory>

namespace kestro {

namespace {

Q_LOGGING_CATEGORY(uploadLog, "kestro.upload", QtInfoMsg)

const QString kDuplicateAudio = QStringLiteral("この音声ファイルは既に登録されています");
const QString kSignInRequired = QStringLiteral("ログインが必要です");

// Keeps the private folder alive for as long as `task` runs.
template <typename T>
QCoro::Task<T> holding(std::shared_ptr<UploadTempDirectory> files, QCoro::Task<T> task)
{
    Q_UNUSED(files)   // held in this frame until the task ends
    T result = co_await std::move(task);
    co_return result;
}

} // namespace

UploadViewModel::UploadViewModel(QObject *parent)
    : QObject(parent)
    , m_tagChoice(new UploadTagChoice(this))
    , m_trackDraft(new UploadTrackDraft(this))
    , m_albumDraft(new UploadAlbumDraft(*m_tagChoice, this))
    , m_albumCover(new UploadAlbumCover(this))
    , m_libraryPicker(new LibraryTrackPicker(*m_albumDraft, this))
{
}

UploadViewModel::~UploadViewModel() = default;

AppEnvironment *UploadViewModel::environment() const
{
    return m_environment;
}

void UploadViewModel::setEnvironment(AppEnvironment *environment)
{
    // The form keeps the collaborators it was first given; a later environment is ignored.
    if (m_environment || !environment)
        return;
    m_environment = environment;
    m_upload = &environment->uploadService();
    m_auth = &environment->authViewModel();
    m_claims.changeProfile(m_auth->profileID());
    connect(m_auth, &AuthViewModel::profileIDChanged, this, &UploadViewModel::profileChanged);
    m_libraryPicker->setServices(m_auth, &environment->catalogService());
    emit environmentChanged();
}

void UploadViewModel::profileChanged()
{
    ++m_session;
    // Signed out, or the same account back: its draft waits for it.
    if (m_claims.changeProfile(m_auth->profileID()))
        forgetPreviousAccount();
    // A line that only asked for a sign-in is answered by one; any other message stays.
    else if (m_auth->profileID() && m_errorMessage == kSignInRequired)
        setErrorMessage(std::nullopt);
}

void UploadViewModel::forgetPreviousAccount()
{
    // Picks still being copied or read were the previous account's.
    ++m_trackPick;
    ++m_trackCoverPick;
    ++m_albumCoverPick;
    m_albumQueue.clear();
    // Its publications still run to their end, but they no longer hold this form busy.
    m_runningUploads = 0;
    setUploading(false);

    setMode(UploadMode::Track);
    resetTrackForm();
    resetAlbumForm();
    m_albumCover->startOver();
    m_libraryPicker->setQuery(QString());
    setPublic(true);
    setCustomTagDraft(QString());
    setShowCustomTagField(false);
    setMessage(std::nullopt);
    setErrorMessage(std::nullopt);
    setPublishedTrackID(std::nullopt);
    setPublishedAlbumID(std::nullopt);
}

QString UploadViewModel::modeTitle(UploadMode mode) const
{
    return mode == UploadMode::Album ? QStringLiteral("アルバム") : QStringLiteral("楽曲");
}

// Fields ------------------------------------------------------------------------------------

void UploadViewModel::setMode(UploadMode mode)
{
    assignNotifying(m_mode, mode, this, &UploadViewModel::modeChanged);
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

void UploadViewModel::setPublic(bool isPublic)
{
    assignNotifying(m_isPublic, isPublic, this, &UploadViewModel::isPublicChanged);
}

void UploadViewModel::setCustomTagDraft(const QString &text)
{
    assignNotifying(m_customTagDraft, text, this, &UploadViewModel::customTagDraftChanged);
}

void UploadViewModel::setShowCustomTagField(bool show)
{
    assignNotifying(m_showCustomTagField, show, this, &UploadViewModel::showCustomTagFieldChanged);
}

void UploadViewModel::addCustomTagDraft()
{
    m_tagChoice->addCustomTag(m_customTagDraft);
    setCustomTagDraft(QString());
    setShowCustomTagField(false);
}

// Mode, tags, lyrics, covers -----------------------------------------------------------------

void UploadViewModel::selectMode(UploadMode mode)
{
    setMode(mode);
    setMessage(std::nullopt);
    setErrorMessage(std::nullopt);
    setPublishedTrackID(std::nullopt);
    setPublishedAlbumID(std::nullopt);
    m_tagChoice->setTouched(false);
}

void UploadViewModel::setTrackCover(const QUrl &url, const QString &displayName)
{
    if (m_isUploading)
        return;
    m_trackDraft->setCover(url, displayName);
    setErrorMessage(std::nullopt);
}

void UploadViewModel::setAlbumCover(const QUrl &url, const QString &displayName)
{
    if (m_isUploading)
        return;
    m_albumCover->setImage(url, displayName);
    setErrorMessage(std::nullopt);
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
    const AccountClaims::Claim claim = m_claims.claim();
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
            if (claim.ownsDrafts())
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
    const AccountClaims::Claim claim = m_claims.claim();
    QPointer<UploadViewModel> self(this);
    auto copying = copyToTemporaryDirectory(std::move(urls));
    const QList<PickedFileCopy> copies = co_await std::move(copying);
    // Picked for the account before: the form is another's now.
    if (!self || !claim.ownsDrafts())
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
    // The intake may have ended after another account took the form: the message, with its
    // file's name, was the picker's.
    if (self && claim.ownsDrafts() && copyFailure && !m_errorMessage)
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
    m_trackDraft->setFile(url, originalName);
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
    m_trackDraft->applyMetadata(meta);
    m_tagChoice->suggest(meta.tags, meta.tags);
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
    // Whose files the intake took last: the tags they suggest are that account's only.
    AccountClaims::Claim claim = m_claims.claim();
    while (!m_albumQueue.isEmpty()) {
        const PickedFileCopy file = m_albumQueue.takeFirst();
        claim = m_claims.claim();
        QPointer<UploadViewModel> self(this);
        auto reading = readMetadata(file.copiedURL, file.originalName);
        const AudioMetadataReader::Meta meta = co_await std::move(reading);
        if (!self)
            co_return;
        if (claim.ownsDrafts())
            applyAlbumFile(file, meta);
    }
    // Another account's album was never read here: its tags stay as its own entries left them.
    if (claim.ownsDrafts())
        m_albumDraft->suggestTags();
    m_albumIntakeRunning = false;
    endReading();
}

void UploadViewModel::applyAlbumFile(const PickedFileCopy &file, const AudioMetadataReader::Meta &meta)
{
    const std::optional<QUrl> cover = m_albumDraft->addFile(file, meta);
    if (cover && !m_albumCover->localURL())
        m_albumCover->setImage(*cover, cover->fileName());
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
        return kSignInRequired;
    if (!m_trackDraft->localFileURL())
        return QStringLiteral("オーディオファイルを選択してください");
    if (m_trackDraft->title().trimmed().isEmpty())
        return QStringLiteral("タイトルを入力してください");
    if (!m_trackDraft->coverLocalURL())
        return QStringLiteral("カバー画像を選択してください");
    return declarationCheckFailure();
}

std::optional<QString> UploadViewModel::albumCheckFailure() const
{
    if (!m_auth || !m_auth->profileID())
        return kSignInRequired;
    if (m_albumDraft->title().trimmed().isEmpty())
        return QStringLiteral("アルバムタイトルを入力してください");
    if (m_albumDraft->entries().isEmpty())
        return QStringLiteral("収録曲をファイルまたはライブラリから追加してください");
    return declarationCheckFailure();
}

std::optional<QString> UploadViewModel::declarationCheckFailure() const
{
    if (m_tagChoice->tags().isEmpty())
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
    return m_trackDraft->rowFields(m_tagChoice->tags());
}

QCoro::Task<std::optional<qint64>> UploadViewModel::publishTrack(bool isPublic, CancellationToken token)
{
    // A file still being read would change what is published under the user's eyes.
    if (m_readingIntakes > 0 || !m_upload)
        co_return std::nullopt;
    if (const std::optional<QString> failure = trackCheckFailure()) {
        setErrorMessage(failure);
        co_return std::nullopt;
    }
    beginUpload();
    setErrorMessage(std::nullopt);
    setMessage(std::nullopt);
    setPublishedTrackID(std::nullopt);
    const AccountClaims::Claim claim = m_claims.claim();
    const quint64 session = m_session;

    TrackPublication publication{*m_auth->profileID(),
                                 m_trackDraft->title().trimmed(),
                                 *m_trackDraft->localFileURL(),
                                 *m_trackDraft->coverLocalURL(),
                                 isPublic,
                                 *m_creationOrigin,
                                 files()};
    // The row takes the tags, description and lyrics as they are once the files are up; should
    // the form be gone by then, as they were when the publication started.
    QPointer<UploadViewModel> self(this);
    const TrackRowFields atStart = trackRowFields();
    auto rowFields = [self, atStart] { return self ? self->trackRowFields() : atStart; };

    std::optional<qint64> trackID;
    std::exception_ptr failure;
    try {
        auto publishing = m_lifetime(m_upload->publishTrack(std::move(publication), rowFields, token));
        trackID = co_await std::move(publishing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    // Another account holds the form since: the track stands, but nobody it belongs to is here
    // to be told, and the form is theirs.
    if (!claim.ownsDrafts())
        co_return failure ? std::nullopt : trackID;
    if (failure) {
        showPublishFailure(failure);
        endUpload();
        co_return std::nullopt;
    }
    // Still the publisher's form, also signed out or back again: it learns that the draft is
    // out, so it is not published twice.
    setPublishedTrackID(trackID);
    setMessage(isPublic ? QStringLiteral("公開しました!フィードに表示されます。") : QStringLiteral("非公開で保存しました"));
    resetTrackForm();
    endUpload();
    // The page opens only in the session that asked for it.
    if (trackID && claim.isSignedIn() && session == m_session)
        emit trackPublished(*trackID);
    co_return trackID;
}

QCoro::Task<std::optional<qint64>> UploadViewModel::publishAlbum(bool isPublic, CancellationToken token)
{
    if (m_readingIntakes > 0 || !m_upload)
        co_return std::nullopt;
    if (const std::optional<QString> failure = albumCheckFailure()) {
        setErrorMessage(failure);
        co_return std::nullopt;
    }
    beginUpload();
    setErrorMessage(std::nullopt);
    setMessage(std::nullopt);
    setPublishedAlbumID(std::nullopt);
    const AccountClaims::Claim claim = m_claims.claim();
    const quint64 session = m_session;

    const std::optional<QString> gradient = m_albumCover->chosenGradient();
    const std::optional<QUrl> image = m_albumCover->chosenImage();

    QPointer<UploadViewModel> self(this);
    std::optional<qint64> albumID;
    std::exception_ptr failure;
    try {
        const QStringList tags = m_tagChoice->tags();
        auto creating = m_upload->publishAlbum(
            *m_auth->profileID(), m_albumDraft->title().trimmed(), genreColumn(tags), tags, std::nullopt, isPublic,
            gradient, image, albumTrackUploads(m_albumDraft->entries(), tags), *m_creationOrigin, token);
        auto publishing = m_lifetime(holding(files(), std::move(creating)));
        albumID = co_await std::move(publishing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    if (!claim.ownsDrafts())
        co_return failure ? std::nullopt : albumID;
    if (failure) {
        showPublishFailure(failure);
        endUpload();
        co_return std::nullopt;
    }
    setPublishedAlbumID(albumID);
    setMessage(isPublic ? QStringLiteral("アルバムを公開しました!") : QStringLiteral("アルバムを非公開で保存しました"));
    resetAlbumForm();
    endUpload();
    if (claim.isSignedIn() && session == m_session)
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
    m_trackDraft->reset();
    m_tagChoice->reset();
    setCreationOrigin(std::nullopt);
    setAttested(false);
}

void UploadViewModel::resetAlbumForm()
{
    m_albumDraft->reset();
    m_albumCover->reset();
    m_tagChoice->reset();
    setCreationOrigin(std::nullopt);
    setAttested(false);
}

} // namespace kestro
