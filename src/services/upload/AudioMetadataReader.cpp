/*
 * Reads an audio file's tags through TagLib and turns them into upload metadata: title, album,
 * genre tags, comment, lyrics, a cover written to a temporary file, and a rounded duration.
 * itemsOf opens the file and picks appenders by its concrete TagLib type; each appender flattens
 * one tag kind into Items holding an optional common key, a format-specific identifier, and either
 * text or picture bytes. interpret then walks that list twice: first by common key, where the last
 * usable value wins, then by identifier, where the first usable value fills what is still empty.
 * Because of this, appender order decides which tag prevails. read runs readNow on a QtConcurrent
 * pool thread and awaits it.
 */
#include "services/upload/AudioMetadataReader.h"

#include "models/GenreTaxonomy.h"
#include "services/upload/UploadFiles.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/trueaudiofile.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <cmath>
#include <limits>

namespace kestro {

namespace {

using Item = AudioMetadataReader::Item;

// These are the common keys interpret looks for. An item built with an empty key gets no common
// key and is seen only by interpret's identifier pass.
const QString kTitle = QStringLiteral("title");
const QString kAlbumName = QStringLiteral("albumName");
const QString kType = QStringLiteral("type");
const QString kDescription = QStringLiteral("description");
const QString kArtwork = QStringLiteral("artwork");

QString text(const TagLib::String &value)
{
    // Uses TagLib's UTF-8 form of the string, so non-Latin text survives the conversion.
    return QString::fromUtf8(value.toCString(true));
}

QByteArray bytes(const TagLib::ByteVector &value)
{
    // Copies the raw bytes; used both for picture data and for frame ids.
    return QByteArray(value.data(), qsizetype(value.size()));
}

std::optional<QString> optionalKey(const QString &key)
{
    return key.isEmpty() ? std::nullopt : std::optional<QString>(key);
}

Item textItem(const QString &commonKey, const QString &identifier, const QString &value)
{
    return Item{optionalKey(commonKey), identifier, value, std::nullopt};
}

Item pictureItem(const QString &identifier, const QByteArray &data)
{
    // Pictures always carry the artwork key and no text, so interpret's first pass treats every
    // one as a cover candidate.
    return Item{kArtwork, identifier, std::nullopt, data};
}

// Pictures of any kind count as artwork; front covers come last so that one of them wins.
void appendPictures(QList<Item> &items, QList<QPair<bool, Item>> pictures)
{
    // Non-front pictures move ahead of front covers, and the stable sort keeps each group's own
    // order. For example, [front F, back B, front G] becomes [B, F, G], so G is the last one
    // interpret's first pass sees.
    std::stable_sort(pictures.begin(), pictures.end(),
                     [](const auto &a, const auto &b) { return !a.first && b.first; });
    for (const auto &[front, item] : pictures)
        items.append(item);
}

// A genre field: ID3v1 numbers ("13", "(13)") name their genre; several fields become one text
// the genre splitter cuts apart again.
QString genreText(const TagLib::StringList &fields)
{
    // Built per call: this runs on pool threads.
    const QRegularExpression numbered(QStringLiteral("^\\(?(\\d{1,3})\\)?$"));
    QStringList parts;
    for (const TagLib::String &field : fields) {
        QString part = text(field);
        // The pattern must cover the whole trimmed field: one to three digits, optionally in
        // parentheses. So "(13)" and "13" match, while "13 Jazz" does not.
        const QRegularExpressionMatch match = numbered.match(part.trimmed());
        if (match.hasMatch()) {
            // A number TagLib has no name for gives an empty name, and the field keeps its own
            // text. For example, fields ["(13)", "Lo-fi"] become "<name of 13>, Lo-fi".
            const QString name = text(TagLib::ID3v1::genre(match.captured(1).toInt()));
            if (!name.isEmpty())
                part = name;
        }
        parts.append(part);
    }
    return parts.join(QStringLiteral(", "));
}

void appendID3v1(QList<Item> &items, const TagLib::ID3v1::Tag *tag)
{
    if (!tag)
        return;
    // All four are appended even when empty. interpret drops blank values, so an empty ID3v1 field
    // never overrides anything.
    items.append(textItem(kTitle, QStringLiteral("id3v1/title"), text(tag->title())));
    items.append(textItem(kAlbumName, QStringLiteral("id3v1/album"), text(tag->album())));
    items.append(textItem(kType, QStringLiteral("id3v1/genre"), text(tag->genre())));
    items.append(textItem(kDescription, QStringLiteral("id3v1/comment"), text(tag->comment())));
}

void appendID3v2(QList<Item> &items, const TagLib::ID3v2::Tag *tag)
{
    if (!tag)
        return;
    using namespace TagLib::ID3v2;
    QList<QPair<bool, Item>> pictures;
    for (const Frame *frame : tag->frameList()) {
        // For example, a TIT2 frame gives the identifier "id3/TIT2".
        const QString id = QString::fromLatin1(bytes(frame->frameID()));
        const QString identifier = QStringLiteral("id3/") + id;
        // Pictures are gathered apart and appended after all other frames through appendPictures.
        if (const auto *picture = dynamic_cast<const AttachedPictureFrame *>(frame)) {
            pictures.append({picture->type() == AttachedPictureFrame::FrontCover,
                             pictureItem(identifier, bytes(picture->picture()))});
        } else if (const auto *comment = dynamic_cast<const CommentsFrame *>(frame)) {
            // Comments with a description are players' data (gain, gapless timing), not prose.
            items.append(textItem(comment->description().isEmpty() ? kDescription : QString(), identifier,
                                  text(comment->text())));
        } else if (const auto *lyrics = dynamic_cast<const UnsynchronizedLyricsFrame *>(frame)) {
            items.append(textItem({}, identifier, text(lyrics->text())));
        } else if (const auto *user = dynamic_cast<const UserTextIdentificationFrame *>(frame)) {
            // The first field of a user frame is its description, which already goes into the
            // identifier, so only the remaining values are joined. For example, description "MOOD"
            // with value "calm" gives "id3/TXXX/MOOD" with text "calm".
            TagLib::StringList values = user->fieldList();
            if (!values.isEmpty())
                values.erase(values.begin());
            items.append(textItem({}, identifier + QLatin1Char('/') + text(user->description()),
                                  text(values.toString(", "))));
        } else if (const auto *field = dynamic_cast<const TextIdentificationFrame *>(frame)) {
            // Only TCON goes through genreText. TIT2 and TALB get common keys, and any other text
            // frame keeps only its identifier.
            if (id == QLatin1String("TCON"))
                items.append(textItem(kType, identifier, genreText(field->fieldList())));
            else
                items.append(textItem(id == QLatin1String("TIT2")   ? kTitle
                                      : id == QLatin1String("TALB") ? kAlbumName
                                                                    : QString(),
                                      identifier, text(field->fieldList().toString(", "))));
        } else {
            // Any other frame kind contributes TagLib's text rendering under its identifier,
            // without a common key.
            items.append(textItem({}, identifier, text(frame->toString())));
        }
    }
    appendPictures(items, pictures);
}

void appendRiffInfo(QList<Item> &items, const TagLib::RIFF::Info::Tag *tag)
{
    if (!tag)
        return;
    // INAM, IPRD, IGNR and ICMT map to the common keys; every other chunk id is kept only as
    // "riff/<id>".
    const TagLib::RIFF::Info::FieldListMap fields = tag->fieldListMap();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const QString id = QString::fromLatin1(bytes(it->first));
        const QString common = id == QLatin1String("INAM")   ? kTitle
                               : id == QLatin1String("IPRD") ? kAlbumName
                               : id == QLatin1String("IGNR") ? kType
                               : id == QLatin1String("ICMT") ? kDescription
                                                             : QString();
        items.append(textItem(common, QStringLiteral("riff/") + id, text(it->second)));
    }
}

void appendAPE(QList<Item> &items, const TagLib::APE::Tag *tag)
{
    if (!tag)
        return;
    QList<QPair<bool, Item>> pictures;
    const TagLib::APE::ItemListMap &map = tag->itemListMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString key = text(it->second.key());
        const QString upper = key.toUpper();
        const QString identifier = QStringLiteral("ape/") + key;
        // Binary items other than cover art are skipped. Keys are compared upper-cased, so "Cover
        // Art (Front)" counts as a front cover, while the identifier keeps the stored case.
        if (it->second.type() == TagLib::APE::Item::Binary) {
            if (!upper.startsWith(QLatin1String("COVER ART")))
                continue;
            // "<file name>\0<picture bytes>"
            const QByteArray data = bytes(it->second.binaryData());
            // Without a NUL byte, the whole value is taken as the picture.
            const qsizetype nul = data.indexOf('\0');
            pictures.append({upper == QLatin1String("COVER ART (FRONT)"),
                             pictureItem(identifier, nul >= 0 ? data.mid(nul + 1) : data)});
            continue;
        }
        const QString common = upper == QLatin1String("TITLE")     ? kTitle
                               : upper == QLatin1String("ALBUM")   ? kAlbumName
                               : upper == QLatin1String("GENRE")   ? kType
                               : upper == QLatin1String("COMMENT") ? kDescription
                                                                   : QString();
        // The text values of one key are joined with ", " into a single item.
        items.append(textItem(common, identifier, text(it->second.values().toString(", "))));
    }
    appendPictures(items, pictures);
}

QPair<bool, Item> flacPicture(const QString &identifier, const TagLib::FLAC::Picture *picture)
{
    return {picture->type() == TagLib::FLAC::Picture::FrontCover, pictureItem(identifier, bytes(picture->data()))};
}

void appendXiph(QList<Item> &items, TagLib::Ogg::XiphComment *comment)
{
    if (!comment)
        return;
    const TagLib::Ogg::FieldListMap &fields = comment->fieldListMap();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        // Field names are upper-cased both for matching and for the identifier. Each value of a
        // multi-valued field becomes its own item, so with two TITLE values the later one wins in
        // interpret.
        const QString name = text(it->first).toUpper();
        const QString common = name == QLatin1String("TITLE")                                           ? kTitle
                               : name == QLatin1String("ALBUM")                                         ? kAlbumName
                               : name == QLatin1String("GENRE")                                         ? kType
                               : name == QLatin1String("DESCRIPTION") || name == QLatin1String("COMMENT") ? kDescription
                                                                                                        : QString();
        for (const TagLib::String &value : it->second)
            items.append(textItem(common, QStringLiteral("vorbis/") + name, text(value)));
    }
    QList<QPair<bool, Item>> pictures;
    // Pictures embedded in the comment are appended after its text fields.
    for (const TagLib::FLAC::Picture *picture : comment->pictureList())
        pictures.append(flacPicture(QStringLiteral("vorbis/METADATA_BLOCK_PICTURE"), picture));
    appendPictures(items, pictures);
}

void appendMP4(QList<Item> &items, const TagLib::MP4::Tag *tag)
{
    if (!tag)
        return;
    // Atoms by what they hold; the rest keep their own names.
    static const QHash<QString, QPair<QString, QString>> known = {
        {QStringLiteral("\u00A9nam"), {kTitle, QStringLiteral("title")}},
        {QStringLiteral("\u00A9alb"), {kAlbumName, QStringLiteral("album")}},
        {QStringLiteral("\u00A9gen"), {kType, QStringLiteral("genre")}},
        {QStringLiteral("gnre"), {kType, QStringLiteral("genre")}},
        {QStringLiteral("\u00A9cmt"), {kDescription, QStringLiteral("comment")}},
        {QStringLiteral("desc"), {kDescription, QStringLiteral("description")}},
        {QStringLiteral("\u00A9lyr"), {QString(), QStringLiteral("lyrics")}},
    };
    QList<QPair<bool, Item>> pictures;
    const TagLib::MP4::ItemMap &map = tag->itemMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString key = text(it->first);
        // Every cover atom counts as a front cover, so the sort keeps their stored order and the
        // last one wins.
        if (key == QLatin1String("covr")) {
            for (const TagLib::MP4::CoverArt &art : it->second.toCoverArtList())
                pictures.append({true, pictureItem(QStringLiteral("mp4/artwork"), bytes(art.data()))});
            continue;
        }
        // known.value gives a pair of empty strings for an unlisted atom, so the identifier falls
        // back to the raw key and no common key is set. The lyrics atom maps only to "mp4/lyrics",
        // which interpret's lyrics search matches.
        const auto meaning = known.value(key);
        const QString identifier = QStringLiteral("mp4/") + (meaning.second.isEmpty() ? key : meaning.second);
        if (key == QLatin1String("gnre")) {
            // A number one above the ID3v1 genre's.
            const QString name = text(TagLib::ID3v1::genre(it->second.toInt() - 1));
            items.append(textItem(kType, identifier, name));
            continue;
        }
        items.append(textItem(meaning.first, identifier, text(it->second.toStringList().toString(", "))));
    }
    appendPictures(items, pictures);
}

// Tags TagLib gives for formats without their own case above.
void appendBasic(QList<Item> &items, const TagLib::Tag *tag)
{
    if (!tag)
        return;
    items.append(textItem(kTitle, QStringLiteral("tag/title"), text(tag->title())));
    items.append(textItem(kAlbumName, QStringLiteral("tag/album"), text(tag->album())));
    items.append(textItem(kType, QStringLiteral("tag/genre"), text(tag->genre())));
    items.append(textItem(kDescription, QStringLiteral("tag/comment"), text(tag->comment())));
}

template <typename ApeTagged>
bool appendApeTagged(QList<Item> &items, TagLib::File *file)
{
    // Returns false when the file is not of this type, letting the caller's else-if chain try the
    // next type.
    auto *tagged = dynamic_cast<ApeTagged *>(file);
    if (!tagged)
        return false;
    appendID3v1(items, tagged->hasID3v1Tag() ? tagged->ID3v1Tag() : nullptr);
    appendAPE(items, tagged->hasAPETag() ? tagged->APETag() : nullptr);
    return true;
}

QList<Item> itemsOfFile(TagLib::File *file)
{
    QList<Item> items;
    // Within each format, tags are appended from least to most preferred, because interpret's
    // common-key pass lets the last usable value win. For MPEG, an ID3v2 title beats an APE one,
    // which in turn beats ID3v1.
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file)) {
        appendID3v1(items, mpeg->hasID3v1Tag() ? mpeg->ID3v1Tag() : nullptr);
        appendAPE(items, mpeg->hasAPETag() ? mpeg->APETag() : nullptr);
        appendID3v2(items, mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag() : nullptr);
    } else if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(file)) {
        appendID3v1(items, flac->hasID3v1Tag() ? flac->ID3v1Tag() : nullptr);
        appendID3v2(items, flac->hasID3v2Tag() ? flac->ID3v2Tag() : nullptr);
        appendXiph(items, flac->hasXiphComment() ? flac->xiphComment() : nullptr);
        // FLAC's own picture blocks come after the Xiph comment's pictures, so among front covers
        // one of these blocks wins.
        QList<QPair<bool, Item>> pictures;
        for (const TagLib::FLAC::Picture *picture : flac->pictureList())
            pictures.append(flacPicture(QStringLiteral("flac/PICTURE"), picture));
        appendPictures(items, pictures);
    } else if (auto *wav = dynamic_cast<TagLib::RIFF::WAV::File *>(file)) {
        appendRiffInfo(items, wav->hasInfoTag() ? wav->InfoTag() : nullptr);
        appendID3v2(items, wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr);
    } else if (auto *aiff = dynamic_cast<TagLib::RIFF::AIFF::File *>(file)) {
        appendID3v2(items, aiff->hasID3v2Tag() ? aiff->tag() : nullptr);
    } else if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(file)) {
        appendMP4(items, mp4->hasMP4Tag() ? mp4->tag() : nullptr);
    } else if (appendApeTagged<TagLib::APE::File>(items, file) || appendApeTagged<TagLib::MPC::File>(items, file)
               || appendApeTagged<TagLib::WavPack::File>(items, file)) {
        // APE, Musepack and WavPack files: an ID3v1 and an APE tag.
    } else if (auto *tta = dynamic_cast<TagLib::TrueAudio::File *>(file)) {
        appendID3v1(items, tta->hasID3v1Tag() ? tta->ID3v1Tag() : nullptr);
        appendID3v2(items, tta->hasID3v2Tag() ? tta->ID3v2Tag() : nullptr);
    } else if (auto *xiph = dynamic_cast<TagLib::Ogg::XiphComment *>(file->tag())) {
        // Ogg Vorbis, Opus, Speex and Ogg FLAC keep one comment as their tag.
        appendXiph(items, xiph);
    } else {
        // appendBasic adds nothing for a null tag.
        appendBasic(items, file->tag());
    }
    return items;
}

// The trimmed value of a text item, none when it is absent or blank.
std::optional<QString> usableText(const Item &item)
{
    if (!item.stringValue)
        return std::nullopt;
    const QString trimmed = item.stringValue->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

std::optional<QUrl> usableCover(const Item &item, const QString &directory)
{
    // Absent or empty data writes nothing, so text items met in interpret's cover search give
    // none.
    if (!item.dataValue || item.dataValue->isEmpty())
        return std::nullopt;
    return AudioMetadataReader::writeCoverToTemporaryFile(*item.dataValue, directory);
}

bool mentions(const QString &identifier, const char *fragment)
{
    // A case-insensitive substring test; for example, "id3/APIC" mentions "apic".
    return identifier.contains(QLatin1String(fragment), Qt::CaseInsensitive);
}

} // namespace

std::optional<QString> AudioMetadataReader::cleanedTitle(const QString &text)
{
    // Built per call: readers on pool threads use it too.
    const QRegularExpression uuid(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString trimmed = text.trimmed();
    // Rejects text that is blank after trimming or is wholly one UUID in 8-4-4-4-12 hex groups.
    // For example, "  Rain " gives "Rain", and a bare UUID gives none.
    if (trimmed.isEmpty() || uuid.match(trimmed).hasMatch())
        return std::nullopt;
    return trimmed;
}

QString AudioMetadataReader::fallbackTitle(const QString &originalName)
{
    // Only the part from the last dot on goes, as long as something stands before that dot.
    const qsizetype dot = originalName.lastIndexOf(QLatin1Char('.'));
    // For example, "song.final.mp3" gives "song.final", while ".mp3" (dot at 0) and "track" (no
    // dot) stay whole. If cleanedTitle rejects the stem, the fixed fallback text is used.
    const QString stem = dot > 0 ? originalName.left(dot) : originalName;
    return cleanedTitle(stem).value_or(QStringLiteral("無題"));
}

qint64 AudioMetadataReader::roundedSeconds(double seconds)
{
    // NaN, infinities, zero and negatives all give 0. Positive values round half away from zero,
    // so 187.5 becomes 188.
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    const double rounded = std::round(seconds);
    // 2^63 and above do not fit a signed 64-bit count.
    if (rounded >= 9223372036854775808.0)
        return 0;
    return qint64(rounded);
}

std::optional<QUrl> AudioMetadataReader::writeCoverToTemporaryFile(const QByteArray &bytes, const QString &directory)
{
    // An empty directory means no file is written and no cover is set.
    if (directory.isEmpty())
        return std::nullopt;
    QString extension = QStringLiteral("img");
    // The first two bytes choose the extension, and any other start gives "img".
    if (bytes.startsWith("\xFF\xD8"))
        extension = QStringLiteral("jpg");
    else if (bytes.startsWith("\x89\x50"))
        extension = QStringLiteral("png");
    // A fresh upper-case UUID in each name keeps covers from overwriting each other. A failed
    // write gives none.
    const QString name = QStringLiteral("kestro-cover-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QLatin1Char('.') + extension;
    if (!writePrivateFile(directory, name, bytes))
        return std::nullopt;
    return QUrl::fromLocalFile(QDir(directory).filePath(name));
}

QList<AudioMetadataReader::Item> AudioMetadataReader::itemsOf(const QString &path, double *durationSeconds)
{
    // Cleared first, so a file TagLib cannot open reports 0 seconds and no items.
    if (durationSeconds)
        *durationSeconds = 0;
    // The path goes through QFile::encodeName for TagLib's char* constructor. Audio properties are
    // read with average accuracy so that the length is available.
    const TagLib::FileRef ref(QFile::encodeName(path).constData(), true, TagLib::AudioProperties::Average);
    if (ref.isNull())
        return {};
    if (durationSeconds && ref.audioProperties())
        *durationSeconds = ref.audioProperties()->lengthInMilliseconds() / 1000.0;
    return itemsOfFile(ref.file());
}

AudioMetadataReader::Meta AudioMetadataReader::interpret(const QList<Item> &items, double durationSeconds,
                                                         const QString &originalName, const QString &coverDirectory)
{
    Meta meta;
    // Defaults come first: the file name's title and the rounded duration stand unless a tag
    // supplies something better.
    meta.title = fallbackTitle(originalName);
    meta.durationSeconds = roundedSeconds(durationSeconds);
    std::optional<QString> genre;

    // What every format calls by the same name: the last usable value of each wins.
    for (const Item &item : items) {
        if (!item.commonKey)
            continue;
        const QString &key = *item.commonKey;
        if (key == kTitle) {
            // A title that is blank or a bare UUID is ignored, keeping the previous one.
            if (item.stringValue) {
                if (const auto title = cleanedTitle(*item.stringValue))
                    meta.title = *title;
            }
        } else if (key == kAlbumName) {
            if (const auto value = usableText(item))
                meta.album = value;
        } else if (key == kType) {
            if (const auto value = usableText(item))
                genre = value;
        } else if (key == kDescription) {
            if (const auto value = usableText(item))
                meta.comment = value;
        } else if (key == kArtwork) {
            // An empty picture leaves the cover as it was; one that cannot be written clears it.
            if (item.dataValue && !item.dataValue->isEmpty())
                meta.coverURL = usableCover(item, coverDirectory);
        }
    }

    // Every item by its own identifier: lyrics, and a genre or cover the common names lacked.
    // Each search stops once it has a value; the first usable item wins.
    for (const Item &item : items) {
        // For example, "mp4/lyrics" and "id3/USLT" feed the lyrics. "id3/TXXX/Genre", or any
        // identifier ending in "Type", feeds the genre when the first pass found none.
        // "mp4/artwork" and "id3/APIC" retry the cover while it is still missing, including after
        // a failed write.
        const QString &id = item.identifier;
        if (meta.lyricsText.isEmpty()
            && (mentions(id, "lyrics") || mentions(id, "USLT") || mentions(id, "unsynchronizedLyric"))) {
            if (const auto value = usableText(item))
                meta.lyricsText = *value;
        }
        if (!genre && (mentions(id, "genre") || id.endsWith(QLatin1String("Type")))) {
            if (const auto value = usableText(item))
                genre = value;
        }
        if (!meta.coverURL && (mentions(id, "artwork") || mentions(id, "APIC")))
            meta.coverURL = usableCover(item, coverDirectory);
    }

    // The single genre text, possibly several fields joined by genreText, goes to splitGenreTags;
    // with no genre, it gets an empty list.
    meta.tags = splitGenreTags(genre ? QStringList{*genre} : QStringList{});
    return meta;
}

AudioMetadataReader::Meta AudioMetadataReader::readNow(const QString &path, const QString &originalName,
                                                       const QString &coverDirectory)
{
    // Synchronous: runs TagLib and may write a cover file on the calling thread.
    double duration = 0;
    const QList<Item> items = itemsOf(path, &duration);
    return interpret(items, duration, originalName, coverDirectory);
}

QCoro::Task<AudioMetadataReader::Meta> AudioMetadataReader::read(QUrl url, QString originalName,
                                                                 QString coverDirectory)
{
    // The URL becomes a local path before the work leaves this thread. readNow then runs on
    // QtConcurrent's global pool, and the coroutine resumes with its result.
    const QString path = localFilePath(url);
    Meta meta = co_await QtConcurrent::run(&AudioMetadataReader::readNow, path, originalName, coverDirectory);
    co_return meta;
}

} // namespace kestro
