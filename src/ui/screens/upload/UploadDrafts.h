#pragma once

// The pieces of the upload form, each an object QML binds to on its own: the chosen tags, the
// single track's draft, the album's draft and the album's cover. They hold values and the rules
// between their own values; reading files, the library and publishing stay with the form
// (UploadViewModel), which owns them. Main thread only; every property notifies only when its
// value changes. Optional texts and URLs read as empty in QML when absent.

#include "services/upload/AudioMetadataReader.h"
#include "services/upload/UploadFiles.h"
#include "services/upload/UploadForm.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqml.h>

#include <optional>

namespace kestro {

class AlbumTrackListModel;
struct TrackRowFields;

// The genre tags chosen for the track or the album, and what the files suggested.
class UploadTagChoice : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The upload form's tags come with its view model")
    Q_PROPERTY(QStringList tags READ tags NOTIFY tagsChanged)
    Q_PROPERTY(QStringList autoDetectedTags READ autoDetectedTags NOTIFY autoDetectedTagsChanged)
    // Chosen tags that no catalogue or detected chip shows.
    Q_PROPERTY(QStringList customTags READ customTags NOTIFY customTagsChanged)
    // The genre catalogue's slugs, in table order.
    Q_PROPERTY(QStringList genreCatalog READ genreCatalog CONSTANT)
    // The user chose by hand: files read later no longer replace the choice.
    Q_PROPERTY(bool touched READ touched NOTIFY touchedChanged)

public:
    explicit UploadTagChoice(QObject *parent = nullptr);

    const QStringList &tags() const { return m_tags; }
    const QStringList &autoDetectedTags() const { return m_autoDetectedTags; }
    const QStringList &customTags() const { return m_customTags; }
    const QStringList &genreCatalog() const;
    bool touched() const { return m_touched; }

    void setTags(const QStringList &tags);
    void setAutoDetectedTags(const QStringList &tags);
    void setTouched(bool touched);
    // What files read suggest: the detected tags, and the chosen ones unless chosen by hand.
    void suggest(const QStringList &detected, const QStringList &chosen);
    void reset();

    // A genre slug's display name (the catalogue's, or the slug's words capitalised).
    Q_INVOKABLE QString genreDisplayName(const QString &slug) const;
    Q_INVOKABLE void toggleTag(const QString &slug);
    Q_INVOKABLE void addCustomTag(const QString &text);

signals:
    void tagsChanged();
    void autoDetectedTagsChanged();
    void customTagsChanged();
    void touchedChanged();

private:
    void updateCustomTags();

    QStringList m_tags;
    QStringList m_autoDetectedTags;
    QStringList m_customTags;
    bool m_touched = false;
};

// The single track's form: its file, title, description, lyrics and cover.
class UploadTrackDraft : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The upload form's track draft comes with its view model")
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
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

public:
    explicit UploadTrackDraft(QObject *parent = nullptr);

    const QString &title() const { return m_title; }
    void setTitle(const QString &title);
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

    // The lyrics editor's change: the text, marked as edited, with its source.
    Q_INVOKABLE void editLyrics(const QString &text);

    // The picked audio file, before its metadata is read.
    void setFile(const QUrl &url, const QString &displayName);
    void setCover(const std::optional<QUrl> &url, const std::optional<QString> &displayName);
    // Fills the form from the file's metadata: duration, and the title, description and cover
    // where the form has none; the embedded lyrics replace the lyrics (tags are the form's).
    void applyMetadata(const AudioMetadataReader::Meta &meta);
    // The values of the published row that the form still holds, with the chosen tags.
    TrackRowFields rowFields(const QStringList &tags) const;
    void reset();

signals:
    void titleChanged();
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

private:
    QString embeddedLyricsTextOrEmpty() const { return m_embeddedLyricsText.value_or(QString()); }
    QUrl localFileURLOrEmpty() const { return m_localFileURL.value_or(QUrl()); }
    QString displayFileNameOrEmpty() const { return m_displayFileName.value_or(QString()); }
    // Seconds reach QML as a number.
    double durationSecondsValue() const { return double(m_durationSeconds); }
    QUrl coverLocalURLOrEmpty() const { return m_coverLocalURL.value_or(QUrl()); }
    QString coverDisplayNameOrEmpty() const { return m_coverDisplayName.value_or(QString()); }
    void setLyrics(const QString &text, bool dirty, const QString &source, const std::optional<QString> &embedded);

    QString m_title;
    QString m_description;
    QString m_lyricsText;
    QString m_lyricsSource;
    std::optional<QString> m_embeddedLyricsText;
    bool m_lyricsDirty = false;
    std::optional<QUrl> m_localFileURL;
    std::optional<QString> m_displayFileName;
    qint64 m_durationSeconds = 0;
    std::optional<QUrl> m_coverLocalURL;
    std::optional<QString> m_coverDisplayName;
};

// The album's cover: generated gradients to choose from, or an uploaded image.
class UploadAlbumCover : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The album cover comes with the upload form's view model")
    Q_PROPERTY(kestro::UploadAlbumCover::Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY promptChanged)
    Q_PROPERTY(QStringList aiCovers READ aiCovers NOTIFY aiCoversChanged)
    // -1: no generated cover chosen.
    Q_PROPERTY(int selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(QUrl localURL READ localURLOrEmpty NOTIFY localURLChanged)
    Q_PROPERTY(QString displayName READ displayNameOrEmpty NOTIFY displayNameChanged)
    // How many times covers were generated (each round gives other gradients).
    Q_PROPERTY(int aiGenCount READ aiGenCount NOTIFY aiGenCountChanged)

public:
    enum class Mode { Ai, Upload };
    Q_ENUM(Mode)

    explicit UploadAlbumCover(QObject *parent = nullptr);

    // "画像を生成", "画像をアップロード".
    Q_INVOKABLE QString modeTitle(kestro::UploadAlbumCover::Mode mode) const;

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    const QString &prompt() const { return m_prompt; }
    void setPrompt(const QString &prompt);
    const QStringList &aiCovers() const { return m_aiCovers; }
    int selected() const { return m_selected; }
    void setSelected(int index);
    const std::optional<QUrl> &localURL() const { return m_localURL; }
    const std::optional<QString> &displayName() const { return m_displayName; }
    int aiGenCount() const { return m_aiGenCount; }

    Q_INVOKABLE void generateCovers();
    // An image file as the cover; switches to the uploaded-image mode.
    void setImage(const QUrl &url, const QString &displayName);
    // What a publication sends: the chosen gradient, or the image.
    std::optional<QString> chosenGradient() const;
    std::optional<QUrl> chosenImage() const;
    // After a publication: the next album starts with the same mode and generation count.
    void reset();
    // As a new form starts: the mode and the generation count too.
    void startOver();

signals:
    void modeChanged();
    void promptChanged();
    void aiCoversChanged();
    void selectedChanged();
    void localURLChanged();
    void displayNameChanged();
    void aiGenCountChanged();

private:
    QUrl localURLOrEmpty() const { return m_localURL.value_or(QUrl()); }
    QString displayNameOrEmpty() const { return m_displayName.value_or(QString()); }
    void setAiCovers(const QStringList &covers);
    void setAiGenCount(int count);
    void setLocalURL(const std::optional<QUrl> &url);
    void setDisplayName(const std::optional<QString> &name);

    Mode m_mode = Mode::Ai;
    QString m_prompt;
    QStringList m_aiCovers;
    int m_selected = -1;
    std::optional<QUrl> m_localURL;
    std::optional<QString> m_displayName;
    int m_aiGenCount = 0;
};

// The album's form: its title and entries (new files and library tracks). The entries suggest
// the album's tags; the genres an entry may take follow the chosen tags.
class UploadAlbumDraft : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The upload form's album draft comes with its view model")
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(kestro::AlbumTrackListModel *tracks READ trackModel CONSTANT)
    Q_PROPERTY(QStringList entryGenreOptions READ entryGenreOptions NOTIFY entryGenreOptionsChanged)
    Q_MOC_INCLUDE("AlbumTrackListModel.h")

public:
    UploadAlbumDraft(UploadTagChoice &tags, QObject *parent = nullptr);

    const QString &title() const { return m_title; }
    void setTitle(const QString &title);
    const QList<AlbumTrackEntry> &entries() const;
    AlbumTrackListModel *trackModel() const { return m_trackModel; }
    const QStringList &entryGenreOptions() const { return m_entryGenreOptions; }

    // A library track, once.
    void addLibraryTrack(const Track &track);
    // A file just read; its album name titles an untitled album. Answers the file's cover, for
    // an album that has none yet.
    std::optional<QUrl> addFile(const PickedFileCopy &file, const AudioMetadataReader::Meta &meta);
    void renameEntry(const QUuid &id, const QString &title);
    void setEntryGenre(const QUuid &id, const QString &genre);
    void removeEntry(const QUuid &id);
    // The tags the entries suggest, unless the user chose by hand.
    void suggestTags();
    void reset();

    // Entries by the `entryId` of the album list.
    Q_INVOKABLE void renameEntry(const QString &entryId, const QString &title);
    Q_INVOKABLE void setEntryGenre(const QString &entryId, const QString &genre);
    Q_INVOKABLE void removeEntry(const QString &entryId);

signals:
    void titleChanged();
    void entriesChanged();
    void entryGenreOptionsChanged();

private:
    void setEntries(const QList<AlbumTrackEntry> &entries);
    void updateEntryGenreOptions();

    UploadTagChoice &m_tags;
    QString m_title;
    AlbumTrackListModel *m_trackModel;
    QStringList m_entryGenreOptions;
};

} // namespace kestro
