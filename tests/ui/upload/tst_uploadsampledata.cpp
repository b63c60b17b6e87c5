// The upload form on the offline app's sample data, signed in as its demo account: the library
// picker offers the demo's own tracks (the private one too), a track publishes into the sample
// backend, and the same audio a second time is refused as already registered.

#include "services/upload/AudioFixtures.h"
#include "UploadViewModel.h"

#include "backend/BackendClient.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthService.h"
#include "services/accounts/AuthViewModel.h"
#include "services/albums/AlbumsService.h"
#include "services/catalog/CatalogService.h"
#include "services/upload/UploadService.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kestro;
using kestro::test::run;

class UploadSampleDataTest : public QObject {
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;
    std::unique_ptr<backend::BackendClient> m_client;
    std::unique_ptr<CatalogService> m_catalog;
    std::unique_ptr<AlbumsService> m_albums;
    std::unique_ptr<UploadService> m_upload;
    std::unique_ptr<AuthService> m_authService;
    std::unique_ptr<AuthViewModel> m_auth;
    QTemporaryDir m_dir;

    // The picked files, written where a file picker would point.
    QPair<QUrl, QUrl> writeFiles(const QByteArray &audio)
    {
        QFile file(m_dir.filePath(QStringLiteral("song.wav")));
        if (!file.open(QIODevice::WriteOnly) || file.write(audio) != audio.size())
            qFatal("cannot write the audio file");
        QFile cover(m_dir.filePath(QStringLiteral("cover.png")));
        if (!cover.open(QIODevice::WriteOnly) || cover.write(test::pngBytes()) < 0)
            qFatal("cannot write the cover");
        return {QUrl::fromLocalFile(file.fileName()), QUrl::fromLocalFile(cover.fileName())};
    }

    static void completeForm(UploadViewModel &vm)
    {
        vm.toggleTag(QStringLiteral("lo-fi"));
        vm.setCreationOrigin(QStringLiteral("human"));
        vm.setAttested(true);
    }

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
        m_client = std::make_unique<backend::BackendClient>(m_backend.baseUrl(), m_backend.publishableKey());
        m_catalog = std::make_unique<CatalogService>(*m_client);
        m_albums = std::make_unique<AlbumsService>(*m_client, *m_catalog);
        m_upload = std::make_unique<UploadService>(*m_client, *m_albums);
        m_authService = std::make_unique<AuthService>(*m_client);
        m_auth = std::make_unique<AuthViewModel>(*m_authService);
        const auto [email, password] = localbackend::demoAccount(localbackend::sampleFixture());
        run(m_auth->signIn(email, password));
        QVERIFY(m_auth->profileID());
    }

    void libraryPickerHasTheDemosTracks()
    {
        UploadViewModel vm(*m_upload, *m_auth, *m_catalog);
        run(vm.loadLibraryIfNeeded());
        QVERIFY(vm.libraryTracks().size() >= 3);
        bool hasPrivate = false;
        for (const Track &track : vm.libraryTracks()) {
            QCOMPARE(track.creatorID, m_auth->profileID());
            hasPrivate = hasPrivate || !track.isPublic;
        }
        QVERIFY(hasPrivate);
        QCOMPARE(vm.availableLibraryTracks(), vm.libraryTracks());
    }

    void publishesOfflineAndRefusesTheSameAudioTwice()
    {
        const QByteArray audio = test::makeWav({.seconds = 0.4, .frequency = 512});
        UploadViewModel first(*m_upload, *m_auth, *m_catalog);
        const std::optional<qint64> id = run(publish(first, writeFiles(audio)));
        QVERIFY2(id, qPrintable(first.errorMessage().value_or(QString())));
        const auto track = run(m_catalog->fetchTrack(*id));
        QCOMPARE(track.title, QStringLiteral("song"));
        QVERIFY(track.audioURL());

        UploadViewModel second(*m_upload, *m_auth, *m_catalog);
        QVERIFY(!run(publish(second, writeFiles(audio))));
        QCOMPARE(second.errorMessage(), std::optional<QString>(QStringLiteral("この音声ファイルは既に登録されています")));
    }
};

QTEST_GUILESS_MAIN(UploadSampleDataTest)
#include "tst_uploadsampledata.moc"
