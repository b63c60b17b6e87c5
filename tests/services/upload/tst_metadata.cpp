// The audio metadata reader on files the test writes (a WAV with an ID3v2 chunk, a FLAC with a
// picture block), its precedence rules on made-up items, and the private folder its covers and
// the form's copies go to.

#include "services/upload/AudioFixtures.h"

#include "base/ErrorHelpers.h"
#include "base/Errors.h"
#include "services/upload/AudioMetadataReader.h"
#include "services/upload/UploadFiles.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace kestro;
using Item = AudioMetadataReader::Item;
using Meta = AudioMetadataReader::Meta;
using kestro::test::run;

namespace {

// Cover files are named "kestro-cover-" plus an uppercase UUID plus an extension. Capture 1 is the
// extension, so a name that does not match gives an empty capture and fails the comparisons below.
const QRegularExpression kCoverName(
    QStringLiteral("^kestro-cover-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.(jpg|png|img)$"));

// Builds an item with a common key and a text value and no bytes; its identifier is "test/" plus
// the key. For example, common("title", "First") has key "title" and identifier "test/title".
Item common(const char *key, const QString &value)
{
    return Item{QString::fromLatin1(key), QStringLiteral("test/") + QString::fromLatin1(key), value, std::nullopt};
}

// A full-list item: it has no common key, so only the rules that look at identifiers can pick it
// up.
Item full(const QString &identifier, const QString &value)
{
    return Item{std::nullopt, identifier, value, std::nullopt};
}

// A picture item carries bytes and no text; a null commonKey places it in the full list only.
Item picture(std::optional<QString> commonKey, const QString &identifier, const QByteArray &bytes)
{
    return Item{std::move(commonKey), identifier, std::nullopt, bytes};
}

// A file that cannot be opened yields an empty array, so a comparison against expected bytes fails
// instead of crashing.
QByteArray contents(const QUrl &url)
{
    QFile file(url.toLocalFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Every test function gets a new fixture folder and a new covers folder from init, so coverFiles
// counts only the covers that test wrote.
class MetadataReaderTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Kept as a shared_ptr, as returned by create; privateFolderAndCopies shows that the folder is
    // removed once its last holder lets go.
    std::shared_ptr<UploadTempDirectory> m_covers;

    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Only regular files are listed; the tests use the count to check how many cover files a read
    // wrote.
    QStringList coverFiles() const { return QDir(m_covers->path()).entryList(QDir::Files); }

private slots:
    // QTest calls init before each test function, and before each data row of a data-driven one.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_covers = UploadTempDirectory::create();
        QVERIFY(m_covers);
    }

    void cleanup()
    {
        // Dropping the only holder removes the covers folder together with any covers in it; the
        // fixture folder goes next.
        m_covers.reset();
        m_dir.reset();
    }

    // Everything a WAV's ID3v2 chunk can say, read off the main thread.
    void readsAWavWithAnID3v2Chunk()
    {
        // 300 bytes: the 4-byte prefix plus 296 filler bytes.
        const QByteArray cover = test::jpegBytes(300);
        // Title, album and comment have whitespace around them so that trimming is checked. The
        // first lyrics text is blank, so the reader has to pass over it to the second.
        QVERIFY(test::writeTaggedWav(path(QStringLiteral("take.wav")),
                                     {.seconds = 2.5,
                                      .title = QStringLiteral("  夜明けのテーマ "),
                                      .album = QStringLiteral(" 朝の記録 "),
                                      .genre = QStringLiteral("Rock/Jazz; rock"),
                                      .comment = QStringLiteral(" スタジオ一発録り\n"),
                                      .lyrics = {QStringLiteral("  \n "), QStringLiteral("\n 一行目\n\n二行目 \n\n")},
                                      .picture = cover}));
        // read works off the calling thread; run waits for it and returns its Meta.
        const Meta meta = run(AudioMetadataReader::read(QUrl::fromLocalFile(path(QStringLiteral("take.wav"))),
                                                        QStringLiteral("original.wav"), m_covers->path()));
        QCOMPARE(meta.title, QStringLiteral("夜明けのテーマ"));
        QCOMPARE(meta.album, std::optional<QString>(QStringLiteral("朝の記録")));
        // "Rock/Jazz; rock" is split at '/' and ';' and lowercased, and the repeated "rock" is
        // dropped, leaving rock then jazz in the order first seen.
        QCOMPARE(meta.tags, (QStringList{QStringLiteral("rock"), QStringLiteral("jazz")}));
        QCOMPARE(meta.comment, std::optional<QString>(QStringLiteral("スタジオ一発録り")));
        QCOMPARE(meta.durationSeconds, qint64(3));   // 2.5 s, halves away from zero
        // The first lyrics with text win; inner breaks stay, outer blank lines go.
        QCOMPARE(meta.lyricsText, QStringLiteral("一行目\n\n二行目"));
        QVERIFY(meta.coverURL);
        // Removing the file name leaves the folder path with a trailing slash, which shows the
        // cover sits directly in the covers folder.
        QCOMPARE(meta.coverURL->adjusted(QUrl::RemoveFilename).toLocalFile(), m_covers->path() + u'/');
        // On failure, QVERIFY2 prints the actual file name.
        QVERIFY2(kCoverName.match(meta.coverURL->fileName()).captured(1) == QLatin1String("jpg"),
                 qPrintable(meta.coverURL->fileName()));
        QCOMPARE(contents(*meta.coverURL), cover);
        // Owner read and write only; Qt reports the User flags as well because the test process
        // owns the file.
        QCOMPARE(QFileInfo(meta.coverURL->toLocalFile()).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        // The APIC frame counts once: as the common artwork, not again from the full list.
        QCOMPARE(coverFiles().size(), 1);
    }

    // The header holds 3.5 s, that is 154350 samples at 44.1 kHz, and the duration rounds half
    // away from zero to 4.
    void readsAFlacWithAPicture()
    {
        const QByteArray cover = test::pngBytes(500);
        QVERIFY(test::writeTaggedFlac(path(QStringLiteral("song.flac")),
                                      {.seconds = 3.5,
                                       .title = QStringLiteral("Blue Hour"),
                                       .album = QStringLiteral("Dusk"),
                                       .genre = QStringLiteral("Lo-fi | Jazz"),
                                       .comment = QStringLiteral("demo take"),
                                       .lyrics = {QStringLiteral("la la\nla")},
                                       .picture = cover}));
        const Meta meta = run(AudioMetadataReader::read(QUrl::fromLocalFile(path(QStringLiteral("song.flac"))),
                                                        QStringLiteral("song.flac"), m_covers->path()));
        QCOMPARE(meta.title, QStringLiteral("Blue Hour"));
        QCOMPARE(meta.album, std::optional<QString>(QStringLiteral("Dusk")));
        // "Lo-fi | Jazz" is split at '|' and trimmed; the hyphen inside "lo-fi" survives.
        QCOMPARE(meta.tags, (QStringList{QStringLiteral("lo-fi"), QStringLiteral("jazz")}));
        QCOMPARE(meta.comment, std::optional<QString>(QStringLiteral("demo take")));
        QCOMPARE(meta.durationSeconds, qint64(4));
        QCOMPARE(meta.lyricsText, QStringLiteral("la la\nla"));
        QVERIFY(meta.coverURL);
        QCOMPARE(kCoverName.match(meta.coverURL->fileName()).captured(1), QStringLiteral("png"));
        QCOMPARE(contents(*meta.coverURL), cover);

        // Every read writes a cover file of its own.
        const Meta again = AudioMetadataReader::readNow(path(QStringLiteral("song.flac")), QStringLiteral("song.flac"),
                                                        m_covers->path());
        // readNow is the synchronous path. A second read of the same file writes a new cover under
        // a new UUID and leaves the first in place, so two files exist.
        QVERIFY(again.coverURL && *again.coverURL != *meta.coverURL);
        QCOMPARE(coverFiles().size(), 2);
    }

    // A file that says nothing usable: the picked name gives the title, the rest stays empty.
    void untaggedAndUnreadableFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("originalName");
        QTest::addColumn<QString>("title");
        QTest::addColumn<qint64>("seconds");

        // A 1.4 s WAV with no tags; its duration rounds down to 1.
        const QByteArray wav = test::makeWav({.seconds = 1.4});
        QTest::newRow("plain wav") << wav << "My Song.final.wav" << "My Song.final" << qint64(1);
        // A stem that is nothing but a UUID counts as no name and falls back to "無題"; once another
        // word is present, the whole stem is kept.
        QTest::newRow("uuid name") << wav << "0F3E2A91-7B4C-4D2E-9A1B-3C5D7E9F1A2B.wav" << "無題" << qint64(1);
        QTest::newRow("uuid with a word") << wav << "take 0f3e2a91-7b4c-4d2e-9a1b-3c5d7e9f1a2b.wav"
                                          << "take 0f3e2a91-7b4c-4d2e-9a1b-3c5d7e9f1a2b" << qint64(1);
        // A stem of spaces trims to nothing and gets the same fallback.
        QTest::newRow("blank stem") << wav << "   .wav" << "無題" << qint64(1);
        // Contents that cannot be read give a duration of 0, yet the title still comes from the
        // picked name.
        QTest::newRow("not audio") << QByteArray("just some text") << "notes.mp3" << "notes" << qint64(0);
        QTest::newRow("empty file") << QByteArray() << "empty.flac" << "empty" << qint64(0);
    }

    void untaggedAndUnreadableFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, originalName);
        QFETCH(QString, title);
        QFETCH(qint64, seconds);
        // The copy's name is what the form reads; only the picked name gives the title.
        QFile file(path(QStringLiteral("A1B2C3D4-0000-4000-8000-000000000000.") + QFileInfo(originalName).suffix()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const Meta meta = AudioMetadataReader::readNow(file.fileName(), originalName, m_covers->path());
        QCOMPARE(meta.title, title);
        QCOMPARE(meta.durationSeconds, seconds);
        QVERIFY(!meta.album && !meta.comment && !meta.coverURL);
        QVERIFY(meta.tags.isEmpty());
        QVERIFY(meta.lyricsText.isEmpty());
    }

    // Common values first (the last usable one wins), then the full list by identifier.
    void precedence()
    {
        // The four titles cover usable, blank, UUID-only and padded values. Blank and UUID-only
        // values are skipped, so the last usable one, " Second ", wins. The blank album likewise
        // leaves "Album A".
        const QList<Item> items = {
            common("title", QStringLiteral("First")),
            common("title", QStringLiteral("   ")),
            common("title", QStringLiteral("d6a0f0a2-1111-4222-8333-944455556666")),
            common("title", QStringLiteral(" Second ")),
            common("albumName", QStringLiteral("Album A")),
            common("albumName", QStringLiteral(" ")),
            common("description", QStringLiteral("about")),
            common("type", QStringLiteral("Jazz")),
            full(QStringLiteral("x/GENRE"), QStringLiteral("Rock")),
            full(QStringLiteral("id3/USLT"), QStringLiteral(" \n ")),
            full(QStringLiteral("vorbis/LYRICS"), QStringLiteral("first words")),
            full(QStringLiteral("x/unsynchronizedLyric"), QStringLiteral("later words")),
        };
        // The duration is rounded: 183.5 s gives 184.
        const Meta meta = AudioMetadataReader::interpret(items, 183.5, QStringLiteral("file.mp3"), m_covers->path());
        QCOMPARE(meta.title, QStringLiteral("Second"));
        QCOMPARE(meta.album, std::optional<QString>(QStringLiteral("Album A")));
        QCOMPARE(meta.comment, std::optional<QString>(QStringLiteral("about")));
        QCOMPARE(meta.tags, QStringList{QStringLiteral("jazz")});   // the common genre; the full one is not read
        QCOMPARE(meta.lyricsText, QStringLiteral("first words"));
        QCOMPARE(meta.durationSeconds, qint64(184));
    }

    // A full-list identifier counts as a genre if it contains "GENRE" or ends in exactly "Type";
    // "TYPE" at the end and "TCON" do not count.
    void genreFromTheFullListOnlyWithoutACommonOne_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QStringList>("tags");
        QTest::newRow("genre in the name") << "vorbis/GENRE" << QStringList{"rock"};
        QTest::newRow("ends in Type") << "qt/mediaType" << QStringList{"rock"};
        QTest::newRow("ends in TYPE") << "qt/mediaTYPE" << QStringList{};
        QTest::newRow("neither") << "id3/TCON" << QStringList{};
    }

    void genreFromTheFullListOnlyWithoutACommonOne()
    {
        QFETCH(QString, identifier);
        QFETCH(QStringList, tags);
        // The blank first value must be skipped so that "Rock" is used.
        const QList<Item> items = {full(identifier, QStringLiteral("  ")), full(identifier, QStringLiteral("Rock"))};
        // The covers folder path is empty, which is harmless because there are no pictures to
        // write.
        QCOMPARE(AudioMetadataReader::interpret(items, 1, QStringLiteral("a.mp3"), {}).tags, tags);
    }

    void covers()
    {
        // Defaults to 64 bytes.
        const QByteArray jpeg = test::jpegBytes();
        // Empty artwork keeps what was there; the common artwork beats APIC in the full list.
        Meta meta = AudioMetadataReader::interpret(
            {picture(QStringLiteral("artwork"), QStringLiteral("a/artwork"), jpeg),
             picture(QStringLiteral("artwork"), QStringLiteral("a/artwork"), QByteArray()),
             picture(std::nullopt, QStringLiteral("id3/APIC"), test::pngBytes())},
            1, QStringLiteral("a.mp3"), m_covers->path());
        QVERIFY(meta.coverURL);
        QCOMPARE(contents(*meta.coverURL), jpeg);
        // The empty artwork does not replace the JPEG, and the APIC frame is not written too, so
        // one file exists.
        QCOMPARE(coverFiles().size(), 1);

        // Without common artwork the first full-list picture with bytes is taken.
        meta = AudioMetadataReader::interpret({picture(std::nullopt, QStringLiteral("id3/APIC"), QByteArray()),
                                               picture(std::nullopt, QStringLiteral("mp4/artwork"), test::pngBytes()),
                                               picture(std::nullopt, QStringLiteral("id3/APIC"), jpeg)},
                                              1, QStringLiteral("a.mp3"), m_covers->path());
        QVERIFY(meta.coverURL);
        // The empty APIC is skipped, so the PNG in mp4/artwork is the first with bytes and beats
        // the JPEG that follows it.
        QCOMPARE(contents(*meta.coverURL), test::pngBytes());

        // A folder that cannot be written gives no cover at all.
        meta = AudioMetadataReader::interpret({picture(QStringLiteral("artwork"), QStringLiteral("a/artwork"), jpeg)}, 1,
                                              QStringLiteral("a.mp3"), m_dir->filePath(QStringLiteral("missing")));
        QVERIFY(!meta.coverURL);
    }

    void coverExtensionFromTheFirstBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("extension");
        QTest::newRow("jpeg") << test::jpegBytes() << "jpg";
        QTest::newRow("png") << test::pngBytes() << "png";
        // GIF bytes and a single 0xFF byte match neither known prefix, so both fall back to "img".
        QTest::newRow("gif") << QByteArray("GIF89a....") << "img";
        QTest::newRow("one byte") << QByteArray("\xFF", 1) << "img";
    }

    void coverExtensionFromTheFirstBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, extension);
        // The cover writer is called directly, without a read around it.
        const std::optional<QUrl> url = AudioMetadataReader::writeCoverToTemporaryFile(bytes, m_covers->path());
        QVERIFY(url);
        QCOMPARE(kCoverName.match(url->fileName()).captured(1), extension);
        QCOMPARE(contents(*url), bytes);
    }

    void titleRules_data()
    {
        QTest::addColumn<QString>("text");
        // cleanedTitle returns an optional, and "none" is mapped to "-" for the comparison.
        QTest::addColumn<QString>("cleaned");   // "-" for none
        QTest::newRow("trimmed") << " \n Song\t" << "Song";
        QTest::newRow("blank") << " \n\t " << "-";
        QTest::newRow("uuid upper") << "D6A0F0A2-1111-4222-8333-944455556666" << "-";
        QTest::newRow("uuid lower, spaced") << "  d6a0f0a2-1111-4222-8333-944455556666 " << "-";
        // A UUID is rejected only when it is the whole trimmed text.
        QTest::newRow("uuid with more") << "d6a0f0a2-1111-4222-8333-944455556666 (live)"
                                        << "d6a0f0a2-1111-4222-8333-944455556666 (live)";
    }

    void titleRules()
    {
        QFETCH(QString, text);
        QFETCH(QString, cleaned);
        QCOMPARE(AudioMetadataReader::cleanedTitle(text).value_or(QStringLiteral("-")), cleaned);
    }

    void roundedSeconds()
    {
        // Halves round away from zero. Zero, negative, NaN and infinite values give 0, as does
        // 1e19, which is above the largest qint64 (about 9.22e18).
        const QList<QPair<double, qint64>> cases = {
            {0.4, 0},
            {0.5, 1},
            {2.5, 3},
            {183.5, 184},
            {0, 0},
            {-3, 0},
            {std::nan(""), 0},
            {std::numeric_limits<double>::infinity(), 0},
            {1e19, 0},
        };
        for (const auto &[seconds, expected] : cases)
            QCOMPARE(AudioMetadataReader::roundedSeconds(seconds), expected);
    }

    // The private folder: owner-only, copies named by a new UUID with the picked extension, and
    // gone with its last holder.
    void privateFolderAndCopies()
    {
        // folderPath is declared outside the block so that the check after it can confirm the
        // folder is gone.
        QString folderPath;
        {
            const std::shared_ptr<UploadTempDirectory> folder = UploadTempDirectory::create();
            QVERIFY(folder);
            folderPath = folder->path();
            // The folder is owner read, write and execute only.
            QCOMPARE(QFileInfo(folderPath).permissions(),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                         | QFileDevice::WriteUser | QFileDevice::ExeUser);

            // The mixed-case suffix "Mp3" is kept exactly as written in the copy's name.
            QFile picked(path(QStringLiteral("Take One.Mp3")));
            QVERIFY(picked.open(QIODevice::WriteOnly));
            picked.write("audio bytes");
            picked.close();
            // A file with no suffix gets a copy whose name ends in a bare dot.
            QFile bare(path(QStringLiteral("noextension")));
            QVERIFY(bare.open(QIODevice::WriteOnly));
            bare.close();

            // Copying the same file twice gives two separate copies, each with its own UUID name.
            const PickedFileCopy first = run(copyIntoDirectory(QUrl::fromLocalFile(picked.fileName()), folderPath));
            const PickedFileCopy second = run(copyIntoDirectory(QUrl::fromLocalFile(picked.fileName()), folderPath));
            const PickedFileCopy plain = run(copyIntoDirectory(QUrl::fromLocalFile(bare.fileName()), folderPath));
            const QRegularExpression named(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.(.*)$"));
            QCOMPARE(named.match(first.copiedURL.fileName()).captured(1), QStringLiteral("Mp3"));
            QCOMPARE(named.match(plain.copiedURL.fileName()).captured(1), QString());
            QVERIFY(plain.copiedURL.fileName().endsWith(u'.'));
            QCOMPARE(first.originalName, QStringLiteral("Take One.Mp3"));
            QCOMPARE(second.originalName, QStringLiteral("Take One.Mp3"));
            QVERIFY(first.copiedURL != second.copiedURL);
            QCOMPARE(contents(first.copiedURL), QByteArray("audio bytes"));
            QCOMPARE(QFileInfo(first.copiedURL.toLocalFile()).permissions(),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

            // failureOf returns the error from copying a source that does not exist; the folder
            // must survive that failure.
            const auto missing = test::failureOf(copyIntoDirectory(QUrl::fromLocalFile(path(QStringLiteral("gone.wav"))),
                                                                   folderPath));
            QVERIFY(missing);
            QVERIFY(QDir(folderPath).exists());
        }
        // When the only holder leaves the block, the folder and its copies are removed.
        QVERIFY(!QDir(folderPath).exists());
    }

    void digests()
    {
        // The standard SHA-256 digest of "abc".
        QCOMPARE(sha256Hex("abc"), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        // 3 MiB plus 17 bytes. Each byte is i * 31 truncated to a char, for example i = 9 gives
        // 279, stored as 23.
        QByteArray bytes(3 * 1024 * 1024 + 17, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 31);
        QFile file(path(QStringLiteral("big.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // The streamed digest of the file must equal the in-memory digest of the same bytes.
        QCOMPARE(run(fileSha256Hex(file.fileName())), sha256Hex(bytes));
        QVERIFY(test::failureOf(fileSha256Hex(path(QStringLiteral("missing.bin")))));
        // The token is cancelled before the call, so hashing reports a cancellation error, not a
        // result.
        CancellationSource cancelled;
        cancelled.cancel();
        QVERIFY(isCancellationError(test::failureOf(fileSha256Hex(file.fileName(), cancelled.token()))));
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(MetadataReaderTest)
#include "tst_metadata.moc"
