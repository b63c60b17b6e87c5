// The upload form's view model as the upload page makes it: created in QML from Kestro.Upload,
// given the application's environment (on the offline sample data, signed in as its demo
// account), and driven through its QML entry points and typed properties.

#include "AlbumTrackListModel.h"
#include "UploadViewModel.h"

#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthViewModel.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

using namespace kestro;

// One QML page is built in initTestCase and shared by both test slots, which Qt Test runs in
// declaration order. libraryThroughTheEnvironment therefore finds the form in album mode with an
// empty album draft, as typesAndTexts leaves it.
class UploadQmlTest : public QObject {
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;
    std::unique_ptr<AppEnvironment> m_environment;
    QQmlEngine m_engine;
    // createWithInitialProperties hands the new object to the caller, so the page is held here and
    // reset explicitly.
    std::unique_ptr<QObject> m_page;

    // Reads the page's form property through the meta-object; qobject_cast gives null when the
    // value is not an UploadViewModel, which typesAndTexts checks first.
    UploadViewModel *form() const
    {
        return qobject_cast<UploadViewModel *>(m_page->property("form").value<QObject *>());
    }

private slots:
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        // The backend's address and key are placed in the process environment before
        // AppEnvironment is constructed, so these lines stay ahead of make_unique.
        qputenv("KESTRO_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
        qputenv("KESTRO_BACKEND_KEY", m_backend.publishableKey().toUtf8());
        m_environment = std::make_unique<AppEnvironment>();
        const auto [email, password] = localbackend::demoAccount(localbackend::sampleFixture());
        // test::run drives the sign-in task to its end; the profile ID check confirms the session
        // before any QML is built.
        test::run(m_environment->authViewModel().signIn(email, password));
        QVERIFY(m_environment->authViewModel().profileID());

        // Kestro.App and Kestro.Upload are imported from the resource path added here.
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&m_engine);
        // The inline page declares environment as required, so it can only be created with that
        // property supplied. The URL names the component in error messages.
        component.setData(R"(
            import QtQml
            import Kestro.App
            import Kestro.Upload
            QtObject {
                id: page
                required property AppEnvironment environment
                readonly property UploadViewModel form: UploadViewModel { environment: page.environment }
                readonly property string albumModeTitle: form.modeTitle(UploadViewModel.Album)
                readonly property string uploadCoverTitle: form.albumCover.modeTitle(UploadAlbumCover.Upload)
                readonly property bool albumMode: form.mode === UploadViewModel.Album
                readonly property int entryCount: form.albumDraft.tracks.count
                function generate(prompt: string) {
                    form.albumCover.prompt = prompt
                    form.albumCover.generateCovers()
                }
            })", QUrl(QStringLiteral("qrc:/tests/upload.qml")));
        m_page.reset(component.createWithInitialProperties({{"environment", QVariant::fromValue(m_environment.get())}}));
        // After a failed creation m_page is null, and the component's errors become the failure
        // message.
        QVERIFY2(m_page, qPrintable(component.errorString()));
    }

    void cleanupTestCase()
    {
        // The page, whose form points at the environment, goes before the environment is signed
        // out and destroyed.
        m_page.reset();
        // The session lives in the app's keychain entry; the next test that restores it must
        // find none.
        test::run(m_environment->authViewModel().signOut());
        m_environment.reset();
    }

    void typesAndTexts()
    {
        QVERIFY(form());
        QCOMPARE(form()->environment(), m_environment.get());
        QCOMPARE(m_page->property("albumModeTitle").toString(), QStringLiteral("アルバム"));
        QCOMPARE(m_page->property("uploadCoverTitle").toString(), QStringLiteral("画像をアップロード"));
        // A new form starts in track mode.
        QVERIFY(!m_page->property("albumMode").toBool());
        // The call goes through the meta-object as QML would. The type name inside Q_ARG is
        // written in full, as registered, so the invocation can match.
        QMetaObject::invokeMethod(form(), "selectMode", Q_ARG(kestro::UploadViewModel::UploadMode,
                                                              UploadViewModel::UploadMode::Album));
        QVERIFY(m_page->property("albumMode").toBool());

        // generate sets the prompt, then calls generateCovers. After that single generation the
        // first cover is the expected gradient and the count reads 1.
        QMetaObject::invokeMethod(m_page.get(), "generate", Q_ARG(QString, QStringLiteral("abc")));
        QCOMPARE(form()->albumCover()->aiCovers().value(0), QStringLiteral("linear-gradient(25deg,#FF6952,#6E8BFF)"));
        QCOMPARE(form()->albumCover()->property("aiGenCount").toInt(), 1);
    }

    void libraryThroughTheEnvironment()
    {
        // Showing the picker starts its load. The wait lasts until tracks have arrived and loading
        // has stopped, for up to 20 seconds.
        form()->libraryPicker()->setProperty("shown", true);
        QTRY_VERIFY_WITH_TIMEOUT(!form()->libraryPicker()->tracks().isEmpty() && !form()->libraryPicker()->isLoading(),
                                 20000);
        const int offered = form()->libraryPicker()->property("availableCount").toInt();
        // Nothing is in the album draft yet, so every loaded track is still offered.
        QCOMPARE(offered, int(form()->libraryPicker()->tracks().size()));

        const qint64 first = form()->libraryPicker()->tracks().first().id;
        // The added track becomes the draft's one entry and leaves the offered ones, so the count
        // drops by one.
        QMetaObject::invokeMethod(form()->libraryPicker(), "addTrackWithID", Q_ARG(qint64, first));
        QCOMPARE(m_page->property("entryCount").toInt(), 1);
        QCOMPARE(form()->libraryPicker()->property("availableCount").toInt(), offered - 1);
    }
};

int main(int argc, char **argv)
{
    // The user defaults the environment writes live in a directory of their own.
    QTemporaryDir configHome;
    // XDG_CONFIG_HOME is set before the application object exists. The temporary directory is
    // declared first, so it outlives the test run and is removed when main returns.
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QCoreApplication app(argc, argv);
    UploadQmlTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_uploadqml.moc"
