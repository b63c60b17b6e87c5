// Single-track publication against the local backend with its access rules: the sequence on the
// wire (duplicate query, audio upload, cover upload, insert) with paths, headers and bodies; the
// size limits on sparse files; duplicates found by the query and by the insert.

#include "services/library/LibraryFixture.h"

#include "AudioFixtures.h"

#include "backend/storage/StorageClient.h"
#include "base/ErrorHelpers.h"
#include "base/Errors.h"
#include "localbackend/SampleData.h"
#include "services/upload/TrackPublishing.h"
#include "services/upload/UploadFiles.h"
#include "services/upload/UploadService.h"
#include "support/TestSupport.h"
#include "support/Wav.h"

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
using kestro::test::bodyOf;
using kestro::test::run;
using kestro::test::text;

namespace {

// Cuts the "/storage/v1/object/" prefix, the bucket name and the slash after it off a recorded
// upload path, which leaves the object key. For example, "/storage/v1/object/tracks/ABC/X.wav"
// with bucket "tracks" is cut at 19 + 6 + 1 = 26 and gives "ABC/X.wav". The path must really start
// with that bucket, or the cut lands in the wrong place.
QString objectPath(const RecordedRequest &upload, const QString &bucket)
{
    return upload.path.mid(QStringLiteral("/storage/v1/object/").size() + bucket.size() + 1);
}

} // namespace

// Runs publishTrack against a local backend that is started fresh for each test function. Because
// init signs the creator in and then clears the recorded requests, each test sees only its own
// traffic in backend->requests().
class TrackPublishingTest : public QObject {
    Q_OBJECT

private:
    // The backend, client and catalog start in init and stop in cleanup. The teardown test resets
    // the client and the catalog itself, before cleanup runs.
    test::LibraryFixture f;
    // The directory is recreated in init and removed in cleanup, so fixture files never carry over
    // from one test to the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Every publication uses this profile id as its creator, and storage keys are expected to
    // begin with its text in upper case.
    QUuid m_creator;

    // If the file cannot be opened or is written short, qFatal aborts the whole run instead of
    // failing one test.
    QUrl file(const QString &name, const QByteArray &bytes)
    {
        QFile out(m_dir->filePath(name));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write a fixture file");
        return QUrl::fromLocalFile(out.fileName());
    }

    // A file of `size` zero bytes that takes no disk space.
    QUrl sparseFile(const QString &name, qint64 size)
    {
        QFile out(m_dir->filePath(name));
        // resize extends the new empty file to the requested length without writing any data. This
        // makes limit-sized inputs cheap to set up.
        if (!out.open(QIODevice::WriteOnly) || !out.resize(size))
            qFatal("cannot make a sparse file");
        return QUrl::fromLocalFile(out.fileName());
    }

    // The title and the "hybrid" origin are fixed. isPublic defaults to true; publishesInOrder
    // passes false to check that the flag reaches the insert body as is_public.
    TrackPublication publication(const QUrl &audio, const QUrl &cover, bool isPublic = true)
    {
        return TrackPublication{m_creator, QStringLiteral("夜明け"), audio, cover, isPublic, QStringLiteral("hybrid"), nullptr};
    }

    // The input here is deliberately untidy: lower-case tags, a description padded with spaces and
    // a newline, and a negative duration. publishesInOrder then expects genre "Jazz", the trimmed
    // description and duration_seconds 0 in the insert.
    static TrackRowFields fields()
    {
        return TrackRowFields{{QStringLiteral("jazz"), QStringLiteral("rock")},
                              QStringLiteral("  説明です \n"),
                              -4,
                              ResolvedLyrics{QList<LyricLineDTO>{{QStringLiteral("一行目"), std::nullopt}},
                                             QStringLiteral("manual")}};
    }

    // Returns the coroutine unstarted. run or failureOf then drives it to a value or to a failure.
    QCoro::Task<std::optional<qint64>> publish(TrackPublication publication, CancellationToken token = {})
    {
        return publishTrack(*f.client, std::move(publication), &TrackPublishingTest::fields, std::move(token));
    }

    // These are the recorded POSTs under this bucket's object path, in the order they were sent.
    QList<RecordedRequest> uploads(const QString &bucket) const
    {
        return f.backend->requests(QStringLiteral("POST"), QStringLiteral("/storage/v1/object/") + bucket + u'/');
    }

private slots:
    void init()
    {
        // The backend has to be up before access rules are defined and before sign-in.
        // clearRequests runs last so that sign-in traffic does not count toward the exact request
        // totals the tests check.
        QVERIFY(f.start());
        localbackend::defineAccessRules(*f.backend);
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_creator = f.signIn(QStringLiteral("水城 ハル"));
        f.clearRequests();
    }

    void cleanup()
    {
        // The fixture files go first, then the backend stops.
        m_dir.reset();
        f.stop();
    }

    void publishesInOrder()
    {
        // A real half-second WAV is used, so the digest and the audio/wav content type come from
        // actual audio bytes.
        const QByteArray audioBytes = test::makeWav({.seconds = 0.5});
        const QByteArray coverBytes("\xFF\xD8\xFF cover", 10);
        // The upper-case ".WAV" checks that the audio key keeps its extension exactly as written.
        // "Cover.JPG" checks that the cover's extension is lower-cased.
        const QUrl audio = file(QStringLiteral("5E0B7C1A-0000-4000-8000-000000000001.WAV"), audioBytes);
        const QUrl cover = file(QStringLiteral("Cover.JPG"), coverBytes);

        // The row's fields are read once both files are up.
        qsizetype uploadsSeen = -1;
        // The callback records how many storage POSTs had happened when publishTrack asked for the
        // row fields. It starts at -1, so a callback that never runs fails the check for 2.
        const auto rowFields = [&] {
            uploadsSeen = f.backend->requests(QStringLiteral("POST"), QStringLiteral("/storage/")).size();
            return fields();
        };
        // The publication is private so the test can see is_public false in the insert body.
        const std::optional<qint64> id = run(publishTrack(*f.client, publication(audio, cover, false), rowFields));
        QVERIFY(id);
        QCOMPARE(uploadsSeen, qsizetype(2));

        const QList<RecordedRequest> sent = f.backend->requests();
        // Exactly four requests are expected, in this order: query, audio upload, cover upload,
        // insert. Any retry or extra call breaks this count.
        QCOMPARE(sent.size(), 4);
        // The same digest must show up both in the query filter and in the insert's audio_sha256.
        const QString digest = sha256Hex(audioBytes);

        // 1. The duplicate query.
        QCOMPARE(sent.at(0).method, QStringLiteral("GET"));
        QCOMPARE(sent.at(0).path, QStringLiteral("/rest/v1/tracks"));
        // The query filters on the digest with the "eq." operator and asks for a single id, which
        // is enough to tell whether a duplicate exists.
        QCOMPARE(sent.at(0).query, (QList<QPair<QString, QString>>{{"select", "id"},
                                                                    {"audio_sha256", "eq." + digest},
                                                                    {"limit", "1"}}));

        // 2. and 3. The uploads, under "<PROFILE>/<UUID>.<extension>" in upper case, never
        // overwriting, cached for an hour; the audio keeps its extension's case, the cover's goes
        // lower case.
        const QRegularExpression key(QStringLiteral("^%1/[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.(.+)$")
                                         .arg(QRegularExpression::escape(text(m_creator).toUpper())));
        // Each row gives the bucket, the extension the key must end with, and the content type
        // expected for that upload.
        const QList<std::tuple<RecordedRequest, QString, QString, QString>> expected = {
            {sent.at(1), QStringLiteral("tracks"), QStringLiteral("WAV"), QStringLiteral("audio/wav")},
            {sent.at(2), QStringLiteral("covers"), QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        };
        for (const auto &[upload, bucket, extension, type] : expected) {
            QCOMPARE(upload.method, QStringLiteral("POST"));
            // captured(1) is everything after the dot that follows the upper-case UUID.
            const auto match = key.match(objectPath(upload, bucket));
            QVERIFY2(match.hasMatch(), qPrintable(upload.path));
            QCOMPARE(match.captured(1), extension);
            QCOMPARE(upload.header("content-type"), type.toUtf8());
            QCOMPARE(upload.header("cache-control"), QByteArray("max-age=3600"));
            QCOMPARE(upload.header("x-upsert"), QByteArray("false"));
        }
        const QString audioPath = objectPath(sent.at(1), QStringLiteral("tracks"));
        const QString coverPath = objectPath(sent.at(2), QStringLiteral("covers"));
        // The stored objects equal the original files byte for byte, so each upload body was the
        // whole file.
        QCOMPARE(f.backend->object(QStringLiteral("tracks"), audioPath), std::optional<QByteArray>(audioBytes));
        QCOMPARE(f.backend->object(QStringLiteral("covers"), coverPath), std::optional<QByteArray>(coverBytes));

        // 4. The insert, asking for the id back.
        const QString art = f.client->storage().publicUrl(QStringLiteral("covers"), coverPath).toString();
        // art is expected to be the storage client's public URL for the uploaded cover key, not
        // the local file URL.
        QCOMPARE(sent.at(3).method, QStringLiteral("POST"));
        QCOMPARE(sent.at(3).path, QStringLiteral("/rest/v1/tracks"));
        QCOMPARE(sent.at(3).queryValue(QStringLiteral("select")), QStringLiteral("id"));
        // Genre is the first tag with a capital first letter. A lyric line without a time is sent
        // with only its text. Fields that arrive empty are omitted rather than sent (see
        // withoutDescriptionOrLyrics).
        QCOMPARE(bodyOf(sent.at(3)),
                 (QJsonObject{{"creator_id", text(m_creator)},
                              {"title", "夜明け"},
                              {"genre", "Jazz"},
                              {"tags", QJsonArray{"jazz", "rock"}},
                              {"description", "説明です"},
                              {"audio_path", audioPath},
                              {"audio_sha256", digest},
                              {"duration_seconds", 0},
                              {"is_public", false},
                              {"art", art},
                              {"lyrics_json", QJsonArray{QJsonObject{{"text", "一行目"}}}},
                              {"lyrics_source", "manual"},
                              {"creation_origin", "hybrid"}}));
        // The id that publishTrack returns must be the id of the newest tracks row.
        QCOMPARE(f.rows(QStringLiteral("tracks")).last().value(QStringLiteral("id")).toInteger(), *id);
    }

    void withoutDescriptionOrLyrics()
    {
        // No tags, a blank description, 42 seconds, and no lyrics with source "none".
        const auto bare = [] {
            return TrackRowFields{{}, QStringLiteral(" \n "), 42, ResolvedLyrics{std::nullopt, QStringLiteral("none")}};
        };
        // The files "a" and "c" have no extension, so the expected key extensions and content
        // types below come from defaults.
        run(publishTrack(*f.client, publication(file(QStringLiteral("a"), "x"), file(QStringLiteral("c"), "y")), bare));
        const QJsonObject row = bodyOf(f.backend->requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/tracks")).at(0));
        // A description that is only whitespace is left out of the row instead of being sent
        // empty.
        QVERIFY(!row.contains(QStringLiteral("description")));
        QVERIFY(!row.contains(QStringLiteral("lyrics_json")));
        QCOMPARE(row.value(QStringLiteral("lyrics_source")).toString(), QStringLiteral("none"));
        // With no tags the genre column is "Untagged".
        QCOMPARE(row.value(QStringLiteral("genre")).toString(), QStringLiteral("Untagged"));
        QCOMPARE(row.value(QStringLiteral("duration_seconds")).toInt(), 42);
        // No extension: "mp3" for the audio, "png" for the cover.
        QVERIFY(objectPath(uploads(QStringLiteral("tracks")).at(0), QStringLiteral("tracks")).endsWith(QStringLiteral(".mp3")));
        QCOMPARE(uploads(QStringLiteral("tracks")).at(0).header("content-type"), QByteArray("audio/mpeg"));
        QVERIFY(objectPath(uploads(QStringLiteral("covers")).at(0), QStringLiteral("covers")).endsWith(QStringLiteral(".png")));
        QCOMPARE(uploads(QStringLiteral("covers")).at(0).header("content-type"), QByteArray("image/png"));
    }

    // A digest "tracks" holds already stops the publication before anything is uploaded.
    void duplicateFoundByTheQuery()
    {
        const QByteArray bytes("the same audio");
        // Track 77 belongs to the same creator and carries the new file's digest, so the query can
        // see it.
        f.addTrack(77, QStringLiteral("先の曲"), QJsonObject{{"creator_id", text(m_creator)}, {"audio_sha256", sha256Hex(bytes)}});
        f.clearRequests();
        const auto failure = failureOf(publish(publication(file(QStringLiteral("a.mp3"), bytes), file(QStringLiteral("c.png"), "c"))));
        QVERIFY(isCase(failure, UploadServiceError::duplicateAudio()));
        QVERIFY(isDuplicateAudioError(failure));
        // Only the query went out. The failure stops the run before either upload.
        QCOMPARE(f.backend->requests().size(), 1);
    }

    // Someone else's private track holds the digest: the query cannot see it, the insert's unique
    // constraint refuses it, and the uploaded files stay.
    void duplicateFoundByTheInsert()
    {
        // The unique constraint on audio_sha256 makes the local backend itself reject the second
        // insert.
        f.backend->tables().unique(QStringLiteral("tracks"), {QStringLiteral("audio_sha256")});
        const QByteArray bytes("somebody else's audio");
        const QUuid other = f.addProfile(QStringLiteral("他の人"), QStringLiteral("other"));
        // The other profile's track is private, so the access rules hide it from this creator's
        // query.
        f.addTrack(78, QStringLiteral("非公開"), QJsonObject{{"creator_id", text(other)}, {"is_public", false},
                                                            {"audio_sha256", sha256Hex(bytes)}});
        f.clearRequests();
        const auto failure = failureOf(publish(publication(file(QStringLiteral("a.mp3"), bytes), file(QStringLiteral("c.png"), "c"))));
        QVERIFY(failure);
        // Only isDuplicateAudioError is checked here, because this failure comes from the insert
        // error and not from the query step.
        QVERIFY(isDuplicateAudioError(failure));
        QCOMPARE(uploads(QStringLiteral("tracks")).size(), 1);
        QCOMPARE(uploads(QStringLiteral("covers")).size(), 1);
        QVERIFY(f.backend->object(QStringLiteral("tracks"), objectPath(uploads(QStringLiteral("tracks")).at(0), QStringLiteral("tracks"))));
        QVERIFY(f.backend->object(QStringLiteral("covers"), objectPath(uploads(QStringLiteral("covers")).at(0), QStringLiteral("covers"))));
    }

    // Exactly 200 MiB passes the size check and is hashed whole (the query then reports a
    // duplicate, so nothing is uploaded); one byte more is refused before anything is read or sent.
    void audioSizeLimit()
    {
        // Every query is answered with one row, so the at-limit file ends as a duplicate after
        // hashing and never reaches an upload.
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), Reply::json(QJsonArray{QJsonObject{{"id", 1}}}));
        const QUrl cover = file(QStringLiteral("c.png"), "c");
        // The file is exactly kMaxAudioFileBytes long, so it passes the size check.
        const auto atLimit = failureOf(publish(publication(sparseFile(QStringLiteral("limit.wav"), kMaxAudioFileBytes), cover)), 120000);
        QVERIFY(isCase(atLimit, UploadServiceError::duplicateAudio()));
        const QList<RecordedRequest> queries = f.backend->requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"));
        QCOMPARE(queries.size(), 1);
        // The filter holds the digest of the whole sparse file, which shows the entire 200 MiB was
        // hashed.
        QCOMPARE(queries.at(0).queryValue(QStringLiteral("audio_sha256")),
                 QStringLiteral("eq.72abf2ca8f36943ebe2e49ca3a51d409ca5f0bfcffab6c9d25643c17c32889da"));

        f.clearRequests();
        // A file one byte longer fails with audioTooLarge, and the message the user sees gives the
        // limit in MB.
        const auto over = failureOf(publish(publication(sparseFile(QStringLiteral("over.wav"), kMaxAudioFileBytes + 1), cover)));
        QVERIFY(isCase(over, UploadServiceError::audioTooLarge()));
        QCOMPARE(userFacingMessage(over), QStringLiteral("音声ファイルは200MB以内にしてください"));
        // Not even the duplicate query is sent.
        QVERIFY(f.backend->requests().isEmpty());
    }

    // Exactly 10 MiB is uploaded; one byte more is refused before the audio is read or sent.
    void coverSizeLimit()
    {
        const QUrl audio = file(QStringLiteral("a.wav"), test::makeWav({.seconds = 0.2}));
        // A cover of exactly kMaxImageFileBytes is published normally.
        run(publish(publication(audio, sparseFile(QStringLiteral("limit.png"), kMaxImageFileBytes))));
        QCOMPARE(uploads(QStringLiteral("covers")).size(), 1);
        // The upload body is the full limit-sized file, not a truncated one.
        QCOMPARE(uploads(QStringLiteral("covers")).at(0).body.size(), kMaxImageFileBytes);

        f.clearRequests();
        // The audio is valid, but the oversized cover still stops the publication before the
        // query.
        const auto over = failureOf(publish(publication(audio, sparseFile(QStringLiteral("over.png"), kMaxImageFileBytes + 1))));
        QVERIFY(isCase(over, UploadServiceError::imageTooLarge()));
        QCOMPARE(userFacingMessage(over), QStringLiteral("画像ファイルは10MB以内にしてください"));
        QVERIFY(f.backend->requests().isEmpty());
        // The cover upload on its own refuses it too.
        QVERIFY(isCase(failureOf(uploadCover(*f.client, m_creator, sparseFile(QStringLiteral("big.jpg"), kMaxImageFileBytes + 1))),
                       UploadServiceError::imageTooLarge()));
    }

    // A missing file in either position fails the publication before any request is made.
    void missingFilesFailBeforeAnythingIsSent()
    {
        const QUrl present = file(QStringLiteral("a.wav"), "a");
        const QUrl missing = QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("gone.wav")));
        // The audio is the missing file.
        QVERIFY(failureOf(publish(publication(missing, present))));
        // The cover is the missing file.
        QVERIFY(failureOf(publish(publication(present, missing))));
        QVERIFY(f.backend->requests().isEmpty());
    }

    void insertWithoutARowStillSucceeds()
    {
        // The insert answers 201 with an empty array, so there is no id to return.
        f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/tracks"), Reply::json(QJsonArray(), 201));
        const auto id = run(publish(publication(file(QStringLiteral("a.wav"), "a"), file(QStringLiteral("c.png"), "c"))));
        // The publication still counts as successful, but it yields no id.
        QVERIFY(!id);
    }

    void cancelledBetweenSteps()
    {
        CancellationSource source;
        // The token is cancelled while the query is being answered. The empty result means no
        // duplicate was found, so only the cancellation can stop the publication.
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), [&](const RecordedRequest &) {
            source.cancel();
            return Reply::json(QJsonArray());
        });
        const auto failure = failureOf(publish(publication(file(QStringLiteral("a.wav"), "a"), file(QStringLiteral("c.png"), "c")),
                                               source.token()));
        // The cancellation is noticed after the query and before the audio upload.
        QVERIFY(isCancellationError(failure));
        QVERIFY(uploads(QStringLiteral("tracks")).isEmpty());
    }

    // The environment is torn down (the upload service and the client with it) while the audio is
    // being hashed; the hash ends afterwards. Under AddressSanitizer a touch of the gone client
    // aborts the run.
    void aTrackWhoseServiceGoesWhileHashingTouchesNothing()
    {
        const QUrl audio = file(QStringLiteral("a.wav"), "a");
        const QUrl cover = file(QStringLiteral("c.png"), "c");
        // A separate service stack is built on the fixture's client so it can be destroyed while a
        // publication is in flight.
        AlbumsService albums(*f.client, *f.catalog);
        auto upload = std::make_unique<UploadService>(*f.client, albums);
        test::HeldPool pool;
        // The outcome is shared, so it can still be read after the service that produced it is
        // gone.
        auto outcome = std::make_shared<test::detail::RunResult<std::optional<qint64>>>();
        auto running = test::detail::capture(
            upload->publishTrack(publication(audio, cover), &TrackPublishingTest::fields), outcome);

        // The service goes first, then the catalog, then the client. Only after that is the held
        // pool released, which lets the hash finish.
        upload.reset();
        f.catalog.reset();
        f.client.reset();
        pool.release();
        // QTRY_VERIFY keeps the event loop running until the captured task reports that it is
        // done.
        QTRY_VERIFY(outcome->done);
        // The publication ends as cancelled, and none of its requests go out after teardown.
        QVERIFY(isCancellationError(outcome->failure));
        QVERIFY(f.backend->requests().isEmpty());
    }

    void duplicateErrorTexts_data()
    {
        // kind is an index into the errors array of duplicateErrorTexts. Kind 5 wraps errors[0] in
        // a KestroError.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("duplicate");
        QTest::newRow("column in details") << 0 << true;
        QTest::newRow("code") << 1 << true;
        QTest::newRow("Japanese message") << 2 << true;
        QTest::newRow("other letter case") << 3 << false;
        QTest::newRow("unrelated") << 4 << false;
        QTest::newRow("wrapped") << 5 << true;
    }

    void duplicateErrorTexts()
    {
        QFETCH(int, kind);
        QFETCH(bool, duplicate);
        // Rows 0 and 3 share the code 23505, yet only row 0 counts as a duplicate. The code alone
        // is not enough, and the upper-case column name in row 3's message does not match.
        const BackendError errors[] = {
            BackendError(409, QStringLiteral("23505"), QStringLiteral("duplicate key value violates unique constraint"),
                         QStringLiteral("Key (audio_sha256)=(ab) already exists.")),
            BackendError(400, QStringLiteral("DUPLICATE_AUDIO"), QStringLiteral("refused")),
            BackendError(400, QString(), QStringLiteral("この音声は既に登録されています")),
            BackendError(409, QStringLiteral("23505"), QStringLiteral("AUDIO_SHA256 exists")),
            BackendError(500, QString(), QStringLiteral("disk full")),
        };
        // This checks that isDuplicateAudioError sees through a KestroError to the BackendError
        // nested inside it.
        if (kind == 5) {
            const KestroError wrapped(QStringLiteral("failed"), std::make_exception_ptr(errors[0]));
            QCOMPARE(isDuplicateAudioError(wrapped), duplicate);
        } else {
            // The other kinds go in directly as exception_ptr.
            QCOMPARE(isDuplicateAudioError(std::make_exception_ptr(errors[kind])), duplicate);
        }
    }
};

// The test runs without a GUI application object.
QTEST_GUILESS_MAIN(TrackPublishingTest)
#include "tst_trackpublishing.moc"
