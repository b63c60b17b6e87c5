// The app as a person starts it, in-process and offscreen, against the local backend with its
// sample data: start-up placeholder, signed-out shell with the login sheet, and a restored session.
#include "app/KestroApp.h"
#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthViewModel.h"
#include "services/playback/PlaybackConnectService.h"
#include "support/AppTestMain.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace kestro;

namespace {

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

QQuickItem *rootViewOf(QQuickWindow *window)
{
    return window->property("rootView").value<QQuickItem *>();
}

bool loginSheetShown(QQuickItem *rootView)
{
    QObject *sheet = rootView->findChild<QObject *>(QStringLiteral("loginSheet"));
    return sheet && sheet->property("visible").toBool();
}

void save(QQuickWindow *window, const QString &name)
{
    // A frame first, so what changed since the last one (a sheet's entrance) is drawn.
    window->update();
    QTest::qWait(20);
    const QImage image = window->grabWindow();
    const QString path = QDir(test::artefactDir(QStringLiteral("app"))).filePath(name);
    QVERIFY2(image.save(path), qPrintable(path));
}

} // namespace

class TestAppWindow : public QObject
{
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;

private slots:
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        QVERIFY(m_backend.start());
        qputenv("KESTRO_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
        qputenv("KESTRO_BACKEND_KEY", m_backend.publishableKey().toUtf8());
        qputenv("KESTRO_UPDATE_FEED_URL", QByteArray());
    }

    void signedOutLaunchShowsTheShellWithTheLoginSheet()
    {
        {
            // Whatever an earlier run left in the keychain goes first.
            AppEnvironment environment;
            test::run(environment.authViewModel().signOut());
        }
        KestroApp app;
        QVERIFY(app.launch());
        QQuickWindow *window = app.windows().value(0);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem *rootView = rootViewOf(window);
        QVERIFY(rootView);

        QTRY_COMPARE_WITH_TIMEOUT(app.environment().authViewModel().phase(), AuthViewModel::Phase::SignedOut, 10000);
        QTRY_VERIFY(rootView->property("shell").value<QQuickItem *>());
        QTRY_VERIFY(loginSheetShown(rootView));
        QVERIFY(!findItem(rootView, QStringLiteral("startupPlaceholder"))->isVisible());
        QTest::qWait(300); // the sheet's entrance
        save(window, QStringLiteral("app-signed-out.png"));
    }

    // A stored session comes back at the next launch: the placeholder while it is restored, then
    // the shell signed in, and the login sheet never shows.
    void restoredSessionShowsTheShellSignedIn()
    {
        {
            AppEnvironment environment;
            test::run(environment.authViewModel().signIn(QStringLiteral("demo@kestro.app"), QStringLiteral("kestro-demo")));
            QCOMPARE(environment.authViewModel().phase(), AuthViewModel::Phase::SignedIn);
        }

        // The profile read is held back so the placeholder can be looked at.
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/profiles"), [this](const localbackend::RecordedRequest &request) {
            QJsonArray mine;
            for (const QJsonValue &row : m_backend.tables().rows(QStringLiteral("profiles"))) {
                if (row.toObject().value(QStringLiteral("user_id")).toString() == request.userId)
                    mine.append(row);
            }
            localbackend::Reply reply = request.header("accept").contains("vnd.pgrst.object")
                ? localbackend::Reply::json(mine.first())
                : localbackend::Reply::json(mine);
            reply.delayMs = 1500;
            return reply;
        });
        m_backend.clearRequests();

        KestroApp app;
        QVERIFY(app.launch());
        QQuickWindow *window = app.windows().value(0);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem *rootView = rootViewOf(window);
        QQuickItem *placeholder = findItem(rootView, QStringLiteral("startupPlaceholder"));
        QVERIFY(placeholder);
        QVERIFY(placeholder->isVisible());
        QVERIFY(!rootView->property("shell").value<QQuickItem *>());
        // The brand's logo over the spinner and "起動中…".
        QQuickItem *logo = findItem(placeholder, QStringLiteral("startupLogo"));
        QVERIFY(logo);
        QCOMPARE(logo->width(), 48.0);
        QCOMPARE(logo->property("icon").toReal(), 26.0);
        QCOMPARE(logo->property("radius").toReal(), 14.0);
        QTest::qWait(200);
        save(window, QStringLiteral("app-starting.png"));

        QTRY_COMPARE_WITH_TIMEOUT(app.environment().authViewModel().phase(), AuthViewModel::Phase::SignedIn, 10000);
        m_backend.clearRoutes();
        QTRY_VERIFY(rootView->property("shell").value<QQuickItem *>());
        QVERIFY(!placeholder->isVisible());

        QTest::qWait(300);
        QVERIFY(!loginSheetShown(rootView));
        save(window, QStringLiteral("app-signed-in.png"));

        // The profile follow-up bound playback-connect to the restored profile.
        PlaybackConnectService &connect = app.environment().playbackConnectService();
        QTRY_COMPARE(connect.profileId(), app.environment().authViewModel().profileID());

        // Signing out lets playback-connect go and presents the sheet again: signing in re-armed it.
        test::run(app.environment().authViewModel().signOut());
        QTRY_VERIFY(!connect.profileId().has_value());
        QTRY_VERIFY(loginSheetShown(rootView));
    }
};

KESTRO_APP_TEST_MAIN(TestAppWindow)

#include "tst_appwindow.moc"
