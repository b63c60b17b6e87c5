#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace kestro {

// What an audio file says about itself, read with TagLib: title, album, genre tags, comment,
// duration, the embedded cover picture and unsynchronised lyrics. Never fails: what cannot be
// read keeps its default. Stateless; reads run on the thread pool.
class AudioMetadataReader {
public:
    struct Meta {
        QString title;                  // never empty
        std::optional<QString> album;   // trimmed, never empty
        QStringList tags;               // genre slugs, first seen first
        std::optional<QString> comment; // trimmed, never empty
        qint64 durationSeconds = 0;     // rounded, never negative
        std::optional<QUrl> coverURL;   // a new file holding the picture's bytes
        QString lyricsText;             // trimmed at both ends
    };

    // One metadata item of a file, however its format stores it. `commonKey` names what the item
    // means across formats ("title", "albumName", "type", "description", "artwork") when it has
    // such a meaning; `identifier` is "<key space>/<key>" (e.g. "id3/USLT", "vorbis/LYRICS").
    struct Item {
        std::optional<QString> commonKey;
        QString identifier;
        std::optional<QString> stringValue;
        std::optional<QByteArray> dataValue;
    };

    // Reads the file at `url` on the thread pool. `originalName` is the name the user picked
    // (extension included), for the fallback title. A cover picture is written into
    // `coverDirectory`; without one (empty) no cover is kept.
    static QCoro::Task<Meta> read(QUrl url, QString originalName, QString coverDirectory);
    // The same, on the calling thread.
    static Meta readNow(const QString &path, const QString &originalName, const QString &coverDirectory);

    // The items of a file in the order its tags hold them: older tag kinds (ID3v1, RIFF INFO,
    // APE) before the main one, so the main tag's values win. Empty for a file TagLib cannot open.
    static QList<Item> itemsOf(const QString &path, double *durationSeconds = nullptr);
    // Turns items into the record: common meanings first (the last usable value of each wins),
    // then lyrics, a missing genre and a missing cover from the identifiers.
    static Meta interpret(const QList<Item> &items, double durationSeconds, const QString &originalName,
                          const QString &coverDirectory);

    // The trimmed text; none when it is empty or a bare UUID.
    static std::optional<QString> cleanedTitle(const QString &text);
    // The picked name without its extension, cleaned; "無題" when nothing is left.
    static QString fallbackTitle(const QString &originalName);
    // Seconds rounded to the nearest whole second, halves away from zero; 0 for anything that is
    // not a finite positive number or does not fit.
    static qint64 roundedSeconds(double seconds);
    // Writes the picture to "kestro-cover-<NEW UUID>.<jpg|png|img>" in `directory` (0600),
    // the extension from the first two bytes. None when it cannot be written.
    static std::optional<QUrl> writeCoverToTemporaryFile(const QByteArray &bytes, const QString &directory);
};

} // namespace kestro
