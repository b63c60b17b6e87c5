// LinkedAccountsViewModel over the real AuthService and the local backend: loading, the local
// guards before an unlink, the link flow trading the sheet for the capsule, and cancelling it.

#include "AccountsFixture.h"

#include "services/accounts/AuthService.h"
#include "services/accounts/LinkedAccountsViewModel.h"

#include <QSignalSpy>

using namespace kestro;
using kestro::test::AccountsFixture;
using kestro::test::kWaitMs;
using kestro::test::run;
using kestro::test::start;

using OptText = std::optional<QString>;
using OptProvider = std::optional<AuthOAuthProvider>;

namespace {

const QString kEmail = QStringLiteral("mio@example.com");
const QString kPassword = QStringLiteral("kestro-pass");
const QString kLastIdentity = QStringLiteral("最後のログイン方法は解除できません。別の方法を連携してから解除してください。");

// A signed-in user whose identities are exactly `providers` (served as the backend would).
QString signInWith(AccountsFixture &f, const QStringList &providers)
{
    // createUser gives the user an email identity whatever `providers` holds, so the loop below
    // skips "email" and any other provider becomes an extra identity on the same user.
    const QString userId = f.createUser(kEmail, kPassword);
    for (const QString &provider : providers) {
        if (provider != QLatin1String("email"))
            f.addIdentity(userId, provider);
    }
    // The sign-in runs against the real backend before any route is set, so only later reads of
    // the user (load, and the reload after an unlink) see the trimmed identity list below.
    run(f.service->signIn(kEmail, kPassword));
    // Without "email", the served user object is rewritten instead of the backend's data.
    // removeAt(0) relies on the email identity coming first, as createUser makes it before any
    // addIdentity call.
    if (!providers.contains(QStringLiteral("email"))) {
        QJsonObject user = f.server.user(userId);
        QJsonArray identities = user.value(QStringLiteral("identities")).toArray();
        identities.removeAt(0);
        user.insert(QStringLiteral("identities"), identities);
        // The route serves this fixed object from now on, so changes made in the backend later,
        // such as an unlink, no longer show up in reads of the user.
        f.server.route(QStringLiteral("GET"), QStringLiteral("/auth/v1/user"), localbackend::Reply::json(user));
    }
    return userId;
}

// Takes the reply by value and returns the copy with its delay set, so the caller's reply is left
// as it was.
localbackend::Reply slowly(localbackend::Reply reply, int ms)
{
    reply.delayMs = ms;
    return reply;
}

} // namespace

class LinkedAccountsTest : public QObject {
    Q_OBJECT

private slots:
    // Constructing the view model starts no load: every optional is empty and every flag is false
    // until load() or a setter runs.
    void startsEmpty()
    {
        AccountsFixture f;
        LinkedAccountsViewModel vm(*f.service);
        QVERIFY(!vm.snapshot() && !vm.loadError() && !vm.actionError() && !vm.busyProvider());
        QVERIFY(!vm.isLoading() && !vm.isSheetPresented() && !vm.suppressSheetForOAuth());
    }

    void loadOrderAndFailures()
    {
        AccountsFixture f;
        signInWith(f, {QStringLiteral("email"), QStringLiteral("google")});
        LinkedAccountsViewModel vm(*f.service);
        QStringList order;
        // Each handler appends its signal's name, so `order` records the exact sequence of
        // notifications. The view model is the context object, so the connections end with it.
        connect(&vm, &LinkedAccountsViewModel::snapshotChanged, &vm, [&] { order << QStringLiteral("snapshot"); });
        connect(&vm, &LinkedAccountsViewModel::loadErrorChanged, &vm, [&] { order << QStringLiteral("loadError"); });
        connect(&vm, &LinkedAccountsViewModel::isLoadingChanged, &vm, [&] { order << QStringLiteral("isLoading"); });

        // A failure first, so the success below has an error to clear.
        f.server.route(QStringLiteral("GET"), QStringLiteral("/auth/v1/user"),
                       localbackend::Reply::error(500, {{QStringLiteral("msg"), QStringLiteral("Internal error")}}));
        // The 500 reply turns into the fixed load-failure text rather than the backend's "Internal
        // error".
        run(vm.load());
        QCOMPARE(vm.loadError(), OptText(QStringLiteral("ログイン情報を取得できませんでした")));
        // Dropping the route sends GET /auth/v1/user back to the real backend. The fixture added
        // no route of its own here, because "email" is among the providers.
        f.server.clearRoutes();
        // Cleared so that only the second, successful load's notifications are compared.
        order.clear();
        run(vm.load());
        // The expected sequence is: loading starts, the new snapshot lands, the old error is
        // cleared, and loading ends. The snapshot and the error both change inside the loading
        // window.
        QCOMPARE(order, (QStringList{QStringLiteral("isLoading"), QStringLiteral("snapshot"), QStringLiteral("loadError"),
                                     QStringLiteral("isLoading")}));
        QCOMPARE(vm.snapshot()->email, OptText(kEmail));
        // With email and Google linked there are two identities, so canUnlink holds, and Apple is
        // reported unlinked.
        QVERIFY(vm.googleLinked() && !vm.appleLinked() && vm.canUnlink());

        // A later failure clears the snapshot; a dropped connection speaks of the network.
        f.server.route(QStringLiteral("GET"), QStringLiteral("/auth/v1/user"), localbackend::Reply{0, {}, {}, 0, true});
        run(vm.load());
        // A failed load empties the snapshot. A cancelled load, in the next test, keeps it
        // instead.
        QVERIFY(!vm.snapshot());
        QCOMPARE(vm.loadError(), OptText(QStringLiteral("ネットワークに接続できません。接続を確認してください")));
    }

    void cancelledLoadKeepsWhatWasThere()
    {
        AccountsFixture f;
        signInWith(f, {QStringLiteral("email")});
        LinkedAccountsViewModel vm(*f.service);
        run(vm.load());
        // The snapshot from the first successful load, compared after the cancel to show the
        // cancelled load replaced nothing.
        const auto before = vm.snapshot();
        // The delayed reply is a user with only an id. If it arrived, it would replace the
        // snapshot with one lacking the email, so an unchanged snapshot shows the cancel won.
        f.server.route(QStringLiteral("GET"), QStringLiteral("/auth/v1/user"),
                       slowly(localbackend::Reply::json(QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)}}), 2000));
        CancellationSource sheet;
        // start() runs the task without waiting for it, which lets the test see isLoading while
        // the slow reply is still pending.
        auto loading = start(vm.load(sheet.token()));
        QVERIFY(vm.isLoading());
        // Cancelling through the token passed to load() must end the load and leave no error;
        // cancellation is not reported as a failure.
        sheet.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(loading.done(), kWaitMs);
        QVERIFY(!vm.isLoading());
        QCOMPARE(vm.snapshot(), before);
        QVERIFY(!vm.loadError());
    }

    // The provider column is stored as an int and cast back to AuthOAuthProvider in the test.
    // `sent` says whether a DELETE should reach the backend.
    void unlinkGuards_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QStringList>("providers");
        QTest::addColumn<int>("provider");
        QTest::addColumn<OptText>("message");
        QTest::addColumn<bool>("sent");
        // Without a loaded snapshot, unlink() does nothing: no message, no request and no busy
        // change.
        QTest::newRow("no snapshot") << false << QStringList{QStringLiteral("email"), QStringLiteral("google")}
                                     << int(AuthOAuthProvider::Google) << OptText() << false;
        // Only email is linked, yet unlinking Google gives the last-identity message rather than
        // the not-linked one. The identity-count check therefore runs before the check for the
        // provider.
        QTest::newRow("one identity") << true << QStringList{QStringLiteral("email")} << int(AuthOAuthProvider::Google)
                                      << OptText(kLastIdentity) << false;
        // The served user has Google as its only identity, because signInWith removed the email
        // identity from the reply.
        QTest::newRow("one identity of the provider itself") << true << QStringList{QStringLiteral("google")}
                                                             << int(AuthOAuthProvider::Google) << OptText(kLastIdentity) << false;
        // Two identities but Apple is not among them, so a different fixed message is set and
        // nothing is sent.
        QTest::newRow("provider not linked") << true << QStringList{QStringLiteral("email"), QStringLiteral("google")}
                                             << int(AuthOAuthProvider::Apple) << OptText(QStringLiteral("解除に失敗しました"))
                                             << false;
        // Only this row passes every guard, so a single DELETE is sent and busyProvider is set and
        // then cleared.
        QTest::newRow("google beside email") << true << QStringList{QStringLiteral("email"), QStringLiteral("google")}
                                             << int(AuthOAuthProvider::Google) << OptText() << true;
    }

    void unlinkGuards()
    {
        QFETCH(bool, loaded);
        QFETCH(QStringList, providers);
        QFETCH(int, provider);
        QFETCH(OptText, message);
        QFETCH(bool, sent);
        AccountsFixture f;
        signInWith(f, providers);
        LinkedAccountsViewModel vm(*f.service);
        if (loaded)
            run(vm.load());
        // The spy is attached after load(), so it counts only unlink's busy changes: two when a
        // request goes out (set, then cleared), none when a guard stops it.
        QSignalSpy busy(&vm, &LinkedAccountsViewModel::busyProviderChanged);
        run(vm.unlink(AuthOAuthProvider(provider)));
        QCOMPARE(vm.actionError(), message);
        // Counts DELETE requests whose path starts with the identities path, whatever identity id
        // follows it.
        QCOMPARE(f.server.requests(QStringLiteral("DELETE"), QStringLiteral("/auth/v1/user/identities/")).size(), sent ? 1 : 0);
        QCOMPARE(busy.size(), sent ? 2 : 0);
        // After a real unlink, the reload reads the backend again, so Google shows as unlinked.
        if (sent)
            QVERIFY(!vm.googleLinked());
    }

    // The list is reloaded before the busy provider clears, so the row never shows its old state
    // without the busy look.
    void reloadBeforeBusyClears()
    {
        AccountsFixture f;
        signInWith(f, {QStringLiteral("email"), QStringLiteral("google")});
        LinkedAccountsViewModel vm(*f.service);
        run(vm.load());
        QList<bool> googleLinkedWhenIdle;
        // Records googleLinked each time busyProvider returns to empty. A single false entry means
        // one idle moment, by which point the reload had already landed.
        connect(&vm, &LinkedAccountsViewModel::busyProviderChanged, &vm, [&] {
            if (!vm.busyProvider())
                googleLinkedWhenIdle.append(vm.googleLinked());
        });
        run(vm.unlink(AuthOAuthProvider::Google));
        QCOMPARE(googleLinkedWhenIdle, QList<bool>{false});
    }

    void linkThroughTheBrowser()
    {
        AccountsFixture f;
        signInWith(f, {QStringLiteral("email")});
        LinkedAccountsViewModel vm(*f.service);
        // The sheet starts presented, so the test can watch link() hide it and bring it back.
        vm.setSheetPresented(true);
        run(vm.load());
        QList<bool> appleLinkedWhenIdle;
        connect(&vm, &LinkedAccountsViewModel::busyProviderChanged, &vm, [&] {
            if (!vm.busyProvider())
                appleLinkedWhenIdle.append(vm.appleLinked());
        });
        QSignalSpy presented(&vm, &LinkedAccountsViewModel::isSheetPresentedChanged);

        // Right after start(), before any network round trip, the view model already suppresses
        // the sheet, hides it and marks Apple busy.
        auto linking = start(vm.link(AuthOAuthProvider::Apple));
        QVERIFY(vm.suppressSheetForOAuth());
        QVERIFY(!vm.isSheetPresented());
        QCOMPARE(vm.busyProvider(), OptProvider(AuthOAuthProvider::Apple));
        // f.opened collects the URLs the fixture's browser session was asked to open; exactly one
        // page should be opened.
        QTRY_COMPARE_WITH_TIMEOUT(f.opened.size(), 1, kWaitMs);
        // follow() turns the opened page into the redirect URL the backend would send back.
        // Passing that to the static handleOpenURL completes the OAuth flow.
        QVERIFY(AuthService::handleOpenURL(f.follow(f.opened.first())));
        QTRY_VERIFY_WITH_TIMEOUT(linking.done(), kWaitMs);

        // Apple already reads as linked when busyProvider clears, because the reload comes before
        // the busy state ends.
        QCOMPARE(appleLinkedWhenIdle, QList<bool>{true});
        QVERIFY(!vm.suppressSheetForOAuth());
        QVERIFY(vm.isSheetPresented());
        // Two changes: hidden when linking starts, shown again when it ends.
        QCOMPARE(presented.size(), 2);
        QVERIFY(!vm.actionError());
    }

    void cancelFromTheCapsule_data()
    {
        // pagesOpened is 1 only when the cancel comes after the browser page was opened. The two
        // earlier cancels must stop the page from ever opening.
        QTest::addColumn<int>("when");   // 0: during the pause, 1: while the link page is fetched, 2: page shown
        QTest::addColumn<int>("pagesOpened");
        QTest::newRow("during the pause") << 0 << 0;
        QTest::newRow("while the link page is fetched") << 1 << 0;
        QTest::newRow("while the page shows") << 2 << 1;
    }

    void cancelFromTheCapsule()
    {
        QFETCH(int, when);
        QFETCH(int, pagesOpened);
        AccountsFixture f;
        signInWith(f, {QStringLiteral("email")});
        // An 800 ms delay on the authorize reply keeps the link waiting for it, so the cancel
        // lands while the page URL is still being fetched. The returned URL points back at the
        // local backend.
        if (when == 1) {
            f.server.route(QStringLiteral("GET"), QStringLiteral("/auth/v1/user/identities/authorize"),
                           slowly(localbackend::Reply::json(QJsonObject{
                                      {QStringLiteral("url"), f.server.baseUrl().toString() + QStringLiteral("/auth/v1/oauth/continue?flow=x")}}),
                                  800));
        }
        LinkedAccountsViewModel vm(*f.service);
        vm.setSheetPresented(true);
        run(vm.load());
        // Google is not linked for this user, so link() goes through the whole flow rather than
        // stopping at a guard.
        auto linking = start(vm.link(AuthOAuthProvider::Google));
        if (when == 0)
            QTest::qWait(100);
        else if (when == 1)
            QTRY_COMPARE_WITH_TIMEOUT(f.server.requests(QStringLiteral("GET"), QStringLiteral("/auth/v1/user/identities/authorize")).size(),
                                      1, kWaitMs);
        else
            QTRY_COMPARE_WITH_TIMEOUT(f.opened.size(), 1, kWaitMs);

        // cancelLinking works synchronously: suppression, presentation and busyProvider are
        // restored before the link task itself finishes.
        vm.cancelLinking();
        QVERIFY(!vm.suppressSheetForOAuth());
        QVERIFY(vm.isSheetPresented());
        QVERIFY(!vm.busyProvider());
        QTRY_VERIFY_WITH_TIMEOUT(linking.done(), kWaitMs);
        QTest::qWait(1000);   // past the pause and the slow reply: nothing opens late
        QCOMPARE(f.opened.size(), pagesOpened);
        QVERIFY(!vm.actionError());
        QVERIFY(!vm.busyProvider());
        QVERIFY(vm.isSheetPresented());
        // The cancel also ends the service's OAuth flow, not only the view model's state.
        QVERIFY(!f.service->hasActiveOAuthFlow());
    }

    void linkFailureShowsMessage()
    {
        AccountsFixture f;
        signInWith(f, {QStringLiteral("email")});
        // With browserOpens false, the fixture's browser session refuses to start, which produces
        // the critical log line expected below.
        f.browserOpens = false;
        LinkedAccountsViewModel vm(*f.service);
        run(vm.load());
        // QTest fails the test if this critical message is not logged, and stays quiet about it if
        // it is.
        QTest::ignoreMessage(QtCriticalMsg, "OAuth: ASWebAuthenticationSession.start() returned false");
        run(vm.link(AuthOAuthProvider::Google));
        // The failed start becomes the fixed could-not-open message. busyProvider clears and the
        // sheet comes back, as after a cancel.
        QCOMPARE(vm.actionError(), OptText(QStringLiteral("ログイン画面を開けませんでした。もう一度お試しください")));
        QVERIFY(!vm.busyProvider());
        QVERIFY(vm.isSheetPresented());

        // A refusal of the backend in its own words becomes the fixed line.
        f.browserOpens = true;
        // A 422 carrying the backend's own code and English msg. The view model shows the fixed
        // link-failure text instead of either.
        f.server.route(QStringLiteral("GET"), QStringLiteral("/auth/v1/user/identities/authorize"),
                       localbackend::Reply::error(422, {{QStringLiteral("code"), QStringLiteral("identity_already_exists")},
                                                        {QStringLiteral("msg"), QStringLiteral("Identity is already linked")}}));
        run(vm.link(AuthOAuthProvider::Google));
        QCOMPARE(vm.actionError(), OptText(QStringLiteral("連携に失敗しました")));
    }

    // Traces how setters and cancelLinking notify. setSheetPresented(false) matches the initial
    // false, so it is silent. The first suppression write goes false to true (suppressed 1), the
    // second is equal and silent. The first cancelLinking clears suppression (suppressed 2) and
    // presents the sheet (presented 1). The second cancelLinking changes nothing.
    void equalWritesNotifyNobody()
    {
        AccountsFixture f;
        LinkedAccountsViewModel vm(*f.service);
        QSignalSpy presented(&vm, &LinkedAccountsViewModel::isSheetPresentedChanged);
        QSignalSpy suppressed(&vm, &LinkedAccountsViewModel::suppressSheetForOAuthChanged);
        vm.setSheetPresented(false);
        vm.setOAuthSheetSuppression(true);
        vm.setOAuthSheetSuppression(true);
        vm.cancelLinking();
        vm.cancelLinking();
        QCOMPARE(presented.size(), 1);
        QCOMPARE(suppressed.size(), 2);
    }
};

QTEST_MAIN(LinkedAccountsTest)
#include "tst_linkedaccounts.moc"
