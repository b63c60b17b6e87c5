/*
 * Tests that WebAuthSession opens its page through a replaceable opener and completes at most
 * once. Completion comes either with a callback URL whose scheme matches the configured one,
 * compared without regard to case, or with a cancellation error. makeSession wires the session to
 * an Outcome that counts completions and keeps the last URL and error, and to an opener stub that
 * records each page it is asked to open. start must succeed before deliverCallback or cancel can
 * complete the session. After completion, or after a refused start, both calls do nothing further.
 */
#include "base/ErrorHelpers.h"
#include "platform/webauth/WebAuthSession.h"

#include <QTest>

#include <memory>

using namespace kestro;

namespace {

// Holds what the completion handler last received; calls counts its invocations so each test can
// prove completion happened zero times or exactly once.
struct Outcome {
    int calls = 0;
    std::optional<QUrl> url;
    std::exception_ptr error;
};

const QUrl kPage(QStringLiteral("https://auth.example.test/authorize?provider=google"));
const QString kScheme = QStringLiteral("com.orbem.kestro.mac");

// Both lambdas capture outcome and opened by reference, so the caller must keep them alive for as
// long as the session exists.
std::unique_ptr<WebAuthSession> makeSession(Outcome &outcome, QList<QUrl> &opened, bool openerWorks = true,
                                            QUrl page = kPage, QString scheme = kScheme)
{
    auto session = std::make_unique<WebAuthSession>(std::move(page), std::move(scheme),
                                                    [&outcome](std::optional<QUrl> url, std::exception_ptr error) {
                                                        ++outcome.calls;
                                                        outcome.url = std::move(url);
                                                        outcome.error = std::move(error);
                                                    });
    // The stub appends every URL the session asks to open and returns openerWorks as the result of
    // the open attempt.
    session->setOpener([&opened, openerWorks](const QUrl &url) {
        opened.append(url);
        return openerWorks;
    });
    return session;
}

} // namespace

class WebAuthTest : public QObject {
    Q_OBJECT

private slots:
    // start hands the page to the opener exactly once and leaves the session running without
    // completing; a second start returns false and does not open again.
    void startOpensThePageInTheBrowser()
    {
        Outcome outcome;
        QList<QUrl> opened;
        auto session = makeSession(outcome, opened);
        QVERIFY(session->start());
        QCOMPARE(opened, QList<QUrl>{kPage});
        QVERIFY(session->isRunning());
        QCOMPARE(outcome.calls, 0);
        QVERIFY(!session->start()); // a session starts once
        QCOMPARE(opened.size(), 1);
    }

    // The opens column says whether start got as far as the opener. Only the row with a failing
    // opener reaches it. An empty scheme, a file page, a custom-scheme page or an invalid URL are
    // refused before anything is opened.
    void refusedStarts_data()
    {
        QTest::addColumn<QUrl>("page");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("openerWorks");
        QTest::addColumn<bool>("opens");
        QTest::newRow("browser cannot open") << kPage << kScheme << false << true;
        QTest::newRow("empty callback scheme") << kPage << QString() << true << false;
        QTest::newRow("file page") << QUrl(QStringLiteral("file:///etc/passwd")) << kScheme << true << false;
        QTest::newRow("custom scheme page") << QUrl(QStringLiteral("com.orbem.kestro.mac://x")) << kScheme << true << false;
        QTest::newRow("invalid page") << QUrl() << kScheme << true << false;
    }

    void refusedStarts()
    {
        QFETCH(QUrl, page);
        QFETCH(QString, scheme);
        QFETCH(bool, openerWorks);
        QFETCH(bool, opens);
        Outcome outcome;
        QList<QUrl> opened;
        auto session = makeSession(outcome, opened, openerWorks, page, scheme);
        QVERIFY(!session->start());
        QCOMPARE(opened.size(), opens ? 1 : 0);
        QVERIFY(!session->isRunning());
        // A session whose start was refused ignores cancel and rejects callbacks, even one with
        // the right scheme.
        session->cancel();
        QVERIFY(!session->deliverCallback(QUrl(QStringLiteral("com.orbem.kestro.mac://auth/callback?code=1"))));
        QCOMPARE(outcome.calls, 0); // a session that never started never completes
    }

    // Scheme matching ignores case but must cover the whole scheme. A shorter prefix of the
    // configured scheme, another scheme, or no scheme at all is rejected.
    void callbackCompletesOnce_data()
    {
        QTest::addColumn<QUrl>("callback");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same scheme") << QUrl(QStringLiteral("com.orbem.kestro.mac://auth/callback?code=abc")) << true;
        QTest::newRow("upper-case scheme") << QUrl(QStringLiteral("COM.ORBEM.KESTRO.MAC://auth/callback?code=abc")) << true;
        QTest::newRow("mixed-case scheme") << QUrl(QStringLiteral("Com.Orbem.Kestro.Mac://auth/callback?code=abc")) << true;
        QTest::newRow("other scheme") << QUrl(QStringLiteral("https://auth/callback?code=abc")) << false;
        QTest::newRow("scheme prefix only") << QUrl(QStringLiteral("com.orbem.kestro://auth/callback")) << false;
        QTest::newRow("no scheme") << QUrl(QStringLiteral("auth/callback?code=abc")) << false;
    }

    void callbackCompletesOnce()
    {
        QFETCH(QUrl, callback);
        QFETCH(bool, accepted);
        Outcome outcome;
        QList<QUrl> opened;
        auto session = makeSession(outcome, opened);
        QVERIFY(session->start());
        QCOMPARE(session->deliverCallback(callback), accepted);
        // A rejected callback leaves the session running, so a later matching callback can still
        // complete it.
        if (!accepted) {
            QCOMPARE(outcome.calls, 0);
            QVERIFY(session->isRunning());
            return;
        }
        QCOMPARE(outcome.calls, 1);
        QCOMPARE(outcome.url, std::optional<QUrl>(callback)); // handed over whole
        QVERIFY(!outcome.error);
        // Later reports find the session ended.
        session->cancel();
        QVERIFY(!session->deliverCallback(callback));
        QCOMPARE(outcome.calls, 1);
        QVERIFY(!outcome.error);
    }

    void cancelCompletesWithUserCancellation()
    {
        Outcome outcome;
        QList<QUrl> opened;
        auto session = makeSession(outcome, opened);
        // Cancelling before start is ignored. After start, cancel completes with no URL and an
        // error that isCancellationError recognises.
        session->cancel(); // before start: nothing to end
        QCOMPARE(outcome.calls, 0);
        QVERIFY(session->start());
        session->cancel();
        QCOMPARE(outcome.calls, 1);
        QVERIFY(!outcome.url);
        QVERIFY(outcome.error);
        QVERIFY(isCancellationError(outcome.error));
        // Any exception other than WebAuthSessionError escapes this handler and fails the test;
        // the error here must carry the CanceledLogin code.
        try {
            std::rethrow_exception(outcome.error);
        } catch (const WebAuthSessionError &error) {
            QCOMPARE(error.code(), WebAuthSessionError::CanceledLogin);
        }
        session->cancel();
        QVERIFY(!session->deliverCallback(QUrl(QStringLiteral("com.orbem.kestro.mac://auth/callback"))));
        QCOMPARE(outcome.calls, 1);
    }

    // The completion handler deletes the session while cancel is still on the stack; the test
    // expects the handler to run once and the pointer to end up cleared.
    void completionMayDestroyTheSession()
    {
        int calls = 0;
        WebAuthSession *session = nullptr;
        session = new WebAuthSession(kPage, kScheme, [&calls, &session](std::optional<QUrl>, std::exception_ptr) {
            ++calls;
            delete session;
            session = nullptr;
        });
        session->setOpener([](const QUrl &) { return true; });
        QVERIFY(session->start());
        session->cancel();
        QCOMPARE(calls, 1);
        QVERIFY(!session);
    }
};

// Supplies main, creating the Qt application object and running each private slot as a test.
QTEST_MAIN(WebAuthTest)
#include "tst_webauth.moc"
