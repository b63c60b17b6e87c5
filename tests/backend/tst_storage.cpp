/*
 * Tests the storage client's URL building, byte uploads with options, removal, and streamed file
 * uploads. The URL and byte tests run against the shared backend fixture's server and inspect what
 * it recorded and stored. The streaming tests use a local socket server that parses only the
 * request head and counts the rest of the body, so memory growth and cancellation can be watched
 * without anything being stored. Files are filled with a repeating byte pattern so that round
 * trips and range reads can be compared byte for byte.
 */
#include "BackendFixture.h"
#include "backend/storage/StorageClient.h"
#include "base/Cancellation.h"
#include "base/ErrorHelpers.h"
#include "support/TestSupport.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace kestro;
using namespace kestro::backend;

// Under AddressSanitizer freed buffers are held back in a quarantine, which would make a
// streamed upload look like a growing one; a small quarantine keeps RSS meaningful here.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=1";
}

namespace {

// Accepts one upload, counts and drops its body, and answers like the storage server.
class SinkServer : public QTcpServer {
public:
    // Body bytes counted so far; it starts from whatever body arrived in the same read as the
    // request head.
    qint64 received = 0;
    // Called after each part of the body has arrived.
    std::function<void()> onReceived;

    SinkServer()
    {
        // With no port given, listen picks a free local port, which url() then reads back through
        // serverPort().
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (auto *socket = nextPendingConnection()) {
                // Parenting the socket to the server frees it when the server is destroyed.
                socket->setParent(this);
                // With the socket as the context object, the connection goes away once the socket
                // is destroyed.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(serverPort())); }

private:
    void onData(QTcpSocket *socket)
    {
        // A negative m_expected means the head is not complete yet, so reads pile up in m_head
        // until the blank line that ends it.
        if (m_expected < 0) {
            m_head += socket->readAll();
            const auto end = m_head.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // The header name is matched case-insensitively, and mid(15) skips the 15 characters
            // of "content-length:" to reach the number.
            for (const auto &line : m_head.left(end).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    m_expected = line.mid(15).trimmed().toLongLong();
            }
            // Bytes after the blank line are already body: a 1000-byte buffer whose head ends at
            // offset 200 counts 1000 - 200 - 4 = 796 body bytes.
            received = m_head.size() - end - 4;
            m_head.clear();
        } else {
            received += socket->readAll().size();
        }
        // Runs after every read, so a test can react while the transfer is still under way.
        if (onReceived)
            onReceived();
        // Answers only once the whole declared body is in, with a reply shaped like the storage
        // server's, whose Key the tests check.
        if (m_expected >= 0 && received >= m_expected) {
            const QByteArray body = R"({"Key":"tracks/big.bin","Id":"1"})";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        }
    }
    QByteArray m_head;
    // Stays -1 until a head with a Content-Length has been parsed.
    qint64 m_expected = -1;
};

// The parameters are taken by value so they live in the coroutine frame across the await; the
// caller owns the returned reply.
QCoro::Task<QNetworkReply *> getRange(QNetworkAccessManager *network, QUrl url, QByteArray range)
{
    QNetworkRequest request(url);
    request.setRawHeader("Range", range);
    QNetworkReply *reply = network->get(request);
    co_await awaitReply(reply);
    co_return reply;
}

// Repeats a 1 MiB patterned chunk and cuts the last one short, so 3 MiB + 17 is written as three
// full chunks and then 17 bytes. The file position is left at the end, so callers that read the
// file back must seek first.
void writeFile(QFile &file, qint64 size)
{
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char(i * 31 + 7);
    for (qint64 written = 0; written < size; written += chunk.size())
        file.write(chunk.constData(), std::min<qint64>(chunk.size(), size - written));
    file.flush();
}

} // namespace

class TestStorage : public QObject {
    Q_OBJECT

private slots:
    void publicUrl_data();
    void publicUrl();
    void uploadBytesWithOptionsAndRemove();
    void streamedUploadKeepsMemoryFlat();
    void uploadedFileStreamsBackWithRange();
    void cancelledStreamedUploadLetsGoOfItsFile();
};

// Each expected path is appended to the client's base URL; an empty one means the path must be
// refused.
void TestStorage::publicUrl_data()
{
    QTest::addColumn<QString>("bucket");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");   // empty: refused

    QTest::newRow("plain") << "tracks" << "u1/song.mp3" << "/storage/v1/object/public/tracks/u1/song.mp3";
    QTest::newRow("space and plus") << "tracks" << "u1/a b+c.mp3" << "/storage/v1/object/public/tracks/u1/a%20b%2Bc.mp3";
    QTest::newRow("query and fragment characters") << "covers" << "a?b#c%.png" << "/storage/v1/object/public/covers/a%3Fb%23c%25.png";
    QTest::newRow("extra slashes dropped") << "covers" << "//u1//x.png/" << "/storage/v1/object/public/covers/u1/x.png";
    QTest::newRow("non-ascii") << "tracks" << "曲.mp3" << "/storage/v1/object/public/tracks/%E6%9B%B2.mp3";
    QTest::newRow("dot dot refused") << "tracks" << "u1/../other/x.mp3" << "";
    QTest::newRow("dot refused") << "tracks" << "./x.mp3" << "";
    QTest::newRow("no object refused") << "tracks" << "/" << "";
}

void TestStorage::publicUrl()
{
    QFETCH(QString, bucket);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // The base URL ends in a slash, yet the comparison below expects the host directly followed by
    // the path, with no doubled slash.
    BackendClient client(QUrl("https://example.test/"), "sb_publishable_x");
    if (expected.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(BackendError, client.storage().publicUrl(bucket, path));
        // A path that publicUrl refuses makes an upload fail as well.
        QVERIFY(test::failureOf(client.storage().upload(bucket, path, "x")));
    } else {
        QCOMPARE(QString::fromLatin1(client.storage().publicUrl(bucket, path).toEncoded()), "https://example.test" + expected);
    }
}

void TestStorage::uploadBytesWithOptionsAndRemove()
{
    test::BackendFixture fixture;
    // The bucket is private, so the stored object is checked on the fixture's server rather than
    // fetched through a public URL.
    fixture.server.setBucketPublic("covers", false);
    auto &storage = fixture.client->storage();
    const QByteArray png("\x89PNG fake image");
    UploadOptions options;
    options.contentType = "image/png";
    options.upsert = true;
    // The object name contains a space, and the reply's Key carries it unencoded.
    const QJsonObject reply = test::run(storage.upload("covers", "u1/c 1.png", png, options));
    QCOMPARE(reply.value("Key").toString(), QStringLiteral("covers/u1/c 1.png"));

    const auto sent = fixture.last("POST", "/storage/v1/object/covers/");
    QCOMPARE(sent.path, QStringLiteral("/storage/v1/object/covers/u1/c 1.png"));
    QCOMPARE(sent.header("content-type"), QByteArray("image/png"));
    // No cache setting is given in the options, so this max-age value comes from the client
    // itself.
    QCOMPARE(sent.header("cache-control"), QByteArray("max-age=3600"));
    QCOMPARE(sent.header("x-upsert"), QByteArray("true"));
    QCOMPARE(sent.body, png);
    QCOMPARE(fixture.server.object("covers", "u1/c 1.png"), std::optional<QByteArray>(png));

    // Without upsert an existing object is a conflict, whatever status the server puts on the wire.
    options.upsert = false;
    try {
        std::rethrow_exception(test::failureOf(storage.upload("covers", "u1/c 1.png", "other", options)));
        QFAIL("no error");
    } catch (const BackendError &error) {
        // The client reports 409 for the conflicting upload.
        QCOMPARE(error.status(), 409);
    }

    // One existing name and one missing name are removed, and only the existing one comes back in
    // the result.
    const QJsonArray removed = test::run(storage.remove("covers", {"u1/c 1.png", "u1/missing.png"}));
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.first().toObject().value("name").toString(), QStringLiteral("u1/c 1.png"));
    QVERIFY(!fixture.server.object("covers", "u1/c 1.png"));
}

void TestStorage::streamedUploadKeepsMemoryFlat()
{
    // 50 MiB against a 16 MiB growth limit: an upload that held the whole file in memory could not
    // pass.
    constexpr qint64 size = 50 * 1024 * 1024;
    QTemporaryFile file;
    QVERIFY(file.open());
    writeFile(file, size);

    SinkServer sink;
    BackendClient client(sink.url(), "sb_publishable_x");
    // The baseline is taken after the file and client exist, so only growth during the upload is
    // counted.
    const qint64 baseline = test::residentKb();
    qint64 peak = baseline;
    QTimer sampler;
    // Samples every 5 ms while the event loop drives the upload; one more sample after stopping
    // catches the end.
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, test::residentKb()); });
    sampler.start(5);
    UploadOptions options;
    options.contentType = "audio/mpeg";
    const QJsonObject reply = test::run(client.storage().uploadFile("tracks", "big.bin", file.fileName(), options), 120000);
    sampler.stop();
    peak = std::max(peak, test::residentKb());

    QCOMPARE(sink.received, size);
    QCOMPARE(reply.value("Key").toString(), QStringLiteral("tracks/big.bin"));
    const qint64 growthKb = peak - baseline;
    qInfo() << "RSS growth during a 50 MB upload:" << growthKb << "kB";
    // The limit is 16 * 1024 kB, which is 16 MiB, about a third of the file.
    QVERIFY2(growthKb < 16 * 1024, qPrintable(QStringLiteral("RSS grew by %1 kB").arg(growthKb)));
}

void TestStorage::uploadedFileStreamsBackWithRange()
{
    // The extra 17 bytes leave a partial final chunk, so the chunked writing and reading are
    // tested past a whole-MiB boundary.
    constexpr qint64 size = 3 * 1024 * 1024 + 17;
    QTemporaryFile file;
    QVERIFY(file.open());
    writeFile(file, size);
    // writeFile leaves the position at the end; without this seek readAll would return nothing.
    file.seek(0);
    const QByteArray content = file.readAll();

    test::BackendFixture fixture;
    // The bucket is public so the object can be fetched at its public URL through a plain network
    // manager.
    fixture.server.setBucketPublic("tracks", true);
    UploadOptions options;
    options.contentType = "audio/mpeg";
    test::run(fixture.client->storage().uploadFile("tracks", "u1/song 1.mp3", file.fileName(), options));
    QCOMPARE(fixture.server.object("tracks", "u1/song 1.mp3"), std::optional<QByteArray>(content));

    QNetworkAccessManager network;
    const QUrl url = fixture.client->storage().publicUrl("tracks", "u1/song 1.mp3");
    // The range is inclusive, 1000000 through 1000999, which is 1000 bytes; that gives the 206
    // status, the mid(1000000, 1000) slice and the total after the slash in Content-Range.
    std::unique_ptr<QNetworkReply> reply(test::run(getRange(&network, url, "bytes=1000000-1000999")));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
    QCOMPARE(reply->readAll(), content.mid(1000000, 1000));
    QCOMPARE(reply->rawHeader("Content-Range"), "bytes 1000000-1000999/" + QByteArray::number(size));
}

// Cancelled while the file is on its way, the upload ends at once with a cancellation; the
// transfer, which still reads from the file until its reply is gone, never reads a file that has
// been let go (AddressSanitizer aborts on that).
void TestStorage::cancelledStreamedUploadLetsGoOfItsFile()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    writeFile(file, 32 * 1024 * 1024);
    SinkServer sink;
    BackendClient client(sink.url(), "sb_publishable_x");
    // Three rounds on the same file and sink show that repeated cancelled uploads each end
    // cleanly.
    for (int round = 0; round < 3; ++round) {
        CancellationSource source;
        // Called from the sink after each read; it cancels once more than 1 MiB of body has been
        // counted.
        sink.onReceived = [&] {
            if (sink.received > (1 << 20))
                source.cancel();
        };
        const auto failure = test::failureOf(
            client.storage().uploadFile("tracks", "big.bin", file.fileName(), {}, source.token()), 60000);
        QVERIFY(isCancellationError(failure));
        // What the transfer still had queued for the file comes now.
        QTest::qWait(200);
    }
}

QTEST_GUILESS_MAIN(TestStorage)
#include "tst_storage.moc"
