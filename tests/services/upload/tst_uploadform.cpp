// The upload form's rules that need no network: generated gradient covers, tag choices and
// album suggestions, the library picker's filter, lyrics resolution and album upload entries.

#include "models/GenreTaxonomy.h"
#include "services/upload/GradientCovers.h"
#include "services/upload/UploadForm.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace kestro;
using Upload = AlbumsService::AlbumTrackUpload;

namespace {

// Builds a file entry under /tmp named after the title, with the metadata the form would read from
// the file. The duration defaults to 60 seconds and the lyrics to empty.
AlbumTrackEntry fileEntry(const QString &title, const QStringList &tags, qint64 seconds = 60,
                          const QString &lyrics = {})
{
    AudioMetadataReader::Meta meta;
    meta.title = title;
    meta.tags = tags;
    meta.durationSeconds = seconds;
    meta.lyricsText = lyrics;
    return AlbumTrackEntry{UploadFileItem::fromFile(QUrl::fromLocalFile(QStringLiteral("/tmp/") + title),
                                                    title + QStringLiteral(".wav"), meta)};
}

// Every library track gets a 200-second duration and a fixed gradient art string; only the id,
// title and genre vary.
Track track(qint64 id, const QString &title, const QString &genre)
{
    Track t;
    t.id = id;
    t.title = title;
    t.genre = genre;
    t.durationSeconds = 200;
    t.art = QStringLiteral("linear-gradient(135deg,#111111,#222222)");
    return t;
}

// Collects the ids in list order, so comparisons also check the order of the filtered results.
QList<qint64> ids(const QList<Track> &tracks)
{
    QList<qint64> out;
    for (const Track &t : tracks)
        out.append(t.id);
    return out;
}

} // namespace

// Calls the form's free functions directly, with no fixture and no init or cleanup.
class UploadFormTest : public QObject {
    Q_OBJECT

private slots:
    void gradientCoversOfTheWorkedExample()
    {
        QCOMPARE(gradientCovers(QStringLiteral("abc"), 0),
                 (QStringList{QStringLiteral("linear-gradient(25deg,#FF6952,#6E8BFF)"),
                              QStringLiteral("linear-gradient(155deg,#FF6E9A,#FF9A4A)"),
                              QStringLiteral("linear-gradient(285deg,#B96EFF,#FF6952)"),
                              QStringLiteral("linear-gradient(90deg,#FFD24A,#B96EFF)")}));
        // The next generation moves every palette entry five on and keeps the angles.
        QCOMPARE(gradientCovers(QStringLiteral("abc"), 1),
                 (QStringList{QStringLiteral("linear-gradient(25deg,#FFD24A,#FF6952)"),
                              QStringLiteral("linear-gradient(155deg,#FF6952,#6E8BFF)"),
                              QStringLiteral("linear-gradient(285deg,#FF6E9A,#FF9A4A)"),
                              QStringLiteral("linear-gradient(90deg,#B96EFF,#FF6952)")}));
        // Leading and trailing whitespace is trimmed before the covers are derived.
        QCOMPARE(gradientCovers(QStringLiteral(" \n abc\t"), 0), gradientCovers(QStringLiteral("abc"), 0));
        // Whitespace inside the prompt changes the result.
        QVERIFY(gradientCovers(QStringLiteral("a bc"), 0) != gradientCovers(QStringLiteral("abc"), 0));
        // A prompt that is only whitespace gives no covers at all, not four.
        QVERIFY(gradientCovers(QStringLiteral(" \n\t"), 0).isEmpty());
    }

    // Whatever the prompt (Japanese and astral characters count by their code points), the four
    // never share a colour pair or an angle.
    void gradientCoversAreFourDifferentOnes()
    {
        // Angles must come from a set of five fixed values, and colours must be six upper-case hex
        // digits.
        const QRegularExpression shape(QStringLiteral("^linear-gradient\\((25|90|155|220|285)deg,(#[0-9A-F]{6}),(#[0-9A-F]{6})\\)$"));
        for (const QString &prompt : {QStringLiteral("夜の海"), QStringLiteral("🎧 lo-fi"), QStringLiteral("x")}) {
            // Generation 5000 checks that the pairs and angles stay distinct at large generations
            // too.
            for (qint64 generation : {0, 1, 7, 5000}) {
                const QStringList covers = gradientCovers(prompt, generation);
                QCOMPARE(covers.size(), 4);
                QSet<QString> angles, pairs;
                for (const QString &cover : covers) {
                    const auto match = shape.match(cover);
                    QVERIFY2(match.hasMatch(), qPrintable(cover));
                    angles.insert(match.captured(1));
                    pairs.insert(match.captured(2) + match.captured(3));
                }
                QCOMPARE(angles.size(), 4);
                QCOMPARE(pairs.size(), 4);
            }
        }
        // Prompts that differ in a single character must give different covers.
        QVERIFY(gradientCovers(QStringLiteral("夜の海"), 0) != gradientCovers(QStringLiteral("夜の川"), 0));
    }

    void tagChoices()
    {
        // Toggling twice gives back the normalised list.
        const QStringList start{QStringLiteral("rock"), QStringLiteral("Jazz")};
        // Toggling lower-cases the existing "Jazz" and appends the new tag at the end.
        const QStringList once = toggledTag(start, QStringLiteral("pop"));
        QCOMPARE(once, (QStringList{QStringLiteral("rock"), QStringLiteral("jazz"), QStringLiteral("pop")}));
        // Toggling a tag that is present removes it and keeps the order of the others.
        QCOMPARE(toggledTag(once, QStringLiteral("pop")), (QStringList{QStringLiteral("rock"), QStringLiteral("jazz")}));
        QCOMPARE(toggledTag(once, QStringLiteral("rock")), (QStringList{QStringLiteral("jazz"), QStringLiteral("pop")}));

        // A custom tag is trimmed, stripped of its "#", lower-cased and appended.
        QCOMPARE(withCustomTag({QStringLiteral("rock")}, QStringLiteral("  #K-Pop ")),
                 std::optional<QStringList>({QStringLiteral("rock"), QStringLiteral("k-pop")}));
        // A tag that differs from an existing one only in case is refused and returns nullopt.
        QVERIFY(!withCustomTag({QStringLiteral("rock")}, QStringLiteral("Rock")));
        // Input that is empty after stripping is refused as well.
        QVERIFY(!withCustomTag({QStringLiteral("rock")}, QStringLiteral(" ## ")));

        // Only chosen tags that neither the catalogue nor the detected tags show get a chip.
        QCOMPARE(customTags({"k-pop", "rock", "vaporwave", "shoegaze"}, {"shoegaze"}),
                 (QStringList{"k-pop", "vaporwave"}));
        // With no chosen tags there are no chips, whatever was detected.
        QVERIFY(customTags({}, {"k-pop"}).isEmpty());
    }

    void albumSuggestions()
    {
        // rock, jazz and pop are canonical slugs; jazz < pop < rock.
        const QList<AlbumTrackEntry> entries = {
            fileEntry(QStringLiteral("a"), {QStringLiteral("rock")}),
            fileEntry(QStringLiteral("b"), {QStringLiteral("rock"), QStringLiteral("jazz")}),
            AlbumTrackEntry{AlbumLibraryItem::fromTrack(track(1, QStringLiteral("c"), QStringLiteral("Pop")))},
        };
        // The library track's genre "Pop" counts as the slug "pop".
        const AlbumTagSuggestions suggestions = albumTagSuggestions(entries);
        // detected is sorted alphabetically.
        QCOMPARE(suggestions.detected, (QStringList{QStringLiteral("jazz"), QStringLiteral("pop"), QStringLiteral("rock")}));
        // ranked orders tags by count, so rock with two comes first; the tie between jazz and pop
        // falls back to alphabetical order.
        QCOMPARE(suggestions.ranked, (QStringList{QStringLiteral("rock"), QStringLiteral("jazz"), QStringLiteral("pop")}));
        QCOMPARE(albumTagSuggestions({}).ranked, QStringList());

        // Every canonical genre first, then chosen, detected and entry tags, each once.
        const QStringList options = entryGenreOptions({QStringLiteral("city-pop"), QStringLiteral("rock")},
                                                      {QStringLiteral("vaporwave")},
                                                      {fileEntry(QStringLiteral("d"), {QStringLiteral("vaporwave"),
                                                                                       QStringLiteral("chiptune")})});
        // The options begin with every canonical slug, in the order allGenreSlugs returns them.
        QCOMPARE(options.mid(0, allGenreSlugs().size()), allGenreSlugs());
        QStringList extra = options.mid(allGenreSlugs().size());
        for (const QString &slug : allGenreSlugs())
            QVERIFY(!extra.contains(slug));
        // None of the extra options repeat.
        QCOMPARE(extra.size(), QSet<QString>(extra.begin(), extra.end()).size());
        // Chosen tags come before detected ones, and detected ones before tags found only on
        // entries.
        QVERIFY(extra.indexOf(QStringLiteral("vaporwave")) > extra.indexOf(QStringLiteral("city-pop")));
        QVERIFY(extra.indexOf(QStringLiteral("chiptune")) > extra.indexOf(QStringLiteral("vaporwave")));
    }

    void libraryFilter()
    {
        const QList<Track> library = {
            track(1, QStringLiteral("Night Drive"), QStringLiteral("City Pop")),
            track(2, QStringLiteral("朝焼け"), QStringLiteral("lo_fi hip hop")),
            track(3, QStringLiteral("Slow"), QStringLiteral("Jazz")),
        };
        const QList<AlbumTrackEntry> inAlbum = {AlbumTrackEntry{AlbumLibraryItem::fromTrack(library.at(2))}};
        // A blank query keeps every track not already in the album.
        QCOMPARE(ids(availableLibraryTracks(library, inAlbum, QStringLiteral("  "))), (QList<qint64>{1, 2}));
        // Title matching ignores case and surrounding spaces.
        QCOMPARE(ids(availableLibraryTracks(library, {}, QStringLiteral(" DRIVE "))), QList<qint64>{1});
        // "city-pop" matches the genre "City Pop", so hyphens in the query line up with spaces in
        // the genre.
        QCOMPARE(ids(availableLibraryTracks(library, {}, QStringLiteral("city-pop"))), QList<qint64>{1});
        // "lo-fi-hip" matches the genre "lo_fi hip hop", so underscores also count as separators.
        QCOMPARE(ids(availableLibraryTracks(library, {}, QStringLiteral("lo-fi-hip"))), QList<qint64>{2});
        QCOMPARE(ids(availableLibraryTracks(library, {}, QStringLiteral("朝"))), QList<qint64>{2});
        // A track already in the album is excluded even when it matches the query.
        QCOMPARE(ids(availableLibraryTracks(library, inAlbum, QStringLiteral("jazz"))), QList<qint64>{});
    }

    void lyricsResolution()
    {
        const QList<LyricLineDTO> embedded{{QStringLiteral("埋め込み"), std::nullopt}};
        const QList<LyricLineDTO> typed{{QStringLiteral("一行目"), std::nullopt}, {QStringLiteral("[00:12] 二行目"), std::nullopt}};
        // Unedited embedded lyrics win even when the editor holds other text.
        QCOMPARE(resolvedLyrics(false, QStringLiteral(" 埋め込み \n"), QStringLiteral("typed")),
                 (ResolvedLyrics{embedded, QStringLiteral("embedded")}));
        // Once the lyrics are edited, the typed text wins. CRLF and U+2028 both split lines, and
        // each line is trimmed.
        QCOMPARE(resolvedLyrics(true, QStringLiteral("埋め込み"), QStringLiteral("一行目\r\n\u2028 [00:12] 二行目 ")),
                 (ResolvedLyrics{typed, QStringLiteral("manual")}));
        // Blank embedded lyrics fall back to the typed text, even when unedited.
        QCOMPARE(resolvedLyrics(false, QStringLiteral("  "), QStringLiteral("一行目\n[00:12] 二行目")),
                 (ResolvedLyrics{typed, QStringLiteral("manual")}));
        // With nothing usable anywhere, the result is no lines and the source "none".
        QCOMPARE(resolvedLyrics(false, std::nullopt, QStringLiteral(" \n ")), (ResolvedLyrics{std::nullopt, QStringLiteral("none")}));
        QCOMPARE(typedLyricsSource(QStringLiteral(" \n")), QStringLiteral("none"));
        QCOMPARE(typedLyricsSource(QStringLiteral("a")), QStringLiteral("manual"));
    }

    void checksAndGenre()
    {
        QVERIFY(isCreationOrigin(QStringLiteral("ai")));
        QVERIFY(isCreationOrigin(QStringLiteral("hybrid")));
        QVERIFY(isCreationOrigin(QStringLiteral("human")));
        // Origin values are matched case-sensitively.
        QVERIFY(!isCreationOrigin(QStringLiteral("AI")));
        QVERIFY(!isCreationOrigin(std::nullopt));
        QCOMPARE(genreColumn({}), QStringLiteral("Untagged"));
        // The genre column is the first tag with its first letter capitalised.
        QCOMPARE(genreColumn({QStringLiteral("jazz")}), QStringLiteral("Jazz"));
    }

    // Album entries as the albums service takes them: blank file titles are "無題", durations at
    // least 1, the album's tags for an entry without any; library entries keep their title.
    void albumUploads()
    {
        // The title is padded with spaces and the genre is empty.
        const Track published = track(9, QStringLiteral("  既存  "), QStringLiteral(""));
        AlbumTrackEntry library{AlbumLibraryItem::fromTrack(published)};
        const QList<AlbumTrackEntry> entries = {
            fileEntry(QStringLiteral(" \n"), {}, 0, QStringLiteral("歌")),
            library,
            fileEntry(QStringLiteral(" Song "), {QStringLiteral("rock")}, 125),
        };
        const QStringList albumTags{QStringLiteral("jazz")};
        const QList<Upload> uploads = albumTrackUploads(entries, albumTags);
        QCOMPARE(uploads.size(), 3);
        // It becomes "無題" with 1 second and the album's tags, and its lyrics are marked as
        // embedded.
        QCOMPARE(uploads.at(0), Upload::file(entries.at(0).file()->localURL, QStringLiteral("無題"), 1, albumTags,
                                             QStringLiteral("歌"), QStringLiteral("embedded")));
        // The library entry keeps its untrimmed title and takes the album's tags.
        QCOMPARE(uploads.at(1), Upload::library(9, QStringLiteral("  既存  "), albumTags));
        // " Song " is trimmed and keeps its own tags. With no lyrics, the text is empty and the
        // source is "none".
        QCOMPARE(uploads.at(2), Upload::file(entries.at(2).file()->localURL, QStringLiteral("Song"), 125,
                                             {QStringLiteral("rock")}, QString(), QStringLiteral("none")));
    }
};

QTEST_GUILESS_MAIN(UploadFormTest)
#include "tst_uploadform.moc"
