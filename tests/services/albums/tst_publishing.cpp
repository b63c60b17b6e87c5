// Album publishing against the local backend with its access rules: the checks before anything is
// sent, the uploads (paths, content types, headers, bytes), the rows and links it writes, and how
// a failure takes back everything the call created.

#include "services/library/LibraryFixture.h"

#include "backend/auth/SessionStorage.h"
#include "backend/storage/StorageClient.h"
#include "base/ErrorHelpers.h"
#include "base/Errors.h"
#include "localbackend/SampleData.h"
#include "services/albums/AlbumsService.h"
#include "support/StoreGate.h"
#include "support/TestSupport.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::test::failureOf;
using kestro::test::isCase;
using kestro::test::run;
using kestro::test::SlowSessionStore;
using kestro::test::StoreGate;
using kestro::test::text;
using Upload = kestro::AlbumsService::AlbumTrackUpload;

namespace {

// The art written to the album row and to each track row when neither a cover file nor coverArt is
// given, as the first publish in artWithoutACoverFile shows.
const QString kDefaultArt = QStringLiteral("linear-gradient(135deg,#6E8BFF,#B96EFF)");

// Invalid or non-object JSON gives an empty object, so a comparison against an expected body then
// fails rather than crashing.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

// Every test function gets a fresh backend, service, temporary directory and signed-in creator
// from init(), and cleanup() tears them down again.
class AlbumPublishingTest : public QObject {
    Q_OBJECT

private:
    test::LibraryFixture f;
    std::unique_ptr<AlbumsService> m_service;
    // Fixture files are written here. Being a temporary directory, it is gone after cleanup(),
    // which the unreadable-file test relies on.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The creator's id from signIn. Its upper-case text is the first segment of every uploaded
    // object's key.
    QUuid m_creator;

    // A local file of `bytes` named `name`, as a file URL.
    QUrl file(const QString &name, const QByteArray &bytes = QByteArrayLiteral("RIFF....WAVEfmt "))
    {
        // The default bytes only need to exist. A short write stops the whole run with qFatal, not
        // just the current test.
        QFile out(m_dir->filePath(name));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write a fixture file");
        return QUrl::fromLocalFile(out.fileName());
    }

    // The title carries surrounding spaces and a newline so that trimming shows in the album row.
    // The empty description, the genre fallback, the album tags and origin "human" are fixed for
    // every call.
    QCoro::Task<qint64> publish(QList<Upload> entries, std::optional<QUrl> cover = std::nullopt,
                                std::optional<QString> coverArt = std::nullopt, CancellationToken token = {})
    {
        return m_service->createAlbum(m_creator, QStringLiteral("  夜の記録 \n"), QStringLiteral("Untagged"),
                                      {QStringLiteral("lo-fi"), QStringLiteral("jazz")}, QStringLiteral(""), true,
                                      std::move(coverArt), std::move(cover), std::move(entries),
                                      QStringLiteral("human"), std::move(token));
    }

    // Uploads to a bucket, in arrival order.
    QList<RecordedRequest> uploads(const QString &bucket) const
    {
        // The trailing slash limits the match to uploads inside this bucket. The path that follows
        // is the object's key, which objectPath extracts.
        return f.backend->requests(QStringLiteral("POST"), QStringLiteral("/storage/v1/object/") + bucket + u'/');
    }

    static QString objectPath(const RecordedRequest &upload, const QString &bucket)
    {
        // Strips "/storage/v1/object/" (19 characters), the bucket and a slash. For "covers" that
        // is mid(26), turning "/storage/v1/object/covers/ABC/x.jpg" into "ABC/x.jpg".
        return upload.path.mid(QStringLiteral("/storage/v1/object/").size() + bucket.size() + 1);
    }

    // What a publish leaves in the backend apart from the fixture's own rows.
    void verifyNothingLeft(const QList<QPair<QString, QString>> &objects)
    {
        // No album or link rows survive; the fixture adds none of its own.
        QVERIFY(f.rows(QStringLiteral("albums")).isEmpty());
        QVERIFY(f.rows(QStringLiteral("album_tracks")).isEmpty());
        QCOMPARE(f.rows(QStringLiteral("tracks")).size(), 1);   // the library track
        for (const auto &[bucket, path] : objects)
            QVERIFY2(!f.backend->object(bucket, path).has_value(), qPrintable(bucket + u'/' + path));
    }

    // Built from the recorded upload requests, so an upload the backend refused is listed too. Its
    // key must still be absent afterwards.
    QList<QPair<QString, QString>> uploadedObjects() const
    {
        QList<QPair<QString, QString>> objects;
        for (const QString &bucket : {QStringLiteral("covers"), QStringLiteral("tracks")}) {
            for (const RecordedRequest &upload : uploads(bucket))
                objects.append({bucket, objectPath(upload, bucket)});
        }
        return objects;
    }

private slots:
    void init()
    {
        QVERIFY(f.start());
        // The access rules are applied, so every insert and upload below goes through the same row
        // and object checks as in the real backend.
        localbackend::defineAccessRules(*f.backend);
        m_service = std::make_unique<AlbumsService>(*f.client, *f.catalog);
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The display name given here is what fetchAlbum later returns as creatorName.
        m_creator = f.signIn(QStringLiteral("水城 ハル"));
        // Track 5, owned by the creator, is the library track that Upload::library entries link
        // to. It is the one row verifyNothingLeft expects to remain.
        f.addTrack(5, QStringLiteral("既存の曲"), QJsonObject{{"creator_id", text(m_creator)}});
        // The setup's own requests are dropped, so each test sees only what its publish sent;
        // refusedBeforeAnythingIsSent relies on that.
        f.clearRequests();
    }

    void cleanup()
    {
        m_service.reset();
        m_dir.reset();
        f.stop();
    }

    // The title is checked first, then the entries; neither check reads a file or sends anything.
    void refusedBeforeAnythingIsSent()
    {
        // The cover file exists, so the refusals below come from the title and entry checks, not
        // from an unreadable file.
        const QUrl cover = file(QStringLiteral("cover.png"));
        // The title is only whitespace and the entries are also empty. Getting missingTitle shows
        // the title is checked first.
        auto blankTitle = m_service->createAlbum(m_creator, QStringLiteral(" \n\t"), QStringLiteral("Untagged"), {},
                                                 std::nullopt, true, std::nullopt, cover, {}, QStringLiteral("human"));
        QVERIFY(isCase(failureOf(std::move(blankTitle)), AlbumServiceError::missingTitle()));
        QCOMPARE(AlbumServiceError::missingTitle().description(), QStringLiteral("アルバムタイトルを入力してください"));
        QVERIFY(isCase(failureOf(publish({}, cover)), AlbumServiceError::missingTracks()));
        QCOMPARE(AlbumServiceError::missingTracks().description(), QStringLiteral("収録曲を追加してください"));
        // Not even the cover was uploaded: both refusals happen before any request.
        QVERIFY(f.backend->requests().isEmpty());
    }

    void publishesUploadsRowsAndLinks()
    {
        const QByteArray coverBytes = QByteArrayLiteral("\xFF\xD8\xFF jpeg bytes");
        // 70000 bytes gives the upload a body large enough that a partial transfer would show when
        // the stored object is compared.
        const QByteArray songBytes(70000, 'w');
        // The library track appears twice, at positions 0 and 2. Only the two file entries are
        // uploaded and inserted as new tracks.
        const QList<Upload> entries = {
            Upload::library(5, QStringLiteral("既存の曲"), {}),
            Upload::file(file(QStringLiteral("Song.WAV"), songBytes), QStringLiteral("一曲目"), 0, {},
                         QStringLiteral("\n  はじめの行 \n\n 次の行\n"), QStringLiteral("manual")),
            Upload::library(5, QStringLiteral("既存の曲"), {}),
            Upload::file(file(QStringLiteral("noext")), QStringLiteral("二曲目"), 200, {QStringLiteral("jazz")},
                         QStringLiteral("  \n \n"), QStringLiteral("manual")),
        };
        const qint64 albumID = run(publish(entries, file(QStringLiteral("Cover.JPG"), coverBytes)));

        // Uploads: "<CREATOR>/<UUID>.<ext>" in upper case, never overwriting, cached for an hour.
        const QString owner = text(m_creator).toUpper();
        // The key is the creator's upper-case id, an upper-case UUID, then the extension captured
        // in group 1.
        const QRegularExpression key(QStringLiteral("^%1/[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.(.+)$")
                                         .arg(QRegularExpression::escape(owner)));
        const auto covers = uploads(QStringLiteral("covers"));
        const auto audio = uploads(QStringLiteral("tracks"));
        QCOMPARE(covers.size(), 1);
        QCOMPARE(audio.size(), 2);
        // The cover's "JPG" becomes "jpg" while the song keeps "WAV". The file named "noext" gets
        // the default "mp3" with audio/mpeg.
        const QList<QPair<RecordedRequest, QStringList>> expected = {
            {covers.at(0), {QStringLiteral("covers"), QStringLiteral("jpg"), QStringLiteral("image/jpeg")}},
            {audio.at(0), {QStringLiteral("tracks"), QStringLiteral("WAV"), QStringLiteral("audio/wav")}},
            {audio.at(1), {QStringLiteral("tracks"), QStringLiteral("mp3"), QStringLiteral("audio/mpeg")}},
        };
        for (const auto &[upload, want] : expected) {
            const auto match = key.match(objectPath(upload, want.at(0)));
            QVERIFY2(match.hasMatch(), qPrintable(upload.path));
            QCOMPARE(match.captured(1), want.at(1));
            QCOMPARE(upload.header("content-type"), want.at(2).toUtf8());
            QCOMPARE(upload.header("cache-control"), QByteArray("max-age=3600"));
            QCOMPARE(upload.header("x-upsert"), QByteArray("false"));
        }
        const QString coverPath = objectPath(covers.at(0), QStringLiteral("covers"));
        const QString songPath = objectPath(audio.at(0), QStringLiteral("tracks"));
        const QString plainPath = objectPath(audio.at(1), QStringLiteral("tracks"));
        QCOMPARE(f.backend->object(QStringLiteral("covers"), coverPath), std::optional<QByteArray>(coverBytes));
        QCOMPARE(f.backend->object(QStringLiteral("tracks"), songPath), std::optional<QByteArray>(songBytes));
        // The cover and the song get different UUID names, even though both start with the same
        // creator segment.
        QVERIFY(coverPath.section(u'/', 1) != songPath.section(u'/', 1));

        // The album row: trimmed title, no empty description, the cover's public URL.
        const QString art = f.client->storage().publicUrl(QStringLiteral("covers"), coverPath).toString();
        QVERIFY(art.startsWith(f.backend->baseUrl().toString() + QStringLiteral("/storage/v1/object/public/covers/")));
        const auto albumInserts = f.backend->requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/albums"));
        QCOMPARE(albumInserts.size(), 1);
        // The insert asks for only the id back; that id is the value publish returns as the album
        // ID.
        QCOMPARE(albumInserts.at(0).queryValue(QStringLiteral("select")), QStringLiteral("id"));
        // The body has no description key, because the empty description was dropped rather than
        // stored.
        QCOMPARE(bodyOf(albumInserts.at(0)), (QJsonObject{{"creator_id", text(m_creator)}, {"title", "夜の記録"},
                                                          {"cover_art", art}, {"is_public", true}}));

        // The track rows: the insert format, without description or digest.
        const auto trackInserts = f.backend->requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/tracks"));
        QCOMPARE(trackInserts.size(), 2);
        // The first file entry gave no tags, so it takes the album's tags, and its genre is the
        // first tag with a capital ("lo-fi" becomes "Lo-fi"). Its lyrics become one object per
        // trimmed non-empty line.
        QCOMPARE(bodyOf(trackInserts.at(0)),
                 (QJsonObject{{"creator_id", text(m_creator)}, {"title", "一曲目"}, {"genre", "Lo-fi"},
                              {"tags", QJsonArray{"lo-fi", "jazz"}}, {"audio_path", songPath}, {"duration_seconds", 1},
                              {"is_public", true}, {"art", art},
                              {"lyrics_json", QJsonArray{QJsonObject{{"text", "はじめの行"}}, QJsonObject{{"text", "次の行"}}}},
                              {"lyrics_source", "manual"}, {"creation_origin", "human"}}));
        // This entry's own tag, "jazz", gives both its tags and its genre "Jazz". Its lyrics are
        // blank, so lyrics_json is absent and lyrics_source is "none", even though "manual" was
        // passed.
        QCOMPARE(bodyOf(trackInserts.at(1)),
                 (QJsonObject{{"creator_id", text(m_creator)}, {"title", "二曲目"}, {"genre", "Jazz"},
                              {"tags", QJsonArray{"jazz"}}, {"audio_path", plainPath}, {"duration_seconds", 200},
                              {"is_public", true}, {"art", art}, {"lyrics_source", "none"}, {"creation_origin", "human"}}));

        // Links at the entries' indexes, and the album reads back whole.
        const QList<Track> tracks = run(m_service->fetchAlbumTracks(albumID));
        // Four links: one for each entry in order, including both uses of track 5.
        QCOMPARE(tracks.size(), 4);
        QCOMPARE(tracks.at(0).id, qint64(5));
        QCOMPARE(tracks.at(1).title, QStringLiteral("一曲目"));
        QCOMPARE(tracks.at(2).id, qint64(5));
        QCOMPARE(tracks.at(3).title, QStringLiteral("二曲目"));
        QCOMPARE(tracks.at(1).art, art);
        const auto album = run(m_service->fetchAlbum(albumID));
        QVERIFY(album.has_value());
        QCOMPARE(album->trackCount, qint64(4));
        QCOMPARE(album->art, art);
        QCOMPARE(album->creatorName, QStringLiteral("水城 ハル"));
        QVERIFY(!album->description.has_value());
    }

    void artWithoutACoverFile()
    {
        // Each call writes "a.mp3" again and returns its URL, so all three publishes have an
        // existing file.
        const auto entry = [this] {
            return QList<Upload>{Upload::file(file(QStringLiteral("a.mp3")), QStringLiteral("a"), 30, {}, {}, {})};
        };
        // The three album and track art values are: no coverArt gives kDefaultArt, an empty string
        // is stored as empty, and a gradient is stored as given. In every case no cover is
        // uploaded.
        run(publish(entry()));
        run(publish(entry(), std::nullopt, QStringLiteral("")));
        run(publish(entry(), std::nullopt, QStringLiteral("linear-gradient(135deg,#111111,#222222)")));
        QVERIFY(uploads(QStringLiteral("covers")).isEmpty());
        QList<QString> albumArt;
        for (const RecordedRequest &insert : f.backend->requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/albums")))
            albumArt.append(bodyOf(insert).value(QStringLiteral("cover_art")).toString());
        QList<QString> trackArt;
        for (const RecordedRequest &insert : f.backend->requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/tracks")))
            trackArt.append(bodyOf(insert).value(QStringLiteral("art")).toString());
        const QList<QString> expected{kDefaultArt, QString(), QStringLiteral("linear-gradient(135deg,#111111,#222222)")};
        QCOMPARE(albumArt, expected);
        QCOMPARE(trackArt, expected);
    }

    void genreFallsBackWhenNoTagsAreGiven()
    {
        const QList<Upload> entries{Upload::file(file(QStringLiteral("a.flac")), QStringLiteral("a"), 30, {}, {}, {})};
        // Passing no tags makes the track's genre fall back to the "Untagged" argument, with an
        // empty tags array.
        run(m_service->createAlbum(m_creator, QStringLiteral("t"), QStringLiteral("Untagged"), {}, QStringLiteral("説明"),
                                   false, std::nullopt, std::nullopt, entries, QStringLiteral("ai")));
        const QJsonObject track = bodyOf(f.backend->requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/tracks")).at(0));
        QCOMPARE(track.value(QStringLiteral("genre")).toString(), QStringLiteral("Untagged"));
        QCOMPARE(track.value(QStringLiteral("tags")).toArray(), QJsonArray());
        // toBool(true) defaults to true, so a missing is_public key fails the comparison just like
        // a true value would.
        QCOMPARE(track.value(QStringLiteral("is_public")).toBool(true), false);
        QCOMPARE(track.value(QStringLiteral("creation_origin")).toString(), QStringLiteral("ai"));
        const QJsonObject album = bodyOf(f.backend->requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/albums")).at(0));
        QCOMPARE(album.value(QStringLiteral("description")).toString(), QStringLiteral("説明"));
        QCOMPARE(album.value(QStringLiteral("is_public")).toBool(true), false);
    }

    void objectKeysAndContentTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("coverExtension");
        QTest::addColumn<QString>("coverType");
        QTest::addColumn<QString>("audioExtension");
        QTest::addColumn<QString>("audioType");

        // The test lowers the cover extension before comparing, matching the lower-case cover keys
        // seen above. The audio extension is compared with its case kept.
        QTest::newRow("capitals") << "Cover.JPG" << "jpg" << "image/jpeg" << "JPG" << "audio/mpeg";
        QTest::newRow("jpeg") << "a.jpeg" << "jpeg" << "image/jpeg" << "jpeg" << "audio/mpeg";
        QTest::newRow("gif is a gif") << "anim.GIF" << "gif" << "image/gif" << "GIF" << "audio/mpeg";
        QTest::newRow("webp") << "a.webp" << "webp" << "image/webp" << "webp" << "audio/mpeg";
        QTest::newRow("no extension") << "cover" << "png" << "image/png" << "mp3" << "audio/mpeg";
        QTest::newRow("trailing dot") << "cover." << "png" << "image/png" << "mp3" << "audio/mpeg";
        QTest::newRow("hidden file") << ".cover" << "png" << "image/png" << "mp3" << "audio/mpeg";
        // Only the last extension counts. "wav" is no image type, so the cover's content type
        // falls back to image/png while the audio gets audio/wav.
        QTest::newRow("last extension only") << "a.tar.WAV" << "wav" << "image/png" << "WAV" << "audio/wav";
        QTest::newRow("m4a") << "a.M4A" << "m4a" << "image/png" << "M4A" << "audio/mp4";
        QTest::newRow("mp4") << "a.mp4" << "mp4" << "image/png" << "mp4" << "audio/mp4";
        QTest::newRow("aac") << "a.aac" << "aac" << "image/png" << "aac" << "audio/aac";
        // Audio extensions without their own type, such as "ogg", are kept but sent as audio/mpeg.
        QTest::newRow("any other audio") << "a.ogg" << "ogg" << "image/png" << "ogg" << "audio/mpeg";
        QTest::newRow("flac") << "a.Flac" << "flac" << "image/png" << "Flac" << "audio/flac";
        // A space, a "?", a "%" or non-ASCII letters make the extension unusable, so the default
        // passed to objectExtension is used instead.
        QTest::newRow("space in extension") << "a.we bp" << "png" << "image/png" << "mp3" << "audio/mpeg";
        QTest::newRow("query-like extension") << "a.png?x=1" << "png" << "image/png" << "mp3" << "audio/mpeg";
        QTest::newRow("percent") << "a.w%41v" << "png" << "image/png" << "mp3" << "audio/mpeg";
        QTest::newRow("non-ASCII") << "a.ｗａｖ" << "png" << "image/png" << "mp3" << "audio/mpeg";
        // Sixteen characters are still accepted; the seventeen-character row next falls back to
        // the default.
        QTest::newRow("16 characters") << "a.abcdefghij123456" << "abcdefghij123456" << "image/png"
                                       << "abcdefghij123456" << "audio/mpeg";
        QTest::newRow("17 characters") << "a.abcdefghij1234567" << "png" << "image/png" << "mp3" << "audio/mpeg";
    }

    void objectKeysAndContentTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, coverExtension);
        QFETCH(QString, coverType);
        QFETCH(QString, audioExtension);
        QFETCH(QString, audioType);
        const QString path = QStringLiteral("/music/") + name;
        QCOMPARE(objectExtension(path, QStringLiteral("png")).toLower(), coverExtension);
        QCOMPARE(coverContentType(coverExtension), coverType);
        QCOMPARE(objectExtension(path, QStringLiteral("mp3")), audioExtension);
        QCOMPARE(audioContentType(audioExtension), audioType);
    }

    // The stored object is the uploaded one: a name whose extension storage or a URL would change
    // gets the default extension, and the public URL names the stored path.
    void unsafeExtensionsUploadUnderTheDefault()
    {
        // "m p3" contains a space and "p%20ng" a percent sign, so both files are stored under the
        // defaults ".mp3" and ".png".
        const QList<Upload> entries{Upload::file(file(QStringLiteral("曲 #1.m p3")), QStringLiteral("a"), 3, {}, {}, {})};
        run(publish(entries, file(QStringLiteral("cover.p%20ng"))));
        const QString coverPath = objectPath(uploads(QStringLiteral("covers")).at(0), QStringLiteral("covers"));
        const QString audioPath = objectPath(uploads(QStringLiteral("tracks")).at(0), QStringLiteral("tracks"));
        QVERIFY(coverPath.endsWith(QStringLiteral(".png")));
        QVERIFY(audioPath.endsWith(QStringLiteral(".mp3")));
        QVERIFY(f.backend->object(QStringLiteral("covers"), coverPath).has_value());
        QVERIFY(f.backend->object(QStringLiteral("tracks"), audioPath).has_value());
        // The track row's audio_path names the object actually stored, not the file's own
        // extension.
        QCOMPARE(f.rows(QStringLiteral("tracks")).last().value(QStringLiteral("audio_path")).toString(), audioPath);
    }

    // The second of three uploads fails: the call throws that failure after removing the links,
    // the first track row, the album row and every object it uploaded; the third file is never sent.
    void failedUploadTakesBackWhatWasCreated()
    {
        int audioUploads = 0;
        // The wildcard route replaces the backend's own handling of audio uploads, so the handler
        // stores each successful object itself with putObject.
        f.backend->route(QStringLiteral("POST"), QStringLiteral("/storage/v1/object/tracks/*"),
                         [this, &audioUploads](const RecordedRequest &request) {
                             // The second audio upload fails with a 500 whose message "disk full"
                             // surfaces as the BackendError's message.
                             if (++audioUploads == 2)
                                 return Reply::error(500, QJsonObject{{"statusCode", "500"}, {"error", "Internal"},
                                                                      {"message", "disk full"}});
                             const QString path = objectPath(request, QStringLiteral("tracks"));
                             f.backend->putObject(QStringLiteral("tracks"), path, request.body,
                                                  QString::fromUtf8(request.header("content-type")));
                             return Reply::json(QJsonObject{{"Key", "tracks/" + path}});
                         });
        const QList<Upload> entries{
            Upload::file(file(QStringLiteral("1.wav")), QStringLiteral("1"), 3, {}, {}, {}),
            Upload::file(file(QStringLiteral("2.wav")), QStringLiteral("2"), 3, {}, {}, {}),
            Upload::file(file(QStringLiteral("3.wav")), QStringLiteral("3"), 3, {}, {}, {}),
        };
        const auto failure = failureOf(publish(entries, file(QStringLiteral("c.png"))));
        // The failure is rethrown so the test can check its type as well as its message.
        try {
            std::rethrow_exception(failure);
        } catch (const BackendError &error) {
            QCOMPARE(error.message(), QStringLiteral("disk full"));
        } catch (...) {
            QFAIL("expected the upload's failure");
        }
        // Two calls mean the third file was never sent after the second failed.
        QCOMPARE(audioUploads, 2);
        const auto objects = uploadedObjects();
        // The cover, the first audio file and the failed second one. All three keys must be absent
        // afterwards.
        QCOMPARE(objects.size(), 3);
        verifyNothingLeft(objects);

        // Taken back last made first: links, track rows, the album row, then the objects, the
        // failed upload's path included.
        QList<QString> undo;
        // The "/" prefix matches every DELETE, giving all removals in the order they were sent.
        for (const RecordedRequest &request : f.backend->requests(QStringLiteral("DELETE"), QStringLiteral("/")))
            undo.append(request.path);
        QCOMPARE(undo, (QList<QString>{"/rest/v1/album_tracks", "/rest/v1/tracks", "/rest/v1/albums",
                                       "/storage/v1/object/covers", "/storage/v1/object/tracks"}));
        const auto removal = f.backend->requests(QStringLiteral("DELETE"), QStringLiteral("/storage/v1/object/tracks"));
        // One storage removal lists both audio keys, including the failed upload's key.
        QCOMPARE(bodyOf(removal.at(0)).value(QStringLiteral("prefixes")).toArray(),
                 (QJsonArray{objects.at(1).second, objects.at(2).second}));
    }

    // A track insert that returns no row fails the publish instead of leaving the track out.
    void trackInsertWithoutRowFails()
    {
        // A 201 with an empty array: the insert "succeeds" but returns no row, which publish must
        // treat as createFailed.
        f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/tracks"), Reply::json(QJsonArray{}, 201));
        // The library entry comes first, so the album row and its first position exist before the
        // failing file entry and must be taken back.
        const QList<Upload> entries{Upload::library(5, QStringLiteral("既存の曲"), {}),
                                    Upload::file(file(QStringLiteral("1.wav")), QStringLiteral("1"), 3, {}, {}, {})};
        QVERIFY(isCase(failureOf(publish(entries)), AlbumServiceError::createFailed()));
        QCOMPARE(AlbumServiceError::createFailed().description(), QStringLiteral("アルバムを作成できませんでした"));
        verifyNothingLeft(uploadedObjects());
    }

    void albumInsertWithoutRowFails()
    {
        // With no album row returned, publish stops before any audio upload; only the cover,
        // uploaded earlier, exists to remove.
        f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/albums"), Reply::json(QJsonArray{}, 201));
        const QList<Upload> entries{Upload::file(file(QStringLiteral("1.wav")), QStringLiteral("1"), 3, {}, {}, {})};
        QVERIFY(isCase(failureOf(publish(entries, file(QStringLiteral("c.webp")))), AlbumServiceError::createFailed()));
        QVERIFY(uploads(QStringLiteral("tracks")).isEmpty());
        const auto objects = uploadedObjects();
        QCOMPARE(objects.size(), 1);
        verifyNothingLeft(objects);
        // Nothing but the cover to take back.
        QCOMPARE(f.backend->requests(QStringLiteral("DELETE"), QStringLiteral("/rest/v1/")).size(), 0);
    }

    void unreadableFileTakesBackTheAlbum()
    {
        // gone.wav is never written, so reading it fails after the album row exists. Any failure
        // is accepted here; the test checks that nothing remains.
        const QList<Upload> entries{Upload::library(5, QStringLiteral("既存の曲"), {}),
                                    Upload::file(QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("gone.wav"))),
                                                 QStringLiteral("1"), 3, {}, {}, {})};
        // Only the presence of a failure is checked, not its kind.
        QVERIFY(failureOf(publish(entries)) != nullptr);
        verifyNothingLeft(uploadedObjects());
    }

    // A publish cancelled during an upload still takes back what it made, then reports the
    // cancellation.
    void cancelledPublishTakesBackWhatWasCreated()
    {
        // A 3000 ms delay keeps the audio upload pending while the cancel below fires.
        Reply slow = Reply::json(QJsonObject{{"Key", "tracks/x"}});
        slow.delayMs = 3000;
        f.backend->route(QStringLiteral("POST"), QStringLiteral("/storage/v1/object/tracks/*"), slow);
        CancellationSource source;
        // The cancel fires as soon as the audio upload request is recorded by the backend, so it
        // lands mid-upload, after the cover and album row exist.
        connect(f.backend.get(), &localbackend::LocalBackend::requestRecorded, this,
                [&source](const RecordedRequest &request) {
                    if (request.path.startsWith(QStringLiteral("/storage/v1/object/tracks/")))
                        source.cancel();
                });
        const QList<Upload> entries{Upload::library(5, QStringLiteral("既存の曲"), {}),
                                    Upload::file(file(QStringLiteral("1.wav")), QStringLiteral("1"), 3, {}, {}, {})};
        const auto failure = failureOf(publish(entries, file(QStringLiteral("c.png")), std::nullopt, source.token()));
        QVERIFY(failure != nullptr);
        // The reported failure is the cancellation itself, raised after the undo has run.
        QVERIFY(isCancellationError(failure));
        verifyNothingLeft(uploadedObjects());
    }

    // The environment is torn down (the service and its client with it) while the cover's upload
    // waits for the stored session; the store answers afterwards. Nothing is taken back through
    // the gone client: under AddressSanitizer a touch of it aborts the run.
    void aPublishWhoseServiceGoesTakesNothingBackThroughIt()
    {
        StoreGate gate;
        // The session store blocks each read until the gate opens. gate.waiting counts the reads
        // held back.
        SlowSessionStore store(gate);
        backend::BackendClientOptions options;
        options.auth.storage = &store;
        // A client of the test's own, not the fixture's, so it can be destroyed while the publish
        // is still running.
        auto client =
            std::make_unique<backend::BackendClient>(f.backend->baseUrl(), f.backend->publishableKey(), options);
        auto catalog = std::make_unique<CatalogService>(*client);
        auto service = std::make_unique<AlbumsService>(*client, *catalog);
        // capture() writes the result into this shared object, which stays alive for the test to
        // read after the service is gone.
        auto outcome = std::make_shared<test::detail::RunResult<qint64>>();
        auto running = test::detail::capture(
            service->createAlbum(m_creator, QStringLiteral("夜の記録"), QStringLiteral("Untagged"), {}, std::nullopt,
                                 true, std::nullopt, file(QStringLiteral("cover.png")),
                                 {Upload::library(5, QStringLiteral("既存の曲"), {})}, QStringLiteral("human")),
            outcome);
        // One held read means the cover upload is stuck waiting for the stored session.
        QTRY_COMPARE(gate.waiting, 1);

        // Destroyed in reverse order of creation: the service and catalog refer to the client, so
        // the client goes last.
        service.reset();
        catalog.reset();
        client.reset();
        // The store answers only after everything is destroyed, so the publish resumes with no
        // client behind it.
        emit gate.opened();
        QTRY_VERIFY(outcome->done);
        QVERIFY(isCancellationError(outcome->failure));
        // Not one request reached the backend, neither the cover upload nor any removal.
        QVERIFY(f.backend->requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(AlbumPublishingTest)
#include "tst_publishing.moc"
