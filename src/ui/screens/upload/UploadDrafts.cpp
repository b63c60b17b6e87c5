/*
 * Implements the form's four draft objects, every setter going through assignNotifying so a signal
 * fires only on a real change. UploadTagChoice keeps the chosen and detected tags and derives the
 * custom ones from both. UploadAlbumDraft listens to that choice to recompute the genres an entry
 * may take, and after adding a library track or removing an entry it pushes tag suggestions back
 * into it. Entry edits copy the list, change the copy and pass it to setEntries(), which updates
 * the model, emits and recomputes the options. UploadTrackDraft and UploadAlbumCover keep the
 * single track's fields and the cover choice.
 */
#include "UploadDrafts.h"

#include "AlbumTrackListModel.h"

#include "base/Notifying.h"
#include "models/GenreTaxonomy.h"
#include "services/upload/GradientCovers.h"
#include "services/upload/TrackPublishing.h"

namespace kestro {

namespace {

// The lyrics source used when there are no lyrics, both at construction and on reset.
const QString kNone = QStringLiteral("none");

std::optional<QUuid> entryID(const QString &text)
{
    const QUuid id(text);
    // Text that does not parse yields a null QUuid, so a malformed id from QML makes the calls
    // below do nothing.
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

} // namespace

// Tags ----------------------------------------------------------------------------------------

UploadTagChoice::UploadTagChoice(QObject *parent)
    : QObject(parent)
{
}

const QStringList &UploadTagChoice::genreCatalog() const
{
    return allGenreSlugs();
}

QString UploadTagChoice::genreDisplayName(const QString &slug) const
{
    return kestro::genreDisplayName(slug);
}

void UploadTagChoice::setTags(const QStringList &tags)
{
    // The custom tags depend on both lists, so either setter recomputes them.
    if (assignNotifying(m_tags, tags, this, &UploadTagChoice::tagsChanged))
        updateCustomTags();
}

void UploadTagChoice::setAutoDetectedTags(const QStringList &tags)
{
    if (assignNotifying(m_autoDetectedTags, tags, this, &UploadTagChoice::autoDetectedTagsChanged))
        updateCustomTags();
}

void UploadTagChoice::setTouched(bool touched)
{
    assignNotifying(m_touched, touched, this, &UploadTagChoice::touchedChanged);
}

void UploadTagChoice::suggest(const QStringList &detected, const QStringList &chosen)
{
    // The detected tags are always replaced; the chosen ones only while untouched, and an empty
    // ranking never clears an existing choice.
    setAutoDetectedTags(detected);
    if (!m_touched && !chosen.isEmpty())
        setTags(chosen);
}

void UploadTagChoice::reset()
{
    // Clearing touched lets the next files read suggest tags again.
    setAutoDetectedTags({});
    setTags({});
    setTouched(false);
}

void UploadTagChoice::toggleTag(const QString &slug)
{
    // Marks the choice as made by hand even when toggling leaves the list as before.
    setTags(toggledTag(m_tags, slug));
    setTouched(true);
}

void UploadTagChoice::addCustomTag(const QString &text)
{
    // An empty result means the text was refused; the tags and touched then stay as they were.
    if (const std::optional<QStringList> tags = withCustomTag(m_tags, text)) {
        setTags(*tags);
        setTouched(true);
    }
}

void UploadTagChoice::updateCustomTags()
{
    assignNotifying(m_customTags, kestro::customTags(m_tags, m_autoDetectedTags), this,
                    &UploadTagChoice::customTagsChanged);
}

// Track ---------------------------------------------------------------------------------------

UploadTrackDraft::UploadTrackDraft(QObject *parent)
    : QObject(parent)
    , m_lyricsSource(kNone)
{
}

void UploadTrackDraft::setTitle(const QString &title)
{
    assignNotifying(m_title, title, this, &UploadTrackDraft::titleChanged);
}

void UploadTrackDraft::setDescription(const QString &description)
{
    assignNotifying(m_description, description, this, &UploadTrackDraft::descriptionChanged);
}

void UploadTrackDraft::setLyrics(const QString &text, bool dirty, const QString &source,
                                 const std::optional<QString> &embedded)
{
    assignNotifying(m_embeddedLyricsText, embedded, this, &UploadTrackDraft::embeddedLyricsTextChanged);
    assignNotifying(m_lyricsText, text, this, &UploadTrackDraft::lyricsTextChanged);
    assignNotifying(m_lyricsDirty, dirty, this, &UploadTrackDraft::lyricsDirtyChanged);
    assignNotifying(m_lyricsSource, source, this, &UploadTrackDraft::lyricsSourceChanged);
}

void UploadTrackDraft::editLyrics(const QString &text)
{
    // Keeps the embedded text so resolvedLyrics() can still weigh it against the edited text; the
    // source follows from what was typed.
    setLyrics(text, true, typedLyricsSource(text), m_embeddedLyricsText);
}

void UploadTrackDraft::setFile(const QUrl &url, const QString &displayName)
{
    // Wrapped as present, so even an empty URL counts as a picked file.
    assignNotifying(m_localFileURL, std::optional<QUrl>(url), this, &UploadTrackDraft::localFileURLChanged);
    assignNotifying(m_displayFileName, std::optional<QString>(displayName), this, &UploadTrackDraft::displayFileNameChanged);
}

void UploadTrackDraft::setCover(const std::optional<QUrl> &url, const std::optional<QString> &displayName)
{
    assignNotifying(m_coverLocalURL, url, this, &UploadTrackDraft::coverLocalURLChanged);
    assignNotifying(m_coverDisplayName, displayName, this, &UploadTrackDraft::coverDisplayNameChanged);
}

void UploadTrackDraft::applyMetadata(const AudioMetadataReader::Meta &meta)
{
    // The duration is always taken from the file.
    assignNotifying(m_durationSeconds, meta.durationSeconds, this, &UploadTrackDraft::durationSecondsChanged);
    // The file's title is used only when cleanedTitle() yields nothing for the current title, so a
    // title already there stays.
    if (!AudioMetadataReader::cleanedTitle(m_title))
        setTitle(meta.title);
    // A description of only spaces counts as empty.
    if (m_description.trimmed().isEmpty() && meta.comment)
        setDescription(*meta.comment);
    // A file's cover always replaces the current one, shown under the URL's file name.
    if (meta.coverURL)
        setCover(meta.coverURL, meta.coverURL->fileName());
    // Embedded lyrics replace any text, edited or not, and clear the dirty flag; without them the
    // lyrics are cleared to "none".
    if (!meta.lyricsText.isEmpty())
        setLyrics(meta.lyricsText, false, QStringLiteral("embedded"), meta.lyricsText);
    else
        setLyrics(QString(), false, kNone, std::nullopt);
}

TrackRowFields UploadTrackDraft::rowFields(const QStringList &tags) const
{
    // Which lyrics are sent is decided by resolvedLyrics() from the dirty flag, the embedded text
    // and the current text.
    return TrackRowFields{tags, m_description, m_durationSeconds,
                          resolvedLyrics(m_lyricsDirty, m_embeddedLyricsText, m_lyricsText)};
}

void UploadTrackDraft::reset()
{
    assignNotifying(m_localFileURL, std::optional<QUrl>(), this, &UploadTrackDraft::localFileURLChanged);
    assignNotifying(m_displayFileName, std::optional<QString>(), this, &UploadTrackDraft::displayFileNameChanged);
    setCover(std::nullopt, std::nullopt);
    setTitle(QString());
    setDescription(QString());
    setLyrics(QString(), false, kNone, std::nullopt);
    // Duration returns to 0, its value before any file was read.
    assignNotifying(m_durationSeconds, qint64(0), this, &UploadTrackDraft::durationSecondsChanged);
}

// Album cover ---------------------------------------------------------------------------------

UploadAlbumCover::UploadAlbumCover(QObject *parent)
    : QObject(parent)
{
}

QString UploadAlbumCover::modeTitle(Mode mode) const
{
    // Upload mode gets the upload title; every other mode gets the generate title.
    return mode == Mode::Upload ? QStringLiteral("画像をアップロード") : QStringLiteral("画像を生成");
}

void UploadAlbumCover::setMode(Mode mode)
{
    assignNotifying(m_mode, mode, this, &UploadAlbumCover::modeChanged);
}

void UploadAlbumCover::setPrompt(const QString &prompt)
{
    assignNotifying(m_prompt, prompt, this, &UploadAlbumCover::promptChanged);
}

void UploadAlbumCover::setAiCovers(const QStringList &covers)
{
    assignNotifying(m_aiCovers, covers, this, &UploadAlbumCover::aiCoversChanged);
}

void UploadAlbumCover::setSelected(int index)
{
    assignNotifying(m_selected, index, this, &UploadAlbumCover::selectedChanged);
}

void UploadAlbumCover::setLocalURL(const std::optional<QUrl> &url)
{
    assignNotifying(m_localURL, url, this, &UploadAlbumCover::localURLChanged);
}

void UploadAlbumCover::setDisplayName(const std::optional<QString> &name)
{
    assignNotifying(m_displayName, name, this, &UploadAlbumCover::displayNameChanged);
}

void UploadAlbumCover::setAiGenCount(int count)
{
    assignNotifying(m_aiGenCount, count, this, &UploadAlbumCover::aiGenCountChanged);
}

void UploadAlbumCover::generateCovers()
{
    // The count is passed so each round gives other gradients; an empty result leaves the covers,
    // selection and count as they were.
    const QStringList covers = gradientCovers(m_prompt, m_aiGenCount);
    if (covers.isEmpty())
        return;
    setAiCovers(covers);
    // A new set makes the old index meaningless, so the choice is cleared.
    setSelected(-1);
    // Counted only after a round that produced covers.
    setAiGenCount(m_aiGenCount + 1);
}

void UploadAlbumCover::setImage(const QUrl &url, const QString &displayName)
{
    setLocalURL(url);
    setDisplayName(displayName);
    setMode(Mode::Upload);
}

std::optional<QString> UploadAlbumCover::chosenGradient() const
{
    // Checked against the current list, so -1 or a stale index yields nothing; upload mode never
    // yields a gradient.
    if (m_mode == Mode::Ai && m_selected >= 0 && m_selected < m_aiCovers.size())
        return m_aiCovers.at(m_selected);
    return std::nullopt;
}

std::optional<QUrl> UploadAlbumCover::chosenImage() const
{
    // A picked image is kept but not sent while the mode is Ai.
    return m_mode == Mode::Upload ? m_localURL : std::nullopt;
}

void UploadAlbumCover::reset()
{
    // The mode and the generation count stay: the next album starts where this one was made.
    setLocalURL(std::nullopt);
    setDisplayName(std::nullopt);
    setAiCovers({});
    setSelected(-1);
    setPrompt(QString());
}

void UploadAlbumCover::startOver()
{
    // The same clearing, plus the mode and count back to their initial values.
    reset();
    setMode(Mode::Ai);
    setAiGenCount(0);
}

// Album ---------------------------------------------------------------------------------------

UploadAlbumDraft::UploadAlbumDraft(UploadTagChoice &tags, QObject *parent)
    : QObject(parent)
    , m_tags(tags)
    , m_trackModel(new AlbumTrackListModel(this))
{
    connect(&m_tags, &UploadTagChoice::tagsChanged, this, &UploadAlbumDraft::updateEntryGenreOptions);
    connect(&m_tags, &UploadTagChoice::autoDetectedTagsChanged, this, &UploadAlbumDraft::updateEntryGenreOptions);
    // Computed once here so the options hold before any tag change arrives.
    updateEntryGenreOptions();
}

void UploadAlbumDraft::setTitle(const QString &title)
{
    assignNotifying(m_title, title, this, &UploadAlbumDraft::titleChanged);
}

const QList<AlbumTrackEntry> &UploadAlbumDraft::entries() const
{
    return m_trackModel->entries();
}

void UploadAlbumDraft::setEntries(const QList<AlbumTrackEntry> &entries)
{
    // An equal list touches neither the model nor the signals.
    if (entries == this->entries())
        return;
    // The model goes first because entries() reads from it, so listeners of entriesChanged see the
    // new list.
    m_trackModel->setEntries(entries);
    emit entriesChanged();
    updateEntryGenreOptions();
}

void UploadAlbumDraft::updateEntryGenreOptions()
{
    // Depends on the chosen tags, the detected tags and the entries, hence the calls from both tag
    // signals and setEntries().
    assignNotifying(m_entryGenreOptions, kestro::entryGenreOptions(m_tags.tags(), m_tags.autoDetectedTags(), entries()),
                    this, &UploadAlbumDraft::entryGenreOptionsChanged);
}

void UploadAlbumDraft::suggestTags()
{
    const AlbumTagSuggestions suggestions = albumTagSuggestions(entries());
    // suggest() leaves the chosen tags alone once the user chose by hand.
    m_tags.suggest(suggestions.detected, suggestions.ranked);
}

void UploadAlbumDraft::addLibraryTrack(const Track &track)
{
    for (const AlbumTrackEntry &entry : entries()) {
        // Matched by library track id; file entries never match, so each library track enters
        // once.
        if (entry.library() && entry.library()->trackID == track.id)
            return;
    }
    QList<AlbumTrackEntry> updated = entries();
    // Appending at the end lets the model report added rows instead of a reset.
    updated.append(AlbumTrackEntry{AlbumLibraryItem::fromTrack(track)});
    setEntries(updated);
    suggestTags();
}

std::optional<QUrl> UploadAlbumDraft::addFile(const PickedFileCopy &file, const AudioMetadataReader::Meta &meta)
{
    QList<AlbumTrackEntry> updated = entries();
    updated.append(AlbumTrackEntry{UploadFileItem::fromFile(file.copiedURL, file.originalName, meta)});
    setEntries(updated);
    // The first file carrying an album name titles an album whose title is still empty or only
    // spaces.
    if (m_title.trimmed().isEmpty() && meta.album)
        setTitle(*meta.album);
    return meta.coverURL;
}

void UploadAlbumDraft::renameEntry(const QUuid &id, const QString &title)
{
    QList<AlbumTrackEntry> updated = entries();
    for (AlbumTrackEntry &entry : updated) {
        // Only the first entry with the id is changed; an unknown id changes nothing and emits
        // nothing.
        if (entry.id() == id) {
            entry.setTitle(title);
            setEntries(updated);
            return;
        }
    }
}

void UploadAlbumDraft::setEntryGenre(const QUuid &id, const QString &genre)
{
    QList<AlbumTrackEntry> updated = entries();
    for (AlbumTrackEntry &entry : updated) {
        if (entry.id() == id) {
            QStringList tags = entry.tags();
            // The genre is moved to the front and becomes the entry's primary tag: [rock, pop]
            // with pop gives [pop, rock]; an empty genre removes empty tags and prepends nothing.
            tags.removeAll(genre);
            if (!genre.isEmpty())
                tags.prepend(genre);
            entry.setTags(tags);
            setEntries(updated);
            return;
        }
    }
}

void UploadAlbumDraft::removeEntry(const QUuid &id)
{
    QList<AlbumTrackEntry> updated = entries();
    // Removes every entry with the id; when none matches, setEntries() does nothing, but the
    // suggestions are still refreshed.
    updated.removeIf([&](const AlbumTrackEntry &entry) { return entry.id() == id; });
    setEntries(updated);
    suggestTags();
}

void UploadAlbumDraft::renameEntry(const QString &entryId, const QString &title)
{
    if (const auto id = entryID(entryId))
        renameEntry(*id, title);
}

void UploadAlbumDraft::setEntryGenre(const QString &entryId, const QString &genre)
{
    if (const auto id = entryID(entryId))
        setEntryGenre(*id, genre);
}

void UploadAlbumDraft::removeEntry(const QString &entryId)
{
    if (const auto id = entryID(entryId))
        removeEntry(*id);
}

void UploadAlbumDraft::reset()
{
    // Only the entries and the title are cleared; the tag choice is left as it is.
    setEntries({});
    setTitle(QString());
}

} // namespace kestro
