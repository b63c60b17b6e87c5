/*
 * Unit checks for the plain model values: Track, CreatorProfile, Playlist and Album, the Apple
 * Music song, now-playing, chart and cache-row types, and the PlayerQueueEntry and MixedFeedItem
 * wrappers. Most slots pin derived text (play counts, dates, subtitles, artwork, audio URLs) or
 * prove that equality and qHash see every field, including the difference between an empty and an
 * absent optional. The cache-row slots feed JSON through AmTrackCacheRow::fromJson and expect
 * DecodeError for a missing required key or a wrongly typed field. initTestCase puts the backend
 * base URL in the environment before any other slot runs.
 */
#include "base/Errors.h"
#include "models/Album.h"
#include "models/AmChartEntry.h"
#include "models/AmTrackCacheRow.h"
#include "models/AppleMusicSong.h"
#include "models/CreatorProfile.h"
#include "models/MixedFeedItem.h"
#include "models/Playlist.h"
#include "models/PlayerQueueEntry.h"
#include "models/Track.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <QSet>
#include <QTest>

using namespace kestro;

using OptText = std::optional<QString>;
// Lets QTest columns carry optional strings.
Q_DECLARE_METATYPE(OptText)

namespace {

// JSON written with single quotes, which keeps the fixtures readable.
QJsonObject object(QByteArray json)
{
    // json is taken by value, so replacing every quote edits a copy; fixture values cannot contain
    // an apostrophe, and unparsable text gives an empty object.
    return QJsonDocument::fromJson(json.replace('\'', '"')).object();
}

// A minimal track whose title repeats its id, e.g. track(7) is titled "T7".
Track track(qint64 id)
{
    Track t;
    t.id = id;
    t.title = QStringLiteral("T%1").arg(id);
    return t;
}

} // namespace

// Each slot exercises one model type or one derived value.
class ModelsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every other slot, so all audioURL rows see this base.
    void initTestCase()
    {
        // A trailing "/" on the configured base must not double the separator.
        qputenv("KESTRO_BACKEND_URL", "https://backend.example.test/");
    }

    // Below 1000 the count is printed as is; below 10000 it is divided by 1000 with one decimal
    // and "K"; from 10000 on it is divided by 10000 with one decimal and "万".
    void playCountText_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0");
        QTest::newRow("negative") << qint64(-5) << QStringLiteral("-5");
        QTest::newRow("999") << qint64(999) << QStringLiteral("999");
        QTest::newRow("1000") << qint64(1000) << QStringLiteral("1.0K");
        QTest::newRow("1234") << qint64(1234) << QStringLiteral("1.2K");
        // 9.999 rounds to "10.0K" but stays in the K range, since the range is chosen on the raw
        // count.
        QTest::newRow("9999 rounds up within K") << qint64(9999) << QStringLiteral("10.0K");
        QTest::newRow("10000") << qint64(10000) << QStringLiteral("1.0万");
        QTest::newRow("123456") << qint64(123456) << QStringLiteral("12.3万");
        // 1234567890 ÷ 10000 = 123456.789, shown as 123456.8 with no larger unit.
        QTest::newRow("huge") << qint64(1234567890) << QStringLiteral("123456.8万");
    }

    void playCountText()
    {
        QFETCH(qint64, count);
        QFETCH(QString, expected);
        Track t;
        t.playCount = count;
        QCOMPARE(t.playCountText(), expected);
    }

    // Relative paths are appended, percent-encoded as one name, to the base plus
    // "storage/v1/object/public/tracks/"; valid http or https URLs pass through unchanged; a "."
    // or ".." segment, or an invalid absolute URL, gives no URL.
    void audioURL_data()
    {
        QTest::addColumn<OptText>("path");
        QTest::addColumn<QString>("expected");   // empty: no URL
        const QString base = QStringLiteral("https://backend.example.test/storage/v1/object/public/tracks/");
        QTest::newRow("absent") << OptText() << QString();
        QTest::newRow("empty") << OptText(QString()) << QString();
        QTest::newRow("storage path") << OptText("3f0c1d2e-aaaa-bbbb-cccc-0123456789ab/song.mp3")
                                      << base + "3f0c1d2e-aaaa-bbbb-cccc-0123456789ab/song.mp3";
        // Only the base's trailing slash is dropped; the path's own leading slash stays, giving
        // "tracks//u/song.mp3".
        QTest::newRow("leading slash kept") << OptText("/u/song.mp3") << base + "/u/song.mp3";
        QTest::newRow("https unchanged") << OptText("https://cdn.example.com/a/b.m4a?x=1")
                                         << QStringLiteral("https://cdn.example.com/a/b.m4a?x=1");
        QTest::newRow("http unchanged") << OptText("http://cdn.example.com/b.mp3") << QStringLiteral("http://cdn.example.com/b.mp3");
        QTest::newRow("invalid https") << OptText("https://exa mple.com/x.mp3") << QString();
        // "HTTPS:" is not taken as a scheme, so the whole text becomes a path and its colon is
        // encoded.
        QTest::newRow("scheme is case-sensitive") << OptText("HTTPS://h/x.mp3") << base + "HTTPS%3A//h/x.mp3";
        QTest::newRow("non-ascii and spaces encoded") << OptText("u/曲 1.mp3") << base + "u/%E6%9B%B2%201.mp3";
        // "?" and "#" are encoded, so they cannot start a query or fragment.
        QTest::newRow("query and fragment stay in the name") << OptText("u/a?b#c.mp3") << base + "u/a%3Fb%23c.mp3";
        // "%" itself is encoded as "%25", so "%2e%2e" never decodes into a parent segment.
        QTest::newRow("encoded dots stay literal") << OptText("%2e%2e/auth/v1/x") << base + "%252e%252e/auth/v1/x";
        // Dot segments are rejected outright rather than resolved.
        QTest::newRow("parent segment refused") << OptText("u/../../../auth/v1/user") << QString();
        QTest::newRow("dot segment refused") << OptText("./u/a.mp3") << QString();
        QTest::newRow("lone parent refused") << OptText("..") << QString();
        // Backslashes are encoded, so the ".." between them is not a segment of its own.
        QTest::newRow("backslash encoded") << OptText("u\\..\\x") << base + "u%5C..%5Cx";
    }

    // An empty expected value means no URL; otherwise the URL is compared in FullyEncoded form,
    // the percent-encoded text, and a failure prints the unexpected URL.
    void audioURL()
    {
        QFETCH(OptText, path);
        QFETCH(QString, expected);
        Track t;
        t.audioPath = path;
        const auto url = t.audioURL();
        if (expected.isEmpty()) {
            QVERIFY2(!url, qPrintable(url ? url->toString() : QString()));
        } else {
            QVERIFY(url);
            QCOMPARE(url->toString(QUrl::FullyEncoded), expected);
        }
    }

    // No creation time gives empty text; otherwise the date is written as year.month.day with zero
    // padding.
    void createdAtText()
    {
        Track t;
        QCOMPARE(t.createdAtText(), QString());
        // Half past midnight local time, so converting to another zone before formatting could
        // move the text to another day.
        t.createdAt = QDateTime(QDate(2025, 3, 7), QTime(0, 30), Qt::LocalTime);
        QCOMPARE(t.createdAtText(), QStringLiteral("2025.03.07"));
    }

    // Every field counts in both operator== and qHash.
    void trackEqualityCoversEveryField()
    {
        Track a = track(7);
        a.likeCount = 3;
        Track b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.likeCount = 4;
        QVERIFY(a != b);
        b = a;
        // description is optional: an empty string and no value are different values with
        // different hashes.
        b.description = QString();   // present but empty differs from absent
        QVERIFY(a != b);
        QVERIFY(qHash(a) != qHash(b));
        // The set keeps a and b and drops the repeated a.
        QSet<Track> set{a, b, a};
        QCOMPARE(set.size(), 2);
    }

    // Derived values are also exposed as meta-object properties and must match the C++ accessors.
    void trackGadgetExposesDerivedValues()
    {
        Track t = track(1);
        t.playCount = 1500;
        t.audioPath = QStringLiteral("u/x.mp3");
        const QMetaObject &meta = Track::staticMetaObject;
        const auto read = [&](const char *name) {
            return meta.property(meta.indexOfProperty(name)).readOnGadget(&t);
        };
        QCOMPARE(read("playCountText").toString(), QStringLiteral("1.5K"));
        // The property is named audioUrl, while the accessor is audioURL.
        QCOMPARE(read("audioUrl").toUrl(), *t.audioURL());
        // An absent description reads as an empty string.
        QCOMPARE(read("description").toString(), QString());
    }

    // The handle gets "@" and the follower count a separator and label, each left out when empty
    // or not positive; with neither, a fixed fallback label is shown.
    void creatorSubtitle_data()
    {
        QTest::addColumn<QString>("handle");
        QTest::addColumn<qint64>("followers");
        QTest::addColumn<QString>("expected");
        QTest::newRow("handle and followers") << "mika" << qint64(12) << QStringLiteral("@mika · フォロワー 12");
        // The separator stays even without a handle, so the text starts with "· ".
        QTest::newRow("followers only") << "" << qint64(3) << QStringLiteral("· フォロワー 3");
        QTest::newRow("one follower") << "k" << qint64(1) << QStringLiteral("@k · フォロワー 1");
        QTest::newRow("handle only") << "mika" << qint64(0) << QStringLiteral("@mika");
        QTest::newRow("nothing") << "" << qint64(0) << QStringLiteral("クリエイター");
        // Negative follower counts are treated like zero.
        QTest::newRow("negative like zero") << "" << qint64(-4) << QStringLiteral("クリエイター");
        QTest::newRow("negative with handle") << "mika" << qint64(-4) << QStringLiteral("@mika");
    }

    void creatorSubtitle()
    {
        QFETCH(QString, handle);
        QFETCH(qint64, followers);
        QFETCH(QString, expected);
        CreatorProfile profile;
        profile.handle = handle;
        profile.followerCount = followers;
        QCOMPARE(profile.subtitle(), expected);
    }

    // Covers the optional artwork on Playlist, the source on LibraryPlaylist and the track count
    // on Album.
    void playlistValues()
    {
        Playlist withoutArt;
        withoutArt.id = QStringLiteral("pl-1");
        Playlist emptyArt = withoutArt;
        emptyArt.art = QString();
        QVERIFY(withoutArt != emptyArt);

        // Same playlist and id, but the source is part of equality and of the hash.
        const LibraryPlaylist owned{withoutArt, LibraryPlaylistSource::Owned};
        const LibraryPlaylist saved{withoutArt, LibraryPlaylistSource::Saved};
        QCOMPARE(owned.id(), saved.id());
        QVERIFY(owned != saved);
        QVERIFY(qHash(owned) != qHash(saved));

        QCOMPARE(libraryPlaylistSourceFromText("owned"), LibraryPlaylistSource::Owned);
        QCOMPARE(libraryPlaylistSourceFromText("saved"), LibraryPlaylistSource::Saved);
        // Source text parsing is case-sensitive and gives an empty result on no match.
        QVERIFY(!libraryPlaylistSourceFromText("Owned"));
        QCOMPARE(toText(LibraryPlaylistSource::Saved), QStringLiteral("saved"));

        Album album;
        album.id = 4;
        Album other = album;
        other.trackCount = 2;
        QVERIFY(album != other);
    }

    // AppleMusicSong and AmNowPlaying must follow the same artwork rule.
    void artworkText_data()
    {
        QTest::addColumn<OptText>("urlTemplate");
        QTest::addColumn<OptText>("bgColor");
        QTest::addColumn<QString>("expected");
        const QString fallback = QStringLiteral("linear-gradient(135deg,#f94f70,#1a1a2e)");
        // Every {w} and {h} becomes 160.
        QTest::newRow("placeholders replaced everywhere")
            << OptText("https://is1.example.com/img/{w}x{h}bb-{w}.jpg") << OptText("#102030")
            << QStringLiteral("https://is1.example.com/img/160x160bb-160.jpg");
        QTest::newRow("no placeholders") << OptText("https://is1.example.com/a.jpg") << OptText()
                                         << QStringLiteral("https://is1.example.com/a.jpg");
        // A template that is not a valid URL falls back to the background colour, even when it has
        // placeholders.
        QTest::newRow("not a url, colour") << OptText("not a url {w}") << OptText("#aabbcc") << QStringLiteral("#aabbcc");
        // With no usable colour either, the fixed gradient is used.
        QTest::newRow("not a url, no colour") << OptText("not a url") << OptText() << fallback;
        // An empty template counts as unusable, and so does an empty colour.
        QTest::newRow("empty template, colour") << OptText("") << OptText("#aabbcc") << QStringLiteral("#aabbcc");
        QTest::newRow("empty both") << OptText("") << OptText("") << fallback;
        QTest::newRow("absent both") << OptText() << OptText() << fallback;
    }

    void artworkText()
    {
        QFETCH(OptText, urlTemplate);
        QFETCH(OptText, bgColor);
        QFETCH(QString, expected);
        AppleMusicSong song;
        song.artworkUrlTemplate = urlTemplate;
        song.artworkBgColor = bgColor;
        QCOMPARE(song.art(), expected);
        AmNowPlaying playing;
        playing.artworkUrlTemplate = urlTemplate;
        playing.artworkBgColor = bgColor;
        QCOMPARE(playing.art(), expected);
    }

    // Engine mode and capability text parse only exact lowercase spellings; each mode's text
    // parses back to the same mode.
    void appleMusicEnumsAndEquality()
    {
        QCOMPARE(amEngineModeFromText("preview-via-musickit"), AmEngineMode::PreviewViaMusickit);
        QCOMPARE(amEngineModeFromText("full"), AmEngineMode::Full);
        QVERIFY(!amEngineModeFromText("Full"));
        QVERIFY(!amEngineModeFromText("PREVIEW"));
        QCOMPARE(appleMusicCapabilityFromText("unauthorized"), AppleMusicCapability::Unauthorized);
        QVERIFY(!appleMusicCapabilityFromText("Preview"));
        for (auto mode : {AmEngineMode::Preview, AmEngineMode::Full, AmEngineMode::PreviewViaMusickit})
            QCOMPARE(amEngineModeFromText(toText(mode)), mode);

        AppleMusicSong a;
        a.id = QStringLiteral("1440");
        a.title = QStringLiteral("One");
        AppleMusicSong b = a;
        b.title = QStringLiteral("Two");
        QVERIFY(a != b);
        // Queue entries share an id when only the title differs, though the songs themselves are
        // unequal.
        QCOMPARE(PlayerQueueEntry::appleMusic(a).id(), PlayerQueueEntry::appleMusic(b).id());
    }

    // Rows either decode or must throw; catalog_id, storefront and is_available are required, and
    // optional fields must be null, missing or of the right JSON type.
    void cacheRowDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");   // single quotes stand for double quotes
        QTest::addColumn<bool>("decodes");
        QTest::newRow("full row") << QByteArray("{'catalog_id':'1','storefront':'jp','title':'t','artist_name':'a',"
            "'duration_ms':215000,'artwork_url_template':'https://x/{w}x{h}.jpg','bg_color':'#000000',"
            "'preview_url':'https://p/1.m4a','is_available':true,'fetched_at':'2025-01-02T03:04:05.123456+00:00',"
            "'rating_avg':4,'rating_stars':3.5,'review_count':12}") << true;
        // JSON null leaves the optional field empty.
        QTest::newRow("nulls are absent") << QByteArray("{'catalog_id':'1','storefront':'jp','title':null,"
            "'artist_name':null,'preview_url':null,'is_available':false}") << true;
        // Unknown keys are skipped.
        QTest::newRow("extra keys ignored") << QByteArray("{'catalog_id':'1','storefront':'jp','is_available':true,"
            "'isrc':'JPX','genre_names':['Pop']}") << true;
        QTest::newRow("missing is_available") << QByteArray("{'catalog_id':'1','storefront':'jp'}") << false;
        QTest::newRow("missing storefront") << QByteArray("{'catalog_id':'1','is_available':true}") << false;
        QTest::newRow("null catalog_id") << QByteArray("{'catalog_id':null,'storefront':'jp','is_available':true}") << false;
        // catalog_id must be a JSON string; a number is rejected rather than converted.
        QTest::newRow("numeric catalog_id") << QByteArray("{'catalog_id':1,'storefront':'jp','is_available':true}") << false;
        QTest::newRow("string duration") << QByteArray("{'catalog_id':'1','storefront':'jp','is_available':true,'duration_ms':'215000'}") << false;
        // review_count must be a whole number, so 2.5 fails.
        QTest::newRow("fractional review_count") << QByteArray("{'catalog_id':'1','storefront':'jp','is_available':true,'review_count':2.5}") << false;
        QTest::newRow("string rating") << QByteArray("{'catalog_id':'1','storefront':'jp','is_available':true,'rating_avg':'4.0'}") << false;
        // is_available must be a JSON boolean, so 1 fails.
        QTest::newRow("numeric availability") << QByteArray("{'catalog_id':'1','storefront':'jp','is_available':1}") << false;
        QTest::newRow("numeric fetched_at") << QByteArray("{'catalog_id':'1','storefront':'jp','is_available':true,'fetched_at':0}") << false;
    }

    void cacheRowDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        const QJsonObject row = object(json);
        // Catches a fixture that failed to parse, which object() turns into an empty object that
        // would otherwise fail as a missing key.
        QVERIFY(!row.isEmpty());
        if (!decodes) {
            QVERIFY_THROWS_EXCEPTION(DecodeError, AmTrackCacheRow::fromJson(row));
            return;
        }
        // The id of a cache row is its catalog_id.
        const AmTrackCacheRow decoded = AmTrackCacheRow::fromJson(row);
        QCOMPARE(decoded.id(), QStringLiteral("1"));
        QCOMPARE(decoded.storefront, QStringLiteral("jp"));
    }

    // Checks decoded values, nulls as absent, and the optional rating in equality and hashing.
    void cacheRowValues()
    {
        const auto row = AmTrackCacheRow::fromJson(object("{'catalog_id':'1440','storefront':'jp','title':null,"
            "'duration_ms':215000,'is_available':true,'fetched_at':'2025-01-02T03:04:05.123456+09:00',"
            "'rating_avg':4,'review_count':12}"));
        QVERIFY(!row.title);
        QVERIFY(!row.artistName);
        QCOMPARE(row.durationMs, 215000);
        // An integer rating_avg is accepted as 4.0.
        QCOMPARE(row.ratingAvg, 4.0);
        QVERIFY(!row.ratingStars);
        QCOMPARE(row.reviewCount, 12);
        // fetched_at is kept as its text, offset and six fraction digits included.
        QCOMPARE(row.fetchedAt, QStringLiteral("2025-01-02T03:04:05.123456+09:00"));
        AmTrackCacheRow other = row;
        // 0.0 is a present value and differs from an absent one, in equality and hash.
        other.ratingStars = 0.0;
        QVERIFY(row != other);
        QVERIFY(qHash(row) != qHash(other));
    }

    // A chart entry's own id joins catalog id and position, e.g. "1440-3".
    void chartEntryIdentity()
    {
        AmChartEntry third;
        third.catalogId = QStringLiteral("1440");
        third.position = 3;
        QCOMPARE(third.id(), QStringLiteral("1440-3"));
        AmChartEntry ninth = third;
        ninth.position = 9;
        QVERIFY(third != ninth);
        QVERIFY(third.id() != ninth.id());
        // In a feed the position takes no part in the identity.
        QCOMPARE(MixedFeedItem::appleMusic(third).id(), QStringLiteral("am:1440"));
        QCOMPARE(MixedFeedItem::appleMusic(third).id(), MixedFeedItem::appleMusic(ninth).id());
        // The wrapped entries still differ as values because their positions differ.
        QVERIFY(MixedFeedItem::appleMusic(third) != MixedFeedItem::appleMusic(ninth));
    }

    // Ids are prefixed by kind, "k:" for own tracks and "am:" for Apple Music, so the same number
    // 42 gives two distinct ids.
    void mixedIdentitiesAndEquality()
    {
        const Track t = track(42);
        AppleMusicSong song;
        song.id = QStringLiteral("42");
        const auto own = PlayerQueueEntry::kestro(t);
        const auto apple = PlayerQueueEntry::appleMusic(song);
        QCOMPARE(own.id(), QStringLiteral("k:42"));
        QCOMPARE(apple.id(), QStringLiteral("am:42"));
        QVERIFY(own.isKestro() && !own.isAppleMusic());
        QVERIFY(apple.isAppleMusic());
        QCOMPARE(own, PlayerQueueEntry::kestro(t));
        QCOMPARE(qHash(own), qHash(PlayerQueueEntry::kestro(t)));
        QVERIFY(own != apple);
        Track changed = t;
        changed.playCount = 1;
        // Equality looks at the whole payload, not just the id.
        QVERIFY(own != PlayerQueueEntry::kestro(changed));
        // MixedFeedItem uses the same "k:" id scheme as PlayerQueueEntry.
        QCOMPARE(MixedFeedItem::kestro(t).id(), QStringLiteral("k:42"));

        // Equal payloads of different kinds never compare equal, even when both are empty.
        QVERIFY(PlayerQueueEntry::kestro(Track()) != PlayerQueueEntry::appleMusic(AppleMusicSong()));
        QVERIFY(qHash(PlayerQueueEntry::kestro(Track())) != qHash(PlayerQueueEntry::appleMusic(AppleMusicSong())));
    }
};

// Runs without a GUI application; the moc output for ModelsTest is included below.
QTEST_GUILESS_MAIN(ModelsTest)
#include "tst_models.moc"
