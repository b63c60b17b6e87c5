// The upload form on the offline app's sample data, signed in as its demo account: the library
// picker offers the demo's own tracks (the private one too), a track publishes into the sample
// backend, and the same audio a second time is refused as already registered.

#include "services/upload/AudioFixtures.h"
#include "UploadViewModel.h"

#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthViewModel.h"
#include "services/catalog/CatalogService.h"
#include "support/AppTestMain.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kestro;
using kestro::test::run;

// Each test builds its own forms over one shared, signed-in environment. The sample backend keeps
// what the first publication stored, and the second publication runs into it.
class UploadSampleDataTest : public QObject {
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;
    std::unique_ptr<AppEnvironment> m_environment;
    QTemporaryDir m_dir;

    // A form as the upload page makes it.
    std::unique_ptr<UploadViewModel> form() const
    {
        // A fresh view model per call, so two publications in one test share no draft, files or
        // error.
        auto vm = std::make_unique<UploadViewModel>();
        vm->setEnvironment(m_environment.get());
        return vm;
    }

    // The picked files, written where a file picker would point.
    QPair<QUrl, QUrl> writeFiles(const QByteArray &audio)
    {
        QFile file(m_dir.filePath(QStringLiteral("song.wav")));
        // Both files are rewritten at the same paths on every call, and a failed write ends the
        // whole run through qFatal. The audio is checked for its full length; the cover only for a
        // write error.
        if (!file.open(QIODevice::WriteOnly) || file.write(audio) != audio.size())
            qFatal("cannot write the audio file");
        QFile cover(m_dir.filePath(QStringLiteral("cover.png")));
        if (!cover.open(QIODevice::WriteOnly) || cover.write(test::pngBytes()) < 0)
            qFatal("cannot write the cover");
        // The audio URL comes first and the cover second, the order in which publish reads them.
        return {QUrl::fromLocalFile(file.fileName()), QUrl::fromLocalFile(cover.fileName())};
    }

    // Sets the choices publication needs beyond the two files: one tag, the creation origin and
    // the attestation.
    static void completeForm(UploadViewModel &vm)
    {
        vm.tagChoice()->toggleTag(QStringLiteral("lo-fi"));
        vm.setCreationOrigin(QStringLiteral("human"));
        vm.setAttested(true);
    }

    // Reads the audio, then the cover, fills the remaining choices and publishes. The result is
    // the new track's ID, or empty when publication is refused; the form's errorMessage then says
    // why.
    static QCoro::Task<std::optional<qint64>> publish(UploadViewModel &vm, QPair<QUrl, QUrl> files)
    {
        auto takingAudio = vm.takeAudio(QList<QUrl>{files.first});
        co_await std::move(takingAudio);
        auto takingCover = vm.takeCover(files.second, false);
        co_await std::move(takingCover);
        completeForm(vm);
        auto publishing = vm.publishTrack(true);
        const std::optional<qint64> id = co_await std::move(publishing);
        co_return id;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        localbackend::loadSampleData(m_backend);
        qputenv("KESTRO_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
        qputenv("KESTRO_BACKEND_KEY", m_backend.publishableKey().toUtf8());
        m_environment = std::make_unique<AppEnvironment>();
        const auto [email, password] = localbackend::demoAccount(localbackend::sampleFixture());
        // test::run completes the sign-in before any form exists; a missing profile ID means no
        // session was established.
        run(m_environment->authViewModel().signIn(email, password));
        QVERIFY(m_environment->authViewModel().profileID());
    }

    void cleanupTestCase()
    {
        // The session lives in the app's keychain entry; the next test that restores it must
        // find none.
        run(m_environment->authViewModel().signOut());
        m_environment.reset();
    }

    void libraryPickerHasTheDemosTracks()
    {
        const auto form = this->form();
        UploadViewModel &vm = *form;
        // loadIfNeeded is run to its end, so the list is complete before it is examined.
        run(vm.libraryPicker()->loadIfNeeded());
        QVERIFY(vm.libraryPicker()->tracks().size() >= 3);
        bool hasPrivate = false;
        for (const Track &track : vm.libraryPicker()->tracks()) {
            // Every offered track must belong to the signed-in profile, and at least one must be
            // private.
            QCOMPARE(track.creatorID, m_environment->authViewModel().profileID());
            hasPrivate = hasPrivate || !track.isPublic;
        }
        QVERIFY(hasPrivate);
        // With nothing added to an album yet, the available tracks are the whole list.
        QCOMPARE(vm.libraryPicker()->availableTracks(), vm.libraryPicker()->tracks());
    }

    void publishesOfflineAndRefusesTheSameAudioTwice()
    {
        // The same 0.4-second tone is used for both publications, so the second one offers
        // byte-identical audio.
        const QByteArray audio = test::makeWav({.seconds = 0.4, .frequency = 512});
        const auto first = form();
        // On failure the form's error message is printed; an absent message prints as empty.
        const std::optional<qint64> id = run(publish(*first, writeFiles(audio)));
        QVERIFY2(id, qPrintable(first->errorMessage().value_or(QString())));
        const auto track = run(m_environment->catalogService().fetchTrack(*id));
        // The stored title matches the base name of song.wav.
        QCOMPARE(track.title, QStringLiteral("song"));
        QVERIFY(track.audioURL());

        const auto second = form();
        // writeFiles rewrites song.wav with the same bytes for a second form. The refusal returns
        // no ID and leaves its message on that form.
        QVERIFY(!run(publish(*second, writeFiles(audio))));
        QCOMPARE(second->errorMessage(),
                 std::optional<QString>(QStringLiteral("この音声ファイルは既に登録されています")));
    }
};

KESTRO_APP_TEST_MAIN(UploadSampleDataTest)
#include "tst_uploadsampledata.moc"
