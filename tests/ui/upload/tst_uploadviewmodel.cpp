// The upload form's view model on the application's composition root over the local backend: file
// intakes with real tagged files, tags and album entries, the library picker, generated covers,
// and both publications as the form drives them.

#include "services/upload/AudioFixtures.h"
#include "services/library/LibraryFixture.h"

#include "AlbumTrackListModel.h"
#include "UploadViewModel.h"

#include "base/Errors.h"
#include "environment/AppEnvironment.h"
#include "localbackend/SampleData.h"
#include "models/GenreTaxonomy.h"
#include "services/accounts/AuthViewModel.h"
#include "services/albums/AlbumsService.h"
#include "support/AppTestMain.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::test::bodyOf;
using kestro::test::HeldPool;
using kestro::test::run;
using kestro::test::text;
using Mode = UploadViewModel::UploadMode;
using CoverMode = UploadAlbumCover::Mode;

namespace {

// Upper bound for every QTRY wait on asynchronous work here: intakes, held replies, publications
// and folder removal. The waits return as soon as their condition holds, so a large value only
// matters when something is actually stuck.
constexpr int kWaitMs = 20000;
// The message the view model shows when the backend already holds a track with the same audio
// hash. duplicateKeepsTheForm compares it verbatim, so the text must match exactly.
const QString kDuplicate = QStringLiteral("この音声ファイルは既に登録されています");

// Lets a detached task report that it finished. The flag is set only after the wrapped task
// completes, so a QTRY can poll it while the event loop runs. The flag must outlive the task,
// which is why callers wait on it before returning.
QCoro::Task<void> markDone(QCoro::Task<void> task, bool *done)
{
    // The wrapped task is moved in and awaited here, so its result and any exception end with it;
    // only completion is observable through the flag.
    co_await std::move(task);
    *done = true;
}

// Collects the album draft's entry titles in draft order, so a whole entry list can be checked
// with one QCOMPARE.
QStringList entryTitles(const UploadViewModel &vm)
{
    QStringList titles;
    for (const AlbumTrackEntry &entry : vm.albumDraft()->entries())
        titles.append(entry.title());
    return titles;
}

} // namespace

// Each slot gets a fresh local backend, environment, view model and fixture folder from init(),
// and cleanup() tears them down in reverse. Because of this, no rows, users, sessions or held
// replies carry from one test to the next.
class UploadViewModelTest : public QObject {
    Q_OBJECT

private:
    // Local backend fixture, started in init() and stopped in cleanup(). It makes users, profiles
    // and rows, records every request, and lets a test route or hold replies.
    test::LibraryFixture f;
    // Composition root the view model is wired to. Its AuthViewModel drives every sign-in here,
    // and it is destroyed only after the view model in cleanup().
    std::unique_ptr<AppEnvironment> m_environment;
    // Held by pointer so publicationOutlivesTheForm can destroy the form while a publication is
    // still running.
    std::unique_ptr<UploadViewModel> m_vm;
    // Folder for the files the "user" picks. The view model copies them into its own private
    // folder, so these paths never become the form's file URLs.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Profile id of the main account, set by signIn() and used as creator_id when seeding tracks.
    QUuid m_creator;
    // Profile id of the second account. It stays null until signOutAndIn first needs that account,
    // and init() clears it because every test starts on a new backend.
    QUuid m_other;

    // These accessors dereference without checks, so none may be called after m_vm has been reset.
    UploadViewModel &vm() { return *m_vm; }
    // The form's pieces.
    UploadTrackDraft &track() { return *m_vm->trackDraft(); }
    UploadTagChoice &tagChoice() { return *m_vm->tagChoice(); }
    UploadAlbumDraft &album() { return *m_vm->albumDraft(); }
    UploadAlbumCover &cover() { return *m_vm->albumCover(); }
    LibraryTrackPicker &picker() { return *m_vm->libraryPicker(); }
    // The session used by signIn() and signOutAndIn(); it comes from the environment, not from the
    // view model.
    AuthViewModel &auth() { return m_environment->authViewModel(); }

    // Creates the main account, links a profile to it through user_id, and signs in. Tests that
    // need this account back after a sign-out go through signOutAndIn("creator") or auth().signIn
    // instead of calling this again.
    void signIn()
    {
        const QString email = QStringLiteral("creator@example.com");
        const QString user = f.backend->createUser(email, QStringLiteral("secret-pass"));
        m_creator = f.addProfile(QStringLiteral("水城 ハル"), QStringLiteral("haru"), QJsonObject{{"user_id", user}});
        run(auth().signIn(email, QStringLiteral("secret-pass")));
        // On failure QVERIFY returns only from this helper; the slot is still marked failed.
        QVERIFY(auth().profileID() == m_creator);
    }

    // Signs the creator out and, unless `next` is none, someone in: the creator again
    // ("creator") or a second account ("other"), made on first use.
    void signOutAndIn(const QString &next)
    {
        // Every switch starts with a real sign-out, so the view model always sees the signed-out
        // state between two accounts.
        run(auth().signOut());
        QVERIFY(!auth().profileID());
        // An empty name stops here and leaves the app signed out, which is how tests check
        // behaviour while nobody is signed in.
        if (next.isEmpty())
            return;
        // Any name other than "creator" selects the second account's email.
        const QString email = next == QLatin1String("creator") ? QStringLiteral("creator@example.com")
                                                               : QStringLiteral("other@example.com");
        // The second account is created only once per test, on first use, so a later switch back
        // to it signs into the same profile.
        if (next != QLatin1String("creator") && m_other.isNull()) {
            const QString user = f.backend->createUser(email, QStringLiteral("secret-pass"));
            m_other = f.addProfile(QStringLiteral("別の人"), QStringLiteral("other"), QJsonObject{{"user_id", user}});
        }
        run(auth().signIn(email, QStringLiteral("secret-pass")));
        // Confirms the session landed on the expected profile before the test looks at what the
        // form kept.
        QCOMPARE(auth().profileID(), std::optional<QUuid>(next == QLatin1String("creator") ? m_creator : m_other));
    }

    // A picked file in the test's folder (what the user's file picker points at).
    QUrl picked(const QString &name, const test::AudioTags &tags = {})
    {
        // The extension chooses the writer: ".flac" gets a tagged FLAC, anything else a tagged
        // WAV. Empty tags still produce a playable file.
        const QString path = m_dir->filePath(name);
        const bool ok = name.endsWith(QLatin1String(".flac")) ? test::writeTaggedFlac(path, tags)
                                                             : test::writeTaggedWav(path, tags);
        // A fixture that cannot be written would invalidate every later check, so the whole run
        // stops.
        if (!ok)
            qFatal("cannot write a fixture file");
        return QUrl::fromLocalFile(path);
    }

    // Writes the bytes as given, with no tagging. It is used for covers, for audio built by
    // makeWav, and for deliberately tiny non-image bytes such as "c".
    QUrl pickedBytes(const QString &name, const QByteArray &bytes)
    {
        QFile out(m_dir->filePath(name));
        // A short write counts as a failure too, not only a failed open.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write a fixture file");
        return QUrl::fromLocalFile(out.fileName());
    }

    // Copies and takes one file into the track form, as the audio picker does.
    void takeTrackFile(const QUrl &url)
    {
        // Follows the picker's two steps: first copy into the view model's private folder, then
        // load the copy. The original name is passed along so the form can display it.
        const QList<PickedFileCopy> copies = run(vm().copyToTemporaryDirectory({url}));
        QCOMPARE(copies.size(), 1);
        run(vm().loadAudioFile(copies.first().copiedURL, copies.first().originalName));
    }

    // A form that passes every check of the track publication.
    void fillTrackForm(const QByteArray &audio = test::makeWav({.seconds = 0.6}))
    {
        // The title carries surrounding spaces on purpose: publishesATrack checks that the row
        // gets it trimmed, and duplicateKeepsTheForm checks that the form keeps it as typed.
        takeTrackFile(pickedBytes(QStringLiteral("take.wav"), audio));
        track().setTitle(QStringLiteral("  朝の歌 "));
        // Real PNG bytes, although the track checks only need a cover to be present; trackChecks
        // accepts the one-byte "c".
        vm().setTrackCover(pickedBytes(QStringLiteral("cover.png"), test::pngBytes()), QStringLiteral("cover.png"));
        // One tag is enough for the tag check; toggling an untouched choice marks it as chosen by
        // hand.
        tagChoice().toggleTag(QStringLiteral("jazz"));
        // The origin must be lowercase: trackChecks shows "AI" rejected and "ai" accepted.
        vm().setCreationOrigin(QStringLiteral("human"));
        // Attestation is the last check, so after this line publishTrack can proceed.
        vm().setAttested(true);
    }

private slots:
    void init()
    {
        // The fixture must start first, since everything after it points at its address.
        QVERIFY(f.start());
        // Access rules go in before any client connects, so every request in the test is subject
        // to them.
        localbackend::defineAccessRules(*f.backend);
        // The URL and key are set before the environment is constructed, so the environment built
        // next targets this run's backend.
        qputenv("KESTRO_BACKEND_URL", f.backend->baseUrl().toString().toUtf8());
        qputenv("KESTRO_BACKEND_KEY", f.backend->publishableKey().toUtf8());
        m_environment = std::make_unique<AppEnvironment>();
        m_vm = std::make_unique<UploadViewModel>();
        // The view model gets its services and session from this environment; before this call it
        // is not connected to a backend.
        m_vm->setEnvironment(m_environment.get());
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_other = QUuid();
    }

    void cleanup()
    {
        // The form goes first, while the environment it points at still exists.
        m_vm.reset();
        // The session lives in the app's keychain entry; the next test that restores it must
        // find none.
        if (auth().profileID())
            run(auth().signOut());
        // Removing the fixture folder after the environment is gone also removes any files still
        // picked.
        m_environment.reset();
        m_dir.reset();
        // The hold filter is cleared and anything still held is let out, so no reply stays pending
        // when the backend stops.
        f.backend->holdReplies({});
        f.backend->releaseHeldReplies();
        f.stop();
    }

    // Defaults of a new form: track mode, no lyrics, generated covers with none selected, and
    // every taxonomy genre offered to album entries.
    void initialState()
    {
        QCOMPARE(vm().mode(), Mode::Track);
        QCOMPARE(track().lyricsSource(), QStringLiteral("none"));
        QCOMPARE(cover().mode(), CoverMode::Ai);
        QCOMPARE(cover().selected(), -1);
        // With no custom tags yet, the entry genre list is exactly the taxonomy; tags() later
        // shows custom tags joining it.
        QCOMPARE(album().entryGenreOptions(), allGenreSlugs());
        QCOMPARE(vm().modeTitle(Mode::Track), QStringLiteral("楽曲"));
        QCOMPARE(vm().modeTitle(Mode::Album), QStringLiteral("アルバム"));
        QCOMPARE(cover().modeTitle(CoverMode::Ai), QStringLiteral("画像を生成"));
        QCOMPARE(cover().modeTitle(CoverMode::Upload), QStringLiteral("画像をアップロード"));
    }

    // Shows how a tagged file fills the form, and which typed values a later file keeps or
    // replaces.
    void trackIntake()
    {
        const QByteArray cover = test::jpegBytes(200);
        const QUrl tagged = picked(QStringLiteral("first.wav"),
                                   {.seconds = 2.5,
                                    .title = QStringLiteral("タイトル"),
                                    .genre = QStringLiteral("Jazz, Rock"),
                                    .comment = QStringLiteral("コメント"),
                                    .lyrics = {QStringLiteral("歌詞の一行")},
                                    .picture = cover});
        track().setTitle(QStringLiteral("  D6A0F0A2-1111-4222-8333-944455556666 "));
        vm().setTrackCover(pickedBytes(QStringLiteral("mine.png"), test::pngBytes()), QStringLiteral("mine.png"));
        // Typed lyrics are replaced by the file's embedded lyrics.
        track().editLyrics(QStringLiteral("typed"));
        QSignalSpy reading(&vm(), &UploadViewModel::isReadingMetaChanged);

        takeTrackFile(tagged);
        // Exactly two changes, on and then off: one busy period for the whole intake.
        QCOMPARE(reading.size(), 2);
        QVERIFY(!vm().isReadingMeta());
        QCOMPARE(track().displayFileName(), std::optional<QString>(QStringLiteral("first.wav")));
        // The form points at the private copy, not at the picked path.
        QVERIFY(track().localFileURL()->toLocalFile() != tagged.toLocalFile()); // the private copy
        QCOMPARE(track().title(), QStringLiteral("タイトル"));
        // 2.5 seconds is reported as 3. Together with 0.2 → 1 and 0.6 → 1 elsewhere in this file,
        // the duration is rounded up.
        QCOMPARE(track().durationSeconds(), qint64(3));
        // The genre "Jazz, Rock" is split at the comma and turned into slugs in tag order. Because
        // no tag was chosen by hand, the chosen tags follow the detected ones.
        QCOMPARE(tagChoice().tags(), (QStringList{QStringLiteral("jazz"), QStringLiteral("rock")}));
        QCOMPARE(tagChoice().autoDetectedTags(), tagChoice().tags());
        QCOMPARE(track().description(), QStringLiteral("コメント"));
        // Embedded art becomes a generated file whose name starts with this prefix.
        QVERIFY(
            track().coverDisplayName()->startsWith(QStringLiteral("kestro-cover-"))); // the file's art replaced mine
        QCOMPARE(track().lyricsText(), QStringLiteral("歌詞の一行"));
        QCOMPARE(track().embeddedLyricsText(), std::optional<QString>(QStringLiteral("歌詞の一行")));
        QCOMPARE(track().lyricsSource(), QStringLiteral("embedded"));
        // Lyrics taken from the file do not count as an edit.
        QVERIFY(!track().lyricsDirty());

        // A second file without tags, lyrics or art: typed title and chosen tags stay, the
        // detected tags and the lyrics (typed ones too) go, the cover stays.
        track().setTitle(QStringLiteral("自分の題"));
        track().editLyrics(QStringLiteral("typed again"));
        const std::optional<QUrl> cover1 = track().coverLocalURL();
        // This file has a comment but no title, genre, lyrics or art.
        takeTrackFile(picked(QStringLiteral("second.wav"), {.seconds = 1, .comment = QStringLiteral("別のコメント")}));
        QCOMPARE(track().title(), QStringLiteral("自分の題"));
        QCOMPARE(tagChoice().tags(), (QStringList{QStringLiteral("jazz"), QStringLiteral("rock")}));
        QVERIFY(tagChoice().autoDetectedTags().isEmpty());
        // The description keeps the first file's comment even though this file brings another.
        QCOMPARE(track().description(), QStringLiteral("コメント"));
        QCOMPARE(track().coverLocalURL(), cover1);
        QCOMPARE(track().lyricsText(), QString());
        QCOMPARE(track().lyricsSource(), QStringLiteral("none"));
        // Embedded lyrics from the earlier file are forgotten as well, not only the displayed
        // text.
        QVERIFY(!track().embeddedLyricsText());

        // A blank title takes the file's; hand-picked tags survive detection.
        track().setTitle(QStringLiteral(" \n"));
        // A hand toggle marks the choice as touched, so later detection only changes the
        // suggestions.
        tagChoice().toggleTag(QStringLiteral("pop"));
        takeTrackFile(picked(QStringLiteral("third.wav"), {.title = QStringLiteral("三曲目"), .genre = QStringLiteral("Techno")}));
        QCOMPARE(track().title(), QStringLiteral("三曲目"));
        QCOMPARE(tagChoice().tags(),
                 (QStringList{QStringLiteral("jazz"), QStringLiteral("rock"), QStringLiteral("pop")}));
        // "Techno" is detected as "techno" but not added to the chosen tags, because they were
        // touched.
        QCOMPARE(tagChoice().autoDetectedTags(), QStringList{QStringLiteral("techno")});
    }

    // Two picks in a row where the older one's copy ends last: the form shows the newer file.
    void latestPickWins()
    {
        // The older file is a pipe: its copy waits until the test writes to it.
        const QString pipe = m_dir->filePath(QStringLiteral("older.flac"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        bool olderDone = false;
        // Detached, so the newer pick can start and finish while this one still waits.
        detach(markDone(vm().takeAudio({QUrl::fromLocalFile(pipe)}), &olderDone));
        run(vm().takeAudio({picked(QStringLiteral("b.wav"), {.seconds = 2, .title = QStringLiteral("Newer")})}));
        QCOMPARE(track().title(), QStringLiteral("Newer"));
        // The older pick is still running after the newer one finished, so the order of completion
        // really is reversed.
        QVERIFY(!olderDone);
        QFile writer(pipe);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        // Five seconds of audio: had the stale pick won, the duration would read 5 rather than 2.
        writer.write(test::makeWav({.seconds = 5}));
        writer.close();
        QTRY_VERIFY_WITH_TIMEOUT(olderDone, kWaitMs);
        // The stale completion ends no busy period of its own that would leave the flag set.
        QVERIFY(!vm().isReadingMeta());
        QCOMPARE(track().title(), QStringLiteral("Newer"));
        QCOMPARE(track().durationSeconds(), qint64(2));
        QCOMPARE(track().displayFileName(), std::optional<QString>(QStringLiteral("b.wav")));
    }

    void albumIntake()
    {
        vm().selectMode(Mode::Album);
        const QUrl first = picked(QStringLiteral("1.flac"), {.seconds = 3.5,
                                                             .title = QStringLiteral("一曲目"),
                                                             .album = QStringLiteral("アルバム名"),
                                                             .genre = QStringLiteral("Rock"),
                                                             .lyrics = {QStringLiteral("歌")},
                                                             .picture = test::pngBytes()});
        const QUrl second = picked(QStringLiteral("2.wav"), {.album = QStringLiteral("別の名前"),
                                                             .genre = QStringLiteral("Rock; Jazz"),
                                                             .picture = test::jpegBytes()});
        const QList<PickedFileCopy> copies = run(vm().copyToTemporaryDirectory({first, second, second}));
        QCOMPARE(copies.size(), 3);
        // Files handed over while an intake runs join it, in the order they came.
        QSignalSpy reading(&vm(), &UploadViewModel::isReadingMetaChanged);
        // While the pool is held, the reads wait, so both addAlbumFiles calls below start before
        // the first read ends.
        HeldPool pool;
        detach(vm().addAlbumFiles(copies.mid(0, 2)));
        detach(vm().addAlbumFiles(copies.mid(2)));
        pool.release();
        QTRY_VERIFY_WITH_TIMEOUT(!vm().isReadingMeta(), kWaitMs);
        // Two changes for two calls means the second call joined the running intake rather than
        // opening its own busy period.
        QCOMPARE(reading.size(), 2);

        // An untagged file is titled by its base name, so "2.wav" becomes "2".
        QCOMPARE(entryTitles(vm()), (QStringList{QStringLiteral("一曲目"), QStringLiteral("2"), QStringLiteral("2")}));
        const UploadFileItem *file = album().entries().at(0).file();
        QVERIFY(file);
        QCOMPARE(file->displayName, QStringLiteral("1.flac"));
        // 3.5 seconds rounds up to 4.
        QCOMPARE(file->durationSeconds, qint64(4));
        QCOMPARE(file->lyricsText, QStringLiteral("歌"));
        QCOMPARE(file->lyricsSource, QStringLiteral("embedded"));
        QCOMPARE(album().entries().at(1).file()->lyricsSource, QStringLiteral("none"));
        QVERIFY(album().entries().at(1).id() != album().entries().at(2).id());
        // The album title comes from the first file's album tag; the second file's different tag
        // does not replace it.
        QCOMPARE(album().title(), QStringLiteral("アルバム名"));
        // The first file with art gives the album cover; later art does not replace it.
        QVERIFY(cover().localURL()->fileName().endsWith(QStringLiteral(".png")));
        // Taking art from a file switches the cover away from generated images.
        QCOMPARE(cover().mode(), CoverMode::Upload);
        // Worked through: rock appears on three entries and jazz on two. The detected list is in
        // text order, jazz then rock, while the chosen list puts the most frequent first, rock
        // then jazz. The "Rock; Jazz" genre shows that a semicolon also splits tags.
        QCOMPARE(tagChoice().autoDetectedTags(), (QStringList{QStringLiteral("jazz"), QStringLiteral("rock")}));
        QCOMPARE(tagChoice().tags(), (QStringList{QStringLiteral("rock"), QStringLiteral("jazz")}));
        QCOMPARE(album().trackModel()->count(), 3);
        // The primary tag of the second entry is the first tag of "Rock; Jazz".
        QCOMPARE(album().trackModel()->data(album().trackModel()->index(1), AlbumTrackListModel::PrimaryTagRole),
                 QVariant(QStringLiteral("rock")));
        // The track form's own fields are untouched.
        QVERIFY(!track().localFileURL());
        QVERIFY(track().title().isEmpty());

        // An empty pick still recomputes and ends its busy period.
        while (!album().entries().isEmpty())
            album().removeEntry(album().entries().first().id());
        // Even an empty list recomputes the detected tags from the now empty draft and ends its
        // busy period.
        run(vm().addAlbumFiles({}));
        QVERIFY(tagChoice().autoDetectedTags().isEmpty());
        QVERIFY(!vm().isReadingMeta());
    }

    void pickerCopies()
    {
        vm().selectMode(Mode::Album);
        const QUrl missing = QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("gone.wav")));
        // One file copies and one cannot, because it does not exist. The good one is still taken,
        // and the error names the failed one.
        run(vm().takeAudio({picked(QStringLiteral("ok.wav")), missing}));
        QCOMPARE(album().entries().size(), 1);
        QVERIFY(vm().errorMessage()->contains(QStringLiteral("gone.wav")));

        // A cover for the album switches to the uploaded image and clears the error.
        QCOMPARE(cover().mode(), CoverMode::Ai);
        // The bytes are not a real image; the name and mode show that the picked file was taken.
        run(vm().takeCover(pickedBytes(QStringLiteral("art.webp"), "webp"), true));
        QCOMPARE(cover().mode(), CoverMode::Upload);
        QCOMPARE(cover().displayName(), std::optional<QString>(QStringLiteral("art.webp")));
        // Taking a cover clears the earlier copy failure message.
        QVERIFY(!vm().errorMessage());

        // A track pick in the track form takes the first file only; a failed copy keeps the form.
        vm().selectMode(Mode::Track);
        // With only a failing file, nothing reaches the track form, and the error stays.
        run(vm().takeAudio({missing}));
        QVERIFY(!track().localFileURL());
        QVERIFY(vm().errorMessage());
        // Two files in track mode: only the first is loaded, and the successful pick clears the
        // previous error.
        run(vm().takeAudio({picked(QStringLiteral("one.wav"), {.title = QStringLiteral("One")}), picked(QStringLiteral("two.wav"))}));
        QCOMPARE(track().title(), QStringLiteral("One"));
        QVERIFY(!vm().errorMessage());
    }

    void tags()
    {
        // The toggle lowercases the slug and marks the choice as touched.
        tagChoice().toggleTag(QStringLiteral("Jazz"));
        QCOMPARE(tagChoice().tags(), QStringList{QStringLiteral("jazz")});
        QVERIFY(tagChoice().touched());
        tagChoice().toggleTag(QStringLiteral("rock"));
        // A second toggle removes the tag, leaving only jazz.
        tagChoice().toggleTag(QStringLiteral("rock"));
        QCOMPARE(tagChoice().tags(), QStringList{QStringLiteral("jazz")});

        // Publishing while signed out only serves here to leave an error to clear.
        run(vm().publishTrack(true));   // signed out: a message to clear
        QVERIFY(vm().errorMessage());
        // Selecting the mode already shown still resets the touched flag and clears the error.
        vm().selectMode(Mode::Track);   // the current mode still clears
        QVERIFY(!tagChoice().touched() && !vm().errorMessage());

        // A custom tag already chosen changes nothing and does not mark the choice as touched.
        tagChoice().addCustomTag(QStringLiteral("jazz"));
        QVERIFY(!tagChoice().touched());
        // Worked through: "  #Future Funk " is trimmed, the "#" is dropped, the text is
        // lowercased, and the space becomes a hyphen, giving "future-funk".
        tagChoice().addCustomTag(QStringLiteral("  #Future Funk "));
        QCOMPARE(tagChoice().tags(), (QStringList{QStringLiteral("jazz"), QStringLiteral("future-funk")}));
        QVERIFY(tagChoice().touched());
        // Custom tags join the genre options offered to album entries.
        QVERIFY(album().entryGenreOptions().contains(QStringLiteral("future-funk")));
    }

    void albumEntries()
    {
        Track rock;
        rock.id = 11;
        rock.title = QStringLiteral("R");
        rock.genre = QStringLiteral("Rock");
        Track both = rock;
        both.id = 12;
        Track pop = rock;
        pop.id = 13;
        pop.genre = QStringLiteral("Pop");
        album().addLibraryTrack(rock);
        // Adding the same library track id twice keeps one entry, so four adds give three entries.
        album().addLibraryTrack(rock);
        album().addLibraryTrack(both);
        album().addLibraryTrack(pop);
        QCOMPARE(album().entries().size(), 3);
        // Entry ids are separate from track ids; edits address entries by these ids.
        const QUuid second = album().entries().at(1).id();
        album().setEntryGenre(second, QStringLiteral("jazz"));
        album().setEntryGenre(second, QStringLiteral("rock")); // moved to the front, not repeated
        QCOMPARE(album().entries().at(1).tags(), (QStringList{QStringLiteral("rock"), QStringLiteral("jazz")}));
        // Genre changes and renames wait for the next add or remove to count.
        QCOMPARE(tagChoice().autoDetectedTags(), (QStringList{QStringLiteral("pop"), QStringLiteral("rock")}));
        // A rename is stored exactly as given, spaces included; trimming happens at publication,
        // as publishesAnAlbum shows.
        album().renameEntry(second, QStringLiteral(" 新しい題 "));
        QCOMPARE(album().entries().at(1).title(), QStringLiteral(" 新しい題 "));
        // An unknown id removes nothing but still triggers the recompute.
        album().removeEntry(QUuid::createUuid());
        // Removing recomputes: r on two entries, then j and p in text order.
        QCOMPARE(tagChoice().autoDetectedTags(),
                 (QStringList{QStringLiteral("jazz"), QStringLiteral("pop"), QStringLiteral("rock")}));
        // Rock is on two entries, so it leads; jazz and pop, one each, follow in text order.
        QCOMPARE(tagChoice().tags(),
                 (QStringList{QStringLiteral("rock"), QStringLiteral("jazz"), QStringLiteral("pop")}));

        // Once the user chose tags, entries only change the suggestions.
        tagChoice().toggleTag(QStringLiteral("house"));
        album().removeEntry(album().entries().at(0).id());
        QCOMPARE(tagChoice().tags(),
                 (QStringList{QStringLiteral("rock"), QStringLiteral("jazz"), QStringLiteral("pop"),
                              QStringLiteral("house")}));
        album().removeEntry(album().entries().at(0).id());
        album().removeEntry(album().entries().at(0).id());
        // With no entries left, nothing is detected, but the four chosen tags stay.
        QVERIFY(tagChoice().autoDetectedTags().isEmpty());
        QCOMPARE(tagChoice().tags().size(), 4);
    }

    void library()
    {
        // Signed out: nothing happens at all.
        QSignalSpy loading(&picker(), &LibraryTrackPicker::isLoadingChanged);
        run(picker().loadIfNeeded());
        // Signed out, the call does not even toggle its loading state.
        QCOMPARE(loading.size(), 0);

        signIn();
        // Only tracks whose creator_id is the signed-in profile are listed; track 3 below has none
        // and is left out.
        f.addTrack(1, QStringLiteral("Old"), QJsonObject{{"creator_id", text(m_creator)}, {"created_at", "2024-01-01T00:00:00Z"},
                                                         {"genre", "City Pop"}});
        // A private track still appears in the creator's own list.
        f.addTrack(2, QStringLiteral("Private"), QJsonObject{{"creator_id", text(m_creator)}, {"is_public", false},
                                                             {"created_at", "2024-03-01T00:00:00Z"}});
        f.addTrack(3, QStringLiteral("Someone else's"), QJsonObject{{"created_at", "2024-04-01T00:00:00Z"}});
        f.clearRequests();
        run(picker().loadIfNeeded());
        // Two tracks, newest first: "Private" was created in March and "Old" in January.
        QCOMPARE(picker().tracks().size(), 2);
        QCOMPARE(picker().tracks().at(0).title, QStringLiteral("Private"));
        QCOMPARE(loading.size(), 2);
        run(picker().loadIfNeeded());
        // A second call after a successful load sends no request.
        QCOMPARE(f.requests(QStringLiteral("tracks")).size(), 1);   // loaded once

        // The query is matched against the genre's slug, so "city-pop" finds "City Pop".
        picker().setQuery(QStringLiteral("city-pop"));
        QCOMPARE(picker().availableTracks().size(), 1);
        // Adding a track takes it out of the available list.
        picker().addTrackWithID(1);
        QVERIFY(picker().availableTracks().isEmpty());
        // The entry carries the library track's art; index 1 is "Old", id 1, because the list is
        // newest first.
        QCOMPARE(album().entries().at(0).library()->art, picker().tracks().at(1).art);
    }

    void failedLibraryLoadTriesAgain()
    {
        signIn();
        // Every track query now fails with a server error.
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"),
                         Reply::error(500, QJsonObject{{"message", "server exploded"}}));
        run(picker().loadIfNeeded());
        QVERIFY(picker().tracks().isEmpty());
        // The failed load shows no error message and ends its loading state.
        QVERIFY(!vm().errorMessage());
        QVERIFY(!picker().isLoading());
        f.backend->clearRoutes();
        f.addTrack(1, QStringLiteral("Mine"), QJsonObject{{"creator_id", text(m_creator)}});
        // A failed load does not count as loaded, so the next call asks again and finds the new
        // row.
        run(picker().loadIfNeeded());
        QCOMPARE(picker().tracks().size(), 1);
    }

    void generatedCovers()
    {
        cover().generateCovers(); // no prompt: nothing
        // Without a prompt, no round runs and the count stays at zero.
        QCOMPARE(cover().aiGenCount(), 0);
        cover().setPrompt(QStringLiteral(" abc "));
        cover().generateCovers();
        // The result is fixed for a given prompt and count; pageChoicesBelongToTheirAccount relies
        // on this to compare rounds.
        QCOMPARE(cover().aiCovers().first(), QStringLiteral("linear-gradient(25deg,#FF6952,#6E8BFF)"));
        QCOMPARE(cover().aiGenCount(), 1);
        cover().setSelected(2);
        const QStringList first = cover().aiCovers();
        cover().generateCovers();
        // The same prompt at a higher count gives different covers.
        QVERIFY(cover().aiCovers() != first);
        // A new round drops the earlier selection.
        QCOMPARE(cover().selected(), -1);
        QCOMPARE(cover().aiGenCount(), 2);
        cover().setSelected(1);
        cover().setPrompt(QStringLiteral("\n "));
        // A blank prompt is refused: the selection and the count are both kept.
        cover().generateCovers();
        QCOMPARE(cover().selected(), 1);
        QCOMPARE(cover().aiGenCount(), 2);
    }

    // Only the first failing check speaks, in a fixed order, before anything is sent.
    void trackChecks()
    {
        // The spy proves no failed check emits a publication.
        QSignalSpy published(&vm(), &UploadViewModel::trackPublished);
        QVERIFY(!run(vm().publishTrack(true)));
        // The sign-in check comes before every form check.
        QCOMPARE(vm().errorMessage(), std::optional<QString>(QStringLiteral("ログインが必要です")));
        signIn();
        // Each step removes the failure just reported, so the next message in the list must be the
        // next check in order.
        const QList<QPair<std::function<void()>, QString>> steps = {
            {[] {}, QStringLiteral("オーディオファイルを選択してください")},
            {[this] {
                 takeTrackFile(pickedBytes(QStringLiteral("x.wav"), test::makeWav()));
                 track().setTitle(QStringLiteral(" \n"));
             },
             QStringLiteral("タイトルを入力してください")},
            {[this] { track().setTitle(QStringLiteral("題")); }, QStringLiteral("カバー画像を選択してください")},
            {[this] { vm().setTrackCover(pickedBytes(QStringLiteral("c.png"), "c"), QStringLiteral("c.png")); },
             QStringLiteral("ジャンルタグを1つ以上選んでください")},
            {[this] { tagChoice().toggleTag(QStringLiteral("rock")); }, QStringLiteral("制作区分を選択してください")},
            {[this] { vm().setCreationOrigin(QStringLiteral("AI")); }, QStringLiteral("制作区分を選択してください")},
            {[this] { vm().setCreationOrigin(QStringLiteral("ai")); }, QStringLiteral("公開前に確認チェックを入れてください")},
        };
        f.clearRequests();
        // After every step, the publication stops at its check without setting the uploading
        // state.
        for (const auto &[step, message] : steps) {
            step();
            QVERIFY(!run(vm().publishTrack(true)));
            QCOMPARE(vm().errorMessage(), std::optional<QString>(message));
            QVERIFY(!vm().isUploading());
        }
        // No check reached the backend, not even a read.
        QVERIFY(f.backend->requests().isEmpty());
        QCOMPARE(published.size(), 0);
    }

    // A line that only asked for a sign-in ends with the sign-in that answers it, the first one or
    // the same account's return; any other message waits for its account as the form does.
    void theSignInLineEndsAtASignIn_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("sameAccountBack");
        QTest::addColumn<bool>("asksForSignIn");
        QTest::newRow("track, first sign-in") << Mode::Track << false << true;
        QTest::newRow("album, first sign-in") << Mode::Album << false << true;
        QTest::newRow("track, the same account back") << Mode::Track << true << true;
        QTest::newRow("another message, the same account back") << Mode::Track << true << false;
    }
    void theSignInLineEndsAtASignIn()
    {
        QFETCH(Mode, mode);
        QFETCH(bool, sameAccountBack);
        QFETCH(bool, asksForSignIn);
        // The message is cleared the same way in either mode.
        vm().selectMode(mode);
        if (sameAccountBack) {
            signIn();
            if (!asksForSignIn) {
                // Signed in with an empty form, publishing leaves the missing-audio message.
                QVERIFY(!run(vm().publishTrack(true)));
                QCOMPARE(vm().errorMessage(),
                         std::optional<QString>(QStringLiteral("オーディオファイルを選択してください")));
            }
            // Leaves the app signed out.
            signOutAndIn(QString());
        }
        if (asksForSignIn) {
            if (mode == Mode::Album)
                QVERIFY(!run(vm().publishAlbum(true)));
            else
                QVERIFY(!run(vm().publishTrack(true)));
            QCOMPARE(vm().errorMessage(), std::optional<QString>(QStringLiteral("ログインが必要です")));
        }
        // The return uses auth() directly, because signIn() would make the account again.
        if (sameAccountBack)
            run(auth().signIn(QStringLiteral("creator@example.com"), QStringLiteral("secret-pass")));
        else
            signIn();
        QCOMPARE(auth().profileID(), std::optional<QUuid>(m_creator));
        if (asksForSignIn)
            QCOMPARE(vm().errorMessage(), std::nullopt);
        else
            QCOMPARE(vm().errorMessage(),
                     std::optional<QString>(QStringLiteral("オーディオファイルを選択してください")));
    }

    void publishesATrack()
    {
        signIn();
        fillTrackForm();
        track().setDescription(QStringLiteral(" 説明 "));
        QSignalSpy published(&vm(), &UploadViewModel::trackPublished);
        QSignalSpy uploading(&vm(), &UploadViewModel::isUploadingChanged);
        // false publishes privately, which gives the "saved privately" message below.
        const std::optional<qint64> id = run(vm().publishTrack(false));
        QVERIFY(id);
        QCOMPARE(published.size(), 1);
        // The signal carries the same id that publishTrack returns.
        QCOMPARE(published.at(0).at(0).toLongLong(), *id);
        // Exactly one uploading period, on and then off.
        QCOMPARE(uploading.size(), 2);
        QCOMPARE(vm().publishedTrackID(), id);
        QCOMPARE(vm().message(), std::optional<QString>(QStringLiteral("非公開で保存しました")));
        QVERIFY(!vm().errorMessage());

        // The row sent in the first POST to tracks; this is what the backend stored.
        const QJsonObject row = bodyOf(f.backend->requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/tracks")).at(0));
        // The title and description are trimmed before sending.
        QCOMPARE(row.value(QStringLiteral("title")).toString(), QStringLiteral("朝の歌"));
        QCOMPARE(row.value(QStringLiteral("description")).toString(), QStringLiteral("説明"));
        QCOMPARE(row.value(QStringLiteral("tags")).toArray(), QJsonArray{"jazz"});
        // 0.6 seconds of audio rounds up to 1.
        QCOMPARE(row.value(QStringLiteral("duration_seconds")).toInt(), 1);
        // The default of true makes a missing key fail the check, not pass it.
        QCOMPARE(row.value(QStringLiteral("is_public")).toBool(true), false);
        QCOMPARE(row.value(QStringLiteral("creation_origin")).toString(), QStringLiteral("human"));

        // The track form is empty again; the mode stays.
        QVERIFY(!track().localFileURL() && !track().displayFileName() && !track().coverLocalURL()
                && !track().coverDisplayName());
        QVERIFY(track().title().isEmpty() && track().description().isEmpty() && track().lyricsText().isEmpty());
        QVERIFY(tagChoice().tags().isEmpty() && tagChoice().autoDetectedTags().isEmpty() && !tagChoice().touched());
        QVERIFY(!vm().creationOrigin() && !vm().attested());
        QCOMPARE(track().durationSeconds(), qint64(0));
        QCOMPARE(track().lyricsSource(), QStringLiteral("none"));

        // A check that fails after the success keeps the message and the id, and reports no new
        // publication.
        QVERIFY(!run(vm().publishTrack(true)));
        QCOMPARE(vm().errorMessage(), std::optional<QString>(QStringLiteral("オーディオファイルを選択してください")));
        QCOMPARE(vm().message(), std::optional<QString>(QStringLiteral("非公開で保存しました")));
        // The failed check keeps the earlier success banner and id, and emits no new publication.
        QCOMPARE(vm().publishedTrackID(), id);
        QCOMPARE(published.size(), 1);
    }

    void lyricsReachTheRow()
    {
        signIn();
        takeTrackFile(picked(QStringLiteral("song.wav"), {.lyrics = {QStringLiteral("埋め込み\n二行目")}}));
        track().setTitle(QStringLiteral("t"));
        vm().setTrackCover(pickedBytes(QStringLiteral("c.png"), "c"), QStringLiteral("c.png"));
        tagChoice().toggleTag(QStringLiteral("pop"));
        vm().setCreationOrigin(QStringLiteral("ai"));
        vm().setAttested(true);
        // true publishes publicly, hence the message for the feed.
        run(vm().publishTrack(true));
        QCOMPARE(vm().message(), std::optional<QString>(QStringLiteral("公開しました!フィードに表示されます。")));
        const QJsonObject row = bodyOf(f.backend->requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/tracks")).at(0));
        QCOMPARE(row.value(QStringLiteral("lyrics_source")).toString(), QStringLiteral("embedded"));
        // The newline in the embedded lyrics splits them into two entries.
        QCOMPARE(row.value(QStringLiteral("lyrics_json")).toArray(),
                 (QJsonArray{QJsonObject{{"text", "埋め込み"}}, QJsonObject{{"text", "二行目"}}}));
    }

    void duplicateKeepsTheForm()
    {
        signIn();
        // A different frequency makes these bytes differ from fillTrackForm's default audio, so
        // only the seeded row can match their hash.
        const QByteArray audio = test::makeWav({.seconds = 0.3, .frequency = 300});
        f.addTrack(40, QStringLiteral("先の曲"), QJsonObject{{"creator_id", text(m_creator)}, {"audio_sha256", sha256Hex(audio)}});
        fillTrackForm(audio);
        QSignalSpy published(&vm(), &UploadViewModel::trackPublished);
        QVERIFY(!run(vm().publishTrack(true)));
        QCOMPARE(vm().errorMessage(), std::optional<QString>(kDuplicate));
        QVERIFY(!vm().isUploading());
        QVERIFY(track().localFileURL());
        // The title is kept exactly as typed, untrimmed.
        QCOMPARE(track().title(), QStringLiteral("  朝の歌 "));
        // No banner and no id were set by the failed attempt.
        QVERIFY(!vm().message() && !vm().publishedTrackID());
        QCOMPARE(published.size(), 0);
    }

    void cancelledPublicationSaysNothing()
    {
        signIn();
        fillTrackForm();
        CancellationSource source;
        // The cancel fires while the backend answers the publication's first GET on tracks, so it
        // lands mid-publication.
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), [&](const RecordedRequest &) {
            source.cancel();
            return Reply::json(QJsonArray());
        });
        QVERIFY(!run(vm().publishTrack(true, source.token())));
        QVERIFY(!vm().errorMessage());
        QVERIFY(!vm().isUploading());
        QVERIFY(track().localFileURL());
    }

    // While a publication runs no file is taken, and none is published while one is read.
    void filesStayPutDuringAnUpload()
    {
        signIn();
        fillTrackForm();
        const std::optional<QUrl> audio = track().localFileURL();
        const std::optional<QUrl> cover = track().coverLocalURL();
        // A 300 ms delay keeps the publication in flight while the test acts on the form.
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), [](const RecordedRequest &) {
            Reply reply = Reply::json(QJsonArray());
            reply.delayMs = 300;
            return reply;
        });
        // Detached, so the test keeps going while the publication waits on the delayed reply.
        detach([](UploadViewModel *model) -> QCoro::Task<void> { co_await model->publishTrack(true); }(m_vm.get()));
        // The uploading flag is already set when the detached call first suspends.
        QVERIFY(vm().isUploading());
        // Taking a file during the upload is a no-op: no read starts, and the audio and cover
        // below are unchanged.
        run(vm().takeAudio({picked(QStringLiteral("other.wav"), {.title = QStringLiteral("別")})}));
        vm().setTrackCover(pickedBytes(QStringLiteral("o.png"), "o"), QStringLiteral("o.png"));
        QCOMPARE(track().localFileURL(), audio);
        QCOMPARE(track().coverLocalURL(), cover);
        QVERIFY(!vm().isReadingMeta());
        QTRY_VERIFY_WITH_TIMEOUT(!vm().isUploading(), kWaitMs);
        // The held publication still finished and recorded its id.
        QVERIFY(vm().publishedTrackID());

        // A publication asked for while a file is read does not start.
        f.backend->clearRoutes();
        // The success cleared the form, so it is filled again.
        fillTrackForm();
        const QList<PickedFileCopy> next = run(vm().copyToTemporaryDirectory({picked(QStringLiteral("next.flac"))}));
        f.clearRequests();
        // The pool holds the read of the next file, keeping the form in its reading state.
        HeldPool pool;
        detach(vm().loadAudioFile(next.first().copiedURL, next.first().originalName));
        QVERIFY(vm().isReadingMeta());
        // The publication refuses while a file is read, without setting the uploading flag.
        QVERIFY(!run(vm().publishTrack(true)));
        QVERIFY(!vm().isUploading());
        pool.release();
        QTRY_VERIFY_WITH_TIMEOUT(!vm().isReadingMeta(), kWaitMs);
        // Nothing was sent for the refused publication.
        QVERIFY(f.backend->requests().isEmpty());
    }

    // The form going away does not stop a publication; its private folder goes once that ends.
    void publicationOutlivesTheForm()
    {
        signIn();
        fillTrackForm();
        // The folder holding the private copy of the audio.
        const QString folder = QFileInfo(track().localFileURL()->toLocalFile()).path();
        detach([](UploadViewModel *model) -> QCoro::Task<void> { co_await model->publishTrack(true); }(m_vm.get()));
        // The form goes away while the publication is still in flight.
        m_vm.reset();
        QVERIFY(QDir(folder).exists());
        // The row still arrives, so the publication kept running without its form.
        QTRY_COMPARE_WITH_TIMEOUT(f.rows(QStringLiteral("tracks")).size(), 1, kWaitMs);
        // The folder disappears only after the publication is over.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(folder).exists(), kWaitMs);
    }

    // The form is the draft of the account that last held it: a sign-out keeps it, and publishes
    // nothing meanwhile; the same account signing in again finds it, another finds a new form.
    void theNextAccountFindsItsOwnForm_data()
    {
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("keeps");
        QTest::newRow("another account") << QStringLiteral("other") << false;
        QTest::newRow("the same account again") << QStringLiteral("creator") << true;
    }

    void theNextAccountFindsItsOwnForm()
    {
        QFETCH(QString, next);
        QFETCH(bool, keeps);
        signIn();
        // A draft of both forms with the declaration made, and the banner of a publication.
        const QList<PickedFileCopy> albumFile = run(vm().copyToTemporaryDirectory({picked(QStringLiteral("a.wav"))}));
        run(vm().addAlbumFiles(albumFile));
        album().setTitle(QStringLiteral("前の人のアルバム"));
        vm().setAlbumCover(pickedBytes(QStringLiteral("art.png"), test::pngBytes()), QStringLiteral("art.png"));
        cover().setPrompt(QStringLiteral("夜"));
        picker().setQuery(QStringLiteral("jazz"));
        fillTrackForm();
        // A publication first, so there is a success banner and id that belong to this account.
        const std::optional<qint64> published = run(vm().publishTrack(true));
        QVERIFY(published);
        // The track form is refilled after the success cleared it, with a cover whose URL is
        // remembered below.
        track().setTitle(QStringLiteral("  朝の歌 "));
        track().setDescription(QStringLiteral("前の人の説明"));
        vm().setTrackCover(pickedBytes(QStringLiteral("c2.png"), test::pngBytes()), QStringLiteral("c2.png"));
        tagChoice().toggleTag(QStringLiteral("jazz"));
        vm().setCreationOrigin(QStringLiteral("human"));
        vm().setAttested(true);
        const QUrl trackCover = *track().coverLocalURL();

        // Signed out: the draft waits behind the sign-in, and nothing is published.
        signOutAndIn(QString());
        QCOMPARE(track().title(), QStringLiteral("  朝の歌 "));
        QVERIFY(vm().attested());
        f.clearRequests();
        // Signed out, the kept draft cannot be published and nothing is sent.
        QVERIFY(!run(vm().publishTrack(true)));
        QCOMPARE(vm().errorMessage(), std::optional<QString>(QStringLiteral("ログインが必要です")));
        QVERIFY(f.backend->requests().isEmpty());

        signOutAndIn(next);
        // The same account back finds every part of its draft, the banner and the published id.
        if (keeps) {
            QCOMPARE(track().coverLocalURL(), std::optional<QUrl>(trackCover));
            QCOMPARE(track().title(), QStringLiteral("  朝の歌 "));
            QCOMPARE(track().description(), QStringLiteral("前の人の説明"));
            QCOMPARE(tagChoice().tags(), QStringList{QStringLiteral("jazz")});
            QCOMPARE(vm().creationOrigin(), std::optional<QString>(QStringLiteral("human")));
            QVERIFY(vm().attested());
            QCOMPARE(album().entries().size(), 1);
            QCOMPARE(album().title(), QStringLiteral("前の人のアルバム"));
            QVERIFY(cover().localURL());
            QCOMPARE(vm().message(), std::optional<QString>(QStringLiteral("公開しました!フィードに表示されます。")));
            QCOMPARE(vm().publishedTrackID(), published);
            return;
        }
        // Another account finds every field at its default, both forms and the page state alike.
        QCOMPARE(vm().mode(), Mode::Track);
        QVERIFY(!track().localFileURL() && !track().displayFileName() && !track().coverLocalURL());
        QVERIFY(track().title().isEmpty() && track().description().isEmpty() && track().lyricsText().isEmpty());
        QCOMPARE(track().durationSeconds(), qint64(0));
        QVERIFY(tagChoice().tags().isEmpty() && tagChoice().autoDetectedTags().isEmpty() && !tagChoice().touched());
        QVERIFY(album().entries().isEmpty() && album().title().isEmpty());
        QVERIFY(!cover().localURL() && cover().prompt().isEmpty() && cover().aiCovers().isEmpty());
        QCOMPARE(cover().mode(), CoverMode::Ai);
        QVERIFY(picker().query().isEmpty());
        QVERIFY(!vm().creationOrigin());
        QVERIFY(!vm().attested());
        QVERIFY(!vm().message() && !vm().errorMessage());
        QVERIFY(!vm().publishedTrackID() && !vm().publishedAlbumID());
        // Nothing of the previous draft is published under the new account.
        QVERIFY(!run(vm().publishTrack(true)));
        QCOMPARE(vm().errorMessage(), std::optional<QString>(QStringLiteral("オーディオファイルを選択してください")));
    }

    // A publication runs to its end across a change of account, but its answer shows to nobody
    // else who signed in since: no banner, no page opened, no message, and their form stays as
    // they left it. The publisher's own form (signed out, or the same account back) learns that
    // the draft is out, so it is not published twice; no page opens for that later session.
    void aPublicationAnsweredAfterTheSwitchShowsNothing_data()
    {
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("fails");
        QTest::newRow("lands signed out") << QString() << false;
        QTest::newRow("lands after another account signed in") << QStringLiteral("other") << false;
        QTest::newRow("lands after the same account signed in again") << QStringLiteral("creator") << false;
        QTest::newRow("fails after another account signed in") << QStringLiteral("other") << true;
    }

    void aPublicationAnsweredAfterTheSwitchShowsNothing()
    {
        QFETCH(QString, next);
        QFETCH(bool, fails);
        signIn();
        fillTrackForm();
        if (fails)
            f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/tracks"),
                             Reply::error(500, QJsonObject{{"message", "server exploded"}}));
        // The row is written as the insert arrives; only its answer waits.
        f.backend->holdReplies([](const RecordedRequest &request) {
            return request.method == QLatin1String("POST") && request.path == QLatin1String("/rest/v1/tracks");
        });
        QSignalSpy published(&vm(), &UploadViewModel::trackPublished);
        // The outer optional stays empty until the publication returns; the inner one is its
        // result.
        std::optional<std::optional<qint64>> answer;
        detach([](UploadViewModel *model, std::optional<std::optional<qint64>> *answer) -> QCoro::Task<void> {
            *answer = co_await model->publishTrack(true);
        }(m_vm.get(), &answer));
        // The switch must happen while the insert's answer is held.
        QTRY_COMPARE_WITH_TIMEOUT(f.backend->heldReplyCount(), 1, kWaitMs);

        signOutAndIn(next);
        // The publisher's own form (signed out, or the same account back) still shows the upload
        // running; the other account's form does not.
        QCOMPARE(vm().isUploading(), next == QLatin1String("creator") || next.isEmpty());
        if (next == QLatin1String("other"))
            track().setTitle(QStringLiteral("次の人の題"));
        f.backend->holdReplies({});
        // Exactly the one held answer is let out.
        QCOMPARE(f.backend->releaseHeldReplies(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), kWaitMs);

        // The publication still returns its result: an id on success, nothing on failure.
        QCOMPARE(answer->has_value(), !fails);
        if (!fails)
            QCOMPARE(f.rows(QStringLiteral("tracks")).size(), 1);
        // No row emits trackPublished, so no page opens for the later session.
        QCOMPARE(published.size(), 0);
        QVERIFY(!vm().errorMessage());
        QVERIFY(!vm().isUploading());
        if (next == QLatin1String("other")) {
            // Another account gets no banner, no id, and keeps its own edits.
            QVERIFY(!vm().message());
            QVERIFY(!vm().publishedTrackID());
            QCOMPARE(track().title(), QStringLiteral("次の人の題"));
        } else {
            // The publisher's own form records the id, shows the banner, and clears its draft.
            QCOMPARE(vm().publishedTrackID(), *answer);
            QCOMPARE(vm().message(), std::optional<QString>(QStringLiteral("公開しました!フィードに表示されます。")));
            QVERIFY(!track().localFileURL() && !vm().attested());
            // The same draft again is not offered for another publication.
            QVERIFY(!run(vm().publishTrack(true)));
            QCOMPARE(f.rows(QStringLiteral("tracks")).size(), 1);
        }
    }

    // Files the previous account picked, still being read as another signs in, stay out of the
    // next account's form.
    void intakesOfThePreviousAccountAreDropped()
    {
        signIn();
        const QList<PickedFileCopy> trackFile = run(vm().copyToTemporaryDirectory({picked(
            QStringLiteral("t.wav"),
            {.title = QStringLiteral("前の曲"), .genre = QStringLiteral("Jazz"), .picture = test::jpegBytes(40)})}));
        const QList<PickedFileCopy> albumFiles = run(
            vm().copyToTemporaryDirectory({picked(QStringLiteral("a1.wav"), {.title = QStringLiteral("前の一曲目")}),
                                           picked(QStringLiteral("a2.wav"), {.title = QStringLiteral("前の二曲目")})}));
        bool trackDone = false;
        bool albumDone = false;
        {
            HeldPool pool;
            detach(
                markDone(vm().loadAudioFile(trackFile.first().copiedURL, trackFile.first().originalName), &trackDone));
            detach(markDone(vm().addAlbumFiles(albumFiles), &albumDone));
            // Both intakes are running when the account changes.
            QVERIFY(vm().isReadingMeta());
            signOutAndIn(QStringLiteral("other"));
        }
        // Both intakes end after the switch.
        QTRY_VERIFY_WITH_TIMEOUT(trackDone && albumDone, kWaitMs);
        QVERIFY(!vm().isReadingMeta());
        // Nothing from them reached the track form, the tags, the album or its cover.
        QVERIFY(!track().localFileURL() && !track().coverLocalURL());
        QVERIFY(track().title().isEmpty());
        QVERIFY(tagChoice().tags().isEmpty());
        QVERIFY(album().entries().isEmpty());
        QVERIFY(!cover().localURL());
    }

    // An album intake of the previous account that ends after another signed in suggests nothing
    // to the next account's album: its detected and chosen tags stay as its own entries left them.
    void aStaleAlbumIntakeLeavesTheNextAccountsTags()
    {
        signIn();
        const QList<PickedFileCopy> albumFiles = run(vm().copyToTemporaryDirectory({picked(
            QStringLiteral("a1.wav"), {.title = QStringLiteral("前の一曲目"), .genre = QStringLiteral("Rock")})}));
        bool albumDone = false;
        {
            HeldPool pool;
            // The intake stays held until the scope ends, after the new account has built its
            // album.
            detach(markDone(vm().addAlbumFiles(albumFiles), &albumDone));
            QVERIFY(vm().isReadingMeta());
            signOutAndIn(QStringLiteral("other"));
            // The next account's album: one of its tracks, whose genre it then picks by hand (a
            // choice that suggests no tags until an entry is added or removed).
            Track theirs;
            theirs.id = 7;
            theirs.title = QStringLiteral("次の人の曲");
            theirs.genre = QStringLiteral("City Pop");
            album().addLibraryTrack(theirs);
            // A genre picked by hand does not recompute the tags; a later recompute would also
            // count jazz.
            album().setEntryGenre(album().entries().first().id(), QStringLiteral("jazz"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(albumDone, kWaitMs);
        QVERIFY(!vm().isReadingMeta());
        // The stale file's entry never joined the new album.
        QCOMPARE(entryTitles(vm()), QStringList{QStringLiteral("次の人の曲")});
        // Only city-pop, detected when the entry was added: no recompute ran when the stale intake
        // ended.
        QCOMPARE(tagChoice().autoDetectedTags(), QStringList{QStringLiteral("city-pop")});
        QCOMPARE(tagChoice().tags(), QStringList{QStringLiteral("city-pop")});
    }

    // A pick with a file that could not be copied tells so once its intake has read the rest. An
    // intake that ends after another account signed in tells that account's form nothing (the
    // message names the previous account's file); signed out, or back again, the form is still
    // the picker's and is told.
    void aCopyFailureStaysWithItsAccount_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("told");
        QTest::newRow("album, another account") << Mode::Album << QStringLiteral("other") << false;
        QTest::newRow("track, another account") << Mode::Track << QStringLiteral("other") << false;
        QTest::newRow("album, signed out") << Mode::Album << QString() << true;
        QTest::newRow("album, the same account back") << Mode::Album << QStringLiteral("creator") << true;
    }
    void aCopyFailureStaysWithItsAccount()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, next);
        QFETCH(bool, told);
        signIn();
        vm().selectMode(mode);
        const QUrl missing = QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("gone.wav")));
        // The copies run; the read of the copied file waits on the held pool, taken as the intake
        // begins, before the read is queued.
        std::unique_ptr<HeldPool> pool;
        const QMetaObject::Connection holding =
            connect(&vm(), &UploadViewModel::isReadingMetaChanged, this, [this, &pool] {
                if (vm().isReadingMeta() && !pool)
                    pool = std::make_unique<HeldPool>();
            });
        // Disconnects when the slot returns, because the lambda captures the local pool by
        // reference.
        const auto unhook = qScopeGuard([holding] { disconnect(holding); });
        bool done = false;
        detach(markDone(vm().takeAudio({picked(QStringLiteral("ok.wav")), missing}), &done));
        // Proves the intake is underway before the account changes.
        QTRY_VERIFY_WITH_TIMEOUT(pool != nullptr, kWaitMs);
        signOutAndIn(next);
        // Releasing the pool lets the held read finish after the switch.
        pool.reset();
        QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
        QVERIFY(!vm().isReadingMeta());
        if (told)
            QVERIFY(vm().errorMessage() && vm().errorMessage()->contains(QStringLiteral("gone.wav")));
        else
            QCOMPARE(vm().errorMessage(), std::nullopt);
    }

    // The page's own choices (the visibility of the next publication, the custom tag being typed
    // and its open field) and the count of cover generations are the draft's too: a sign-out and
    // the same account's return keep them, another account finds them as a new page starts.
    void pageChoicesBelongToTheirAccount_data()
    {
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("keeps");
        QTest::newRow("signed out") << QString() << true;
        QTest::newRow("the same account again") << QStringLiteral("creator") << true;
        QTest::newRow("another account") << QStringLiteral("other") << false;
    }

    void pageChoicesBelongToTheirAccount()
    {
        QFETCH(QString, next);
        QFETCH(bool, keeps);
        signIn();
        // A fresh page is public, so isPublic is the inverse of keeps below.
        vm().setPublic(false);
        vm().setShowCustomTagField(true);
        vm().setCustomTagDraft(QStringLiteral("k-po"));
        cover().setPrompt(QStringLiteral("夜"));
        // One round, so the kept count is 1.
        cover().generateCovers();
        // A separate cover object run twice with the same prompt gives the covers of a second
        // round, for comparison below.
        const QStringList secondRound = [&] {
            UploadAlbumCover again;
            again.setPrompt(QStringLiteral("夜"));
            again.generateCovers();
            again.generateCovers();
            return again.aiCovers();
        }();

        signOutAndIn(next);
        QCOMPARE(vm().isPublic(), !keeps);
        QCOMPARE(vm().showCustomTagField(), keeps);
        QCOMPARE(vm().customTagDraft(), keeps ? QStringLiteral("k-po") : QString());
        // The kept form is at count 1; another account starts again from 0.
        QCOMPARE(cover().aiGenCount(), keeps ? 1 : 0);
        // The next generation goes on from the count its form holds.
        cover().setPrompt(QStringLiteral("夜"));
        cover().generateCovers();
        // Only the kept count makes this next round equal the second round; from 0 it equals the
        // first.
        QCOMPARE(cover().aiCovers() == secondRound, keeps);

        // "追加" takes the typed tag and closes the field, whoever typed it.
        vm().setShowCustomTagField(true);
        vm().setCustomTagDraft(QStringLiteral("k-pop"));
        // The typed draft becomes a tag, the draft is emptied, and the field closes.
        vm().addCustomTagDraft();
        QCOMPARE(tagChoice().tags(), QStringList{QStringLiteral("k-pop")});
        QVERIFY(vm().customTagDraft().isEmpty());
        QVERIFY(!vm().showCustomTagField());
    }

    // What the album took from the library is part of its draft: a sign-out and the same account's
    // return keep the entries and the tags they suggested as they were; another account finds an
    // empty album. The picker's list itself is read again for whoever signs in.
    void libraryEntriesBelongToTheirAccount_data()
    {
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("keeps");
        QTest::newRow("signed out") << QString() << true;
        QTest::newRow("the same account again") << QStringLiteral("creator") << true;
        QTest::newRow("another account") << QStringLiteral("other") << false;
    }

    void libraryEntriesBelongToTheirAccount()
    {
        QFETCH(QString, next);
        QFETCH(bool, keeps);
        signIn();
        f.addTrack(1, QStringLiteral("夜の散歩"), QJsonObject{{"creator_id", text(m_creator)}, {"genre", "City Pop"}});
        f.addTrack(2, QStringLiteral("朝"), QJsonObject{{"creator_id", text(m_creator)}, {"genre", "Jazz"}});
        vm().selectMode(Mode::Album);
        run(picker().loadIfNeeded());
        // Each entry is added by id from the loaded list.
        picker().addTrackWithID(1);
        picker().addTrackWithID(2);
        // A genre picked by hand, which suggests no tags until an entry is added or removed.
        album().setEntryGenre(album().entries().first().id(), QStringLiteral("house"));
        const QList<AlbumTrackEntry> entries = album().entries();
        const QStringList detected = tagChoice().autoDetectedTags();
        const QStringList chosen = tagChoice().tags();
        // Detection is still city-pop and jazz: the hand-picked house was not counted.
        QCOMPARE(detected, (QStringList{QStringLiteral("city-pop"), QStringLiteral("jazz")}));

        signOutAndIn(next);
        // The picker list is emptied on any sign-in change, so it is loaded again for whoever
        // signs in.
        QVERIFY(picker().tracks().isEmpty());
        if (keeps) {
            // The same entries, compared whole.
            QCOMPARE(album().entries(), entries);
            QCOMPARE(tagChoice().autoDetectedTags(), detected);
            QCOMPARE(tagChoice().tags(), chosen);
        } else {
            QVERIFY(album().entries().isEmpty());
            QVERIFY(tagChoice().autoDetectedTags().isEmpty());
            QVERIFY(tagChoice().tags().isEmpty());
        }
    }

    void albumChecks()
    {
        signIn();
        vm().selectMode(Mode::Album);
        QVERIFY(!run(vm().publishAlbum(true)));
        QCOMPARE(vm().errorMessage(), std::optional<QString>(QStringLiteral("アルバムタイトルを入力してください")));
        // A title of spaces counts as missing.
        album().setTitle(QStringLiteral("  "));
        QVERIFY(!run(vm().publishAlbum(true)));
        QCOMPARE(vm().errorMessage(), std::optional<QString>(QStringLiteral("アルバムタイトルを入力してください")));
        album().setTitle(QStringLiteral("A"));
        QVERIFY(!run(vm().publishAlbum(true)));
        QCOMPARE(vm().errorMessage(), std::optional<QString>(QStringLiteral("収録曲をファイルまたはライブラリから追加してください")));
        Track track;
        track.id = 5;
        track.title = QStringLiteral("t");
        // A library track with no genre suggests no tags, so the tag check fails next.
        album().addLibraryTrack(track);
        QVERIFY(!run(vm().publishAlbum(true)));
        QCOMPARE(vm().errorMessage(), std::optional<QString>(QStringLiteral("ジャンルタグを1つ以上選んでください")));
        tagChoice().toggleTag(QStringLiteral("rock"));
        QVERIFY(!run(vm().publishAlbum(true)));
        QCOMPARE(vm().errorMessage(), std::optional<QString>(QStringLiteral("制作区分を選択してください")));
        vm().setCreationOrigin(QStringLiteral("hybrid"));
        QVERIFY(!run(vm().publishAlbum(true)));
        QCOMPARE(vm().errorMessage(), std::optional<QString>(QStringLiteral("公開前に確認チェックを入れてください")));
        // No failed check set the uploading flag.
        QVERIFY(!vm().isUploading());
    }

    void publishesAnAlbum()
    {
        signIn();
        // An empty genre, so only the file's jazz is detected.
        f.addTrack(5, QStringLiteral("既存の曲"), QJsonObject{{"creator_id", text(m_creator)}, {"genre", ""}});
        run(picker().loadIfNeeded());
        vm().selectMode(Mode::Album);
        // In album mode a pick becomes an album entry, not the track form's file.
        run(vm().takeAudio({picked(QStringLiteral("new.wav"), {.seconds = 0.2, .genre = QStringLiteral("Jazz")})}));
        picker().addTrackWithID(5);
        album().renameEntry(album().entries().at(0).id(), QStringLiteral("  "));
        // An image picked earlier is not sent while a generated cover is chosen.
        vm().setAlbumCover(pickedBytes(QStringLiteral("art.png"), test::pngBytes()), QStringLiteral("art.png"));
        cover().setMode(CoverMode::Ai);
        cover().setPrompt(QStringLiteral("abc"));
        cover().generateCovers();
        // With prompt "abc" at count 0, entry 1 is the gradient sent as cover_art below.
        cover().setSelected(1);
        album().setTitle(QStringLiteral("  夜の記録 "));
        vm().setCreationOrigin(QStringLiteral("human"));
        vm().setAttested(true);
        // Clearing here makes the counts below cover only the publication.
        f.clearRequests();

        QSignalSpy published(&vm(), &UploadViewModel::albumPublished);
        const std::optional<qint64> id = run(vm().publishAlbum(true));
        QVERIFY(id);
        QCOMPARE(published.size(), 1);
        QCOMPARE(vm().publishedAlbumID(), id);
        QCOMPARE(vm().message(), std::optional<QString>(QStringLiteral("アルバムを公開しました!")));
        // No cover upload request was made.
        QVERIFY(f.backend->requests(QStringLiteral("POST"), QStringLiteral("/storage/v1/object/covers/")).isEmpty());
        // The local shadows the album() accessor, hence this->album() below.
        const QJsonObject album = bodyOf(f.backend->requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/albums")).at(0));
        QCOMPARE(album.value(QStringLiteral("title")).toString(), QStringLiteral("夜の記録"));
        QCOMPARE(album.value(QStringLiteral("cover_art")).toString(), QStringLiteral("linear-gradient(155deg,#FF6E9A,#FF9A4A)"));
        // No description key is sent for this album.
        QVERIFY(!album.contains(QStringLiteral("description")));
        const QJsonObject track = bodyOf(f.backend->requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/tracks")).at(0));
        QCOMPARE(track.value(QStringLiteral("title")).toString(), QStringLiteral("無題"));
        // 0.2 seconds rounds up to 1.
        QCOMPARE(track.value(QStringLiteral("duration_seconds")).toInt(), 1);
        // The file's "Jazz" genre became its tag.
        QCOMPARE(track.value(QStringLiteral("tags")).toArray(), QJsonArray{"jazz"});
        const auto links = f.backend->requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/album_tracks"));
        // One link per entry, in entry order; the second is library track 5.
        QCOMPARE(links.size(), 2);
        QCOMPARE(bodyOf(links.at(1)).value(QStringLiteral("track_id")).toInt(), 5);

        // The album form is empty again; the cover mode and the generation count stay.
        QVERIFY(this->album().entries().isEmpty() && this->album().title().isEmpty() && !cover().localURL());
        QVERIFY(cover().aiCovers().isEmpty() && cover().prompt().isEmpty());
        QCOMPARE(cover().selected(), -1);
        QCOMPARE(cover().mode(), CoverMode::Ai);
        QCOMPARE(cover().aiGenCount(), 1);
        QVERIFY(tagChoice().tags().isEmpty() && !vm().creationOrigin() && !vm().attested());
        QVERIFY(!vm().isUploading());
    }

    // Without a picked image in the upload mode, or without a chosen generated cover, the album
    // gets the service's default art; a failure keeps the form.
    void albumWithoutACoverAndAFailure()
    {
        signIn();
        f.addTrack(6, QStringLiteral("既存"), QJsonObject{{"creator_id", text(m_creator)}});
        run(picker().loadIfNeeded());
        // Each success clears the form, so it is filled again before each publication.
        const auto fill = [this] {
            vm().selectMode(Mode::Album);
            picker().addTrackWithID(6);
            album().setTitle(QStringLiteral("A"));
            tagChoice().toggleTag(QStringLiteral("rock"));
            vm().setCreationOrigin(QStringLiteral("ai"));
            vm().setAttested(true);
        };
        fill();
        // Upload mode with no image picked.
        cover().setMode(CoverMode::Upload);
        QVERIFY(run(vm().publishAlbum(false)));
        // false saves privately, with its own message.
        QCOMPARE(vm().message(), std::optional<QString>(QStringLiteral("アルバムを非公開で保存しました")));
        fill();
        cover().setMode(CoverMode::Ai);
        cover().setPrompt(QStringLiteral("x"));
        cover().generateCovers();
        cover().setSelected(4);
        QVERIFY(run(vm().publishAlbum(true)));
        // Both album inserts were sent with the default art.
        for (const RecordedRequest &insert : f.backend->requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/albums")))
            QCOMPARE(bodyOf(insert).value(QStringLiteral("cover_art")).toString(), AlbumsService::defaultArt());

        fill();
        // A success status with an empty array returns no album row, so creation is treated as
        // failed.
        f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/albums"), Reply::json(QJsonArray(), 201));
        QVERIFY(!run(vm().publishAlbum(true)));
        QCOMPARE(vm().errorMessage(), std::optional<QString>(QStringLiteral("アルバムを作成できませんでした")));
        QVERIFY(!vm().message() && !vm().publishedAlbumID());
        // The failed creation keeps the entry, and sets no banner or id.
        QCOMPARE(album().entries().size(), 1);
        QVERIFY(!vm().isUploading());
    }
};

// Builds the test's main around the application's test setup and runs every private slot in order.
KESTRO_APP_TEST_MAIN(UploadViewModelTest)
#include "tst_uploadviewmodel.moc"
