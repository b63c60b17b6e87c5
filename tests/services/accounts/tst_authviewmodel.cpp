// AuthViewModel over the real AuthService and the local backend: start-up restore, password and
// browser sign-in with the order of their state changes, the messages users see, cancelling, and
// sign-out that always signs out locally.

#include "AccountsFixture.h"

#include "backend/auth/AuthClient.h"
#include "services/accounts/AuthService.h"
#include "services/accounts/AuthViewModel.h"

#include <QSignalSpy>

using namespace kestro;
using kestro::test::AccountsFixture;
using kestro::test::kWaitMs;
using kestro::test::run;
using kestro::test::start;

using OptText = std::optional<QString>;
using Phase = AuthViewModel::Phase;

namespace {

// Credentials shared by every test; createUser registers them on the local backend before any
// sign-in, and the "wrong" password used below is rejected against them.
const QString kEmail = QStringLiteral("mio@example.com");
const QString kPassword = QStringLiteral("kestro-pass");

// Profile row attached to the created user; its display_name is what displayName reports after
// sign-in and what the avatar initial "M" is taken from.
QJsonObject profile()
{
    return {{QStringLiteral("display_name"), QStringLiteral("mio")}, {QStringLiteral("handle"), QStringLiteral("mio")},
            {QStringLiteral("avatar_gradient"), QStringLiteral("#FF6952")}};
}

// Counts every notification of the view model.
struct AllSignals {
    // One spy per property declared on the view model, each watching that property's notify
    // signal.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    explicit AllSignals(AuthViewModel &vm)
    {
        const QMetaObject *meta = vm.metaObject();
        // Starting at propertyOffset skips the properties inherited from QObject, so only
        // AuthViewModel's own properties are watched. A signal that notifies several properties is
        // spied once per property, so each of its emissions counts once per property in total().
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
            spies.push_back(std::make_unique<QSignalSpy>(&vm, meta->property(i).notifySignal()));
    }
    int total() const
    {
        // Sums the emissions recorded by every spy since construction, so a caller compares totals
        // before and after a step to count notifications.
        int sum = 0;
        for (const auto &spy : spies)
            sum += int(spy->size());
        return sum;
    }
};

// Waits `wait` (or until `token` ends it), then runs `then` unless it was ended.
QCoro::Task<void> stepThen(std::chrono::milliseconds wait, CancellationToken token, std::function<void()> then)
{
    co_await sleepFor(wait, token);
    then();
}

// QVERIFY and QCOMPARE return from this helper on failure, so a failed check is logged against the
// test while the caller carries on.
void expectIdle(const AuthViewModel &vm)
{
    QVERIFY(!vm.isBusy());
    QCOMPARE(vm.activeOAuthProvider(), std::optional<AuthOAuthProvider>());
    QVERIFY(!vm.suppressLoginSheetForOAuth());
}

} // namespace

// Every slot builds its own AccountsFixture, so no backend users, routes, held replies or keychain
// contents carry from one test or data row to the next.
class AuthViewModelTest : public QObject {
    Q_OBJECT

private slots:
    // Constructing the view model alone sends nothing to the backend; the phase stays Booting with
    // every profile field empty until bootstrap runs.
    void startsBooting()
    {
        AccountsFixture f;
        AuthViewModel vm(*f.service);
        QCOMPARE(vm.phase(), Phase::Booting);
        QCOMPARE(vm.phaseName(), QStringLiteral("booting"));
        QVERIFY(!vm.email() && !vm.profileID() && !vm.avatarGradient() && !vm.displayName() && !vm.handle());
        QVERIFY(!vm.errorMessage());
        expectIdle(vm);
        QVERIFY(f.server.requests().isEmpty());
    }

    // A stored session is made by signing in through the service before rebuilding; the "profile
    // unreadable" row still ends signed in with the e-mail known but no profile ID or display
    // name.
    void bootstrap_data()
    {
        QTest::addColumn<bool>("signedInBefore");
        QTest::addColumn<bool>("profileFails");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("hasProfile");
        QTest::newRow("nothing stored") << false << false << QStringLiteral("signedOut") << false;
        QTest::newRow("stored session") << true << false << QStringLiteral("signedIn") << true;
        QTest::newRow("profile unreadable") << true << true << QStringLiteral("signedIn") << false;
    }

    void bootstrap()
    {
        QFETCH(bool, signedInBefore);
        QFETCH(bool, profileFails);
        QFETCH(QString, phase);
        QFETCH(bool, hasProfile);
        AccountsFixture f;
        f.createUser(kEmail, kPassword, profile());
        // The sign-in goes through the service, not a view model, so only what the service kept is
        // there for the bootstrap below to restore.
        if (signedInBefore)
            run(f.service->signIn(kEmail, kPassword));
        f.rebuild();
        if (profileFails)
            f.server.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/profiles"), localbackend::Reply{0, {}, {}, 0, true});
        AuthViewModel vm(*f.service);
        QSignalSpy busy(&vm, &AuthViewModel::isBusyChanged);
        run(vm.bootstrap());
        QCOMPARE(vm.phaseName(), phase);
        QCOMPARE(vm.email(), signedInBefore ? OptText(kEmail) : OptText());
        QCOMPARE(vm.profileID().has_value(), hasProfile);
        QCOMPARE(vm.displayName().has_value(), hasProfile);
        // Bootstrap never raises the busy flag in any row, whether or not a session is found.
        QCOMPARE(busy.size(), 0);
    }

    void passwordSignInIsSignedInBeforeBusyDrops()
    {
        AccountsFixture f;
        f.createUser(kEmail, kPassword, profile());
        AuthViewModel vm(*f.service);
        QList<bool> busyAtPhase;
        // Records isBusy at each phase change; a single entry of true proves the phase reaches
        // SignedIn while busy is still set, and busy drops only afterwards.
        connect(&vm, &AuthViewModel::phaseChanged, &vm, [&] { busyAtPhase.append(vm.isBusy()); });
        QSignalSpy busy(&vm, &AuthViewModel::isBusyChanged);
        run(vm.signIn(kEmail, kPassword));
        QCOMPARE(vm.phase(), Phase::SignedIn);
        QCOMPARE(busyAtPhase, QList<bool>{true});
        // Exactly two busy notifications: one on and one off.
        QCOMPARE(busy.size(), 2);
        QVERIFY(!vm.isBusy());
        QCOMPARE(vm.displayName(), OptText(QStringLiteral("mio")));
        QCOMPARE(vm.avatarInitial(), QStringLiteral("M"));
        // A successful sign-in leaves the session in the keychain.
        QVERIFY(f.keychainValue().has_value());
    }

    void signInFailureMessages_data()
    {
        // Status -1 overrides no route, so the local backend rejects the wrong password itself; 0
        // drops the connection; a positive status answers with an error body carrying the
        // email_not_confirmed code.
        QTest::addColumn<int>("status");        // 0: the connection drops
        QTest::addColumn<QString>("backendMessage");
        QTest::addColumn<QString>("shown");
        QTest::newRow("wrong password") << -1 << QString() << QStringLiteral("メールアドレスまたはパスワードが正しくありません");
        QTest::newRow("unconfirmed address") << 400 << QStringLiteral("Email not confirmed")
                                             << QStringLiteral("メールアドレスの確認が完了していません");
        QTest::newRow("no network") << 0 << QString() << QStringLiteral("ネットワークに接続できません。接続を確認してください");
    }

    void signInFailureMessages()
    {
        QFETCH(int, status);
        QFETCH(QString, backendMessage);
        QFETCH(QString, shown);
        AccountsFixture f;
        // No profile is needed because no row gets far enough to read one.
        f.createUser(kEmail, kPassword);
        if (status == 0)
            f.server.route(QStringLiteral("POST"), QStringLiteral("/auth/v1/token"), localbackend::Reply{0, {}, {}, 0, true});
        else if (status > 0)
            f.server.route(QStringLiteral("POST"), QStringLiteral("/auth/v1/token"),
                           localbackend::Reply::error(status, {{QStringLiteral("code"), QStringLiteral("email_not_confirmed")},
                                                               {QStringLiteral("msg"), backendMessage}}));
        AuthViewModel vm(*f.service);

        // A first failure, then a second: the old message is gone while the second runs.
        run(vm.signIn(kEmail, QStringLiteral("wrong")));
        QCOMPARE(vm.errorMessage(), OptText(shown));
        // Collects errorMessage each time busy turns on during the second attempt; one empty entry
        // shows the message is cleared exactly when the retry starts, and set again only when it
        // fails.
        QList<OptText> messageWhenBusy;
        connect(&vm, &AuthViewModel::isBusyChanged, &vm, [&] {
            if (vm.isBusy())
                messageWhenBusy.append(vm.errorMessage());
        });
        run(vm.signIn(kEmail, QStringLiteral("wrong")));
        QCOMPARE(messageWhenBusy, QList<OptText>{OptText()});
        QCOMPARE(vm.errorMessage(), OptText(shown));
        // A failed sign-in leaves the phase where it was, and no bootstrap ran here, so it is
        // still Booting.
        QCOMPARE(vm.phase(), Phase::Booting);
        QVERIFY(!vm.isBusy());
    }

    void oauthSignInTiming()
    {
        AccountsFixture f;
        const QString userId = f.server.createUser(kEmail, kPassword);
        f.addIdentity(userId, QStringLiteral("google"));
        AuthViewModel vm(*f.service);
        // Snapshot taken at each phase change; the provider is read through the Qt property system
        // as a string, which is why it compares with "google".
        struct Seen { bool busy; bool suppressed; QString provider; };
        QList<Seen> atPhase;
        connect(&vm, &AuthViewModel::phaseChanged, &vm, [&] {
            atPhase.append({vm.isBusy(), vm.suppressLoginSheetForOAuth(), vm.property("activeOAuthProvider").toString()});
        });
        QSignalSpy suppression(&vm, &AuthViewModel::suppressLoginSheetForOAuthChanged);

        // start runs the sign-in without waiting for it and returns a handle whose done() the
        // checks below poll.
        auto signingIn = start(vm.signInWithOAuth(AuthOAuthProvider::Google));
        QVERIFY(vm.isBusy());
        QVERIFY(vm.suppressLoginSheetForOAuth());
        QCOMPARE(vm.activeOAuthProvider(), std::optional(AuthOAuthProvider::Google));
        // The sheet steps aside before the browser is asked for anything.
        QTest::qWait(150);
        QVERIFY(f.opened.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(f.opened.size(), 1, kWaitMs);

        // follow turns the opened page into the callback URL the provider would send back, and
        // handleOpenURL returns true when an active flow accepts it.
        QVERIFY(AuthService::handleOpenURL(f.follow(f.opened.first())));
        QTRY_VERIFY_WITH_TIMEOUT(signingIn.done(), kWaitMs);
        QCOMPARE(vm.phase(), Phase::SignedIn);
        // One phase change, made while busy and suppression were both still on, so the sheet never
        // reappears before the signed-in screen.
        QCOMPARE(atPhase.size(), 1);
        QVERIFY(atPhase.first().busy && atPhase.first().suppressed);
        QCOMPARE(atPhase.first().provider, QStringLiteral("google"));
        expectIdle(vm);
        // Suppression turned on once and off once.
        QCOMPARE(suppression.size(), 2);
        QVERIFY(!vm.errorMessage());
    }

    void oauthEndings_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("pagesOpened");
        QTest::addColumn<OptText>("message");
        QTest::newRow("browser cannot open") << QStringLiteral("noBrowser") << 0
                                             << OptText(QStringLiteral("ログイン画面を開けませんでした。もう一度お試しください"));
        QTest::newRow("cancelled while the page shows") << QStringLiteral("cancelWaiting") << 1 << OptText();
        QTest::newRow("cancelled during the pause") << QStringLiteral("cancelPause") << 0 << OptText();
        QTest::newRow("provider reports an error") << QStringLiteral("providerError") << 1
                                                   << OptText(QStringLiteral("ログインのコールバックを受け取れませんでした"));
    }

    void oauthEndings()
    {
        QFETCH(QString, ending);
        QFETCH(int, pagesOpened);
        QFETCH(OptText, message);
        AccountsFixture f;
        // With browserOpens false the browser refuses to start; ignoreMessage both silences and
        // requires that exact critical log, so the row fails if it is not emitted.
        f.browserOpens = ending != QLatin1String("noBrowser");
        if (!f.browserOpens)
            QTest::ignoreMessage(QtCriticalMsg, "OAuth: ASWebAuthenticationSession.start() returned false");
        AuthViewModel vm(*f.service);
        auto signingIn = start(vm.signInWithOAuth(AuthOAuthProvider::Apple));
        // At 100 ms the flow is still in its pause before the browser, so no page is opened in
        // this row.
        if (ending == QLatin1String("cancelPause")) {
            QTest::qWait(100);
            vm.cancelOAuth();
            expectIdle(vm);
        } else if (ending == QLatin1String("cancelWaiting")) {
            QTRY_COMPARE_WITH_TIMEOUT(f.opened.size(), 1, kWaitMs);
            vm.cancelOAuth();
            expectIdle(vm);
        } else if (ending == QLatin1String("providerError")) {
            QTRY_COMPARE_WITH_TIMEOUT(f.opened.size(), 1, kWaitMs);
            // A callback carrying an error parameter instead of a code ends the flow with the
            // callback-failure message.
            QVERIFY(AuthService::handleOpenURL(QUrl(QStringLiteral(
                "com.orbem.kestro.mac://auth/callback?error=access_denied&error_description=access%20denied"))));
        }
        QTRY_VERIFY_WITH_TIMEOUT(signingIn.done(), kWaitMs);
        QTest::qWait(500);   // well past the pause: nothing opens late
        // The page count is checked only after the wait, so a pause that was cancelled must not
        // open a page late.
        QCOMPARE(f.opened.size(), pagesOpened);
        QCOMPARE(vm.errorMessage(), message);
        // Every ending, with or without a message, leaves the phase unchanged and the service
        // without an active flow.
        QCOMPARE(vm.phase(), Phase::Booting);
        expectIdle(vm);
        QVERIFY(!f.service->hasActiveOAuthFlow());
    }

    // Each row holds the reply of one request that follows the callback: the code exchange, or the
    // profile read after it.
    void cancelOnceTheCallbackIsBackEndsSignedIn_data()
    {
        QTest::addColumn<QString>("heldPath");
        QTest::newRow("the code exchange on its way") << QStringLiteral("/auth/v1/token");
        QTest::newRow("the exchange answered, the profile read on its way") << QStringLiteral("/rest/v1/profiles");
    }

    // "キャンセル" or Escape after the browser handed back its callback: there is no browser left
    // to stop, and the sign-in ends signed in. Never the session kept (keychain, the token on
    // every request, signed in at the next start) behind a screen that shows nobody.
    void cancelOnceTheCallbackIsBackEndsSignedIn()
    {
        QFETCH(QString, heldPath);
        AccountsFixture f;
        const QString userId = f.createUser(kEmail, kPassword, profile());
        f.addIdentity(userId, QStringLiteral("google"));
        AuthViewModel vm(*f.service);
        auto signingIn = start(vm.signInWithOAuth(AuthOAuthProvider::Google));
        QTRY_COMPARE_WITH_TIMEOUT(f.opened.size(), 1, kWaitMs);
        const QUrl callback = f.follow(f.opened.first());
        // Only replies to the held path are kept back, so the callback itself is still processed
        // up to that request.
        f.server.holdReplies(
            [heldPath](const localbackend::RecordedRequest &request) { return request.path == heldPath; });
        QVERIFY(AuthService::handleOpenURL(callback));
        // Waiting for exactly one held reply guarantees the cancel below lands after the callback
        // was accepted.
        QTRY_COMPARE_WITH_TIMEOUT(f.server.heldReplyCount(), 1, kWaitMs);

        // Cancelling now only makes the view model idle at once; the exchange already under way
        // still runs to its end.
        vm.cancelOAuth();
        expectIdle(vm);
        // The predicate is cleared before release so that requests made after the held one, such
        // as the profile read, are answered normally.
        f.server.holdReplies({});
        f.server.releaseHeldReplies();
        QTRY_VERIFY_WITH_TIMEOUT(signingIn.done(), kWaitMs);

        QCOMPARE(vm.phase(), Phase::SignedIn);
        QCOMPARE(vm.email(), OptText(kEmail));
        QCOMPARE(vm.displayName(), OptText(QStringLiteral("mio")));
        QVERIFY(!vm.errorMessage());
        expectIdle(vm);
        // The client's live session, the keychain copy and the view model must all name the same
        // user, or the screen would disagree with what is stored.
        const auto &held = f.client->auth().currentSession();
        QVERIFY(held);
        QCOMPARE(held->user.id, userId);
        const OptText stored = f.keychainValue();
        QVERIFY(stored && stored->contains(held->refreshToken));
        QVERIFY(!f.service->hasActiveOAuthFlow());
    }

    void equalWritesNotifyNobody()
    {
        AccountsFixture f;
        f.createUser(kEmail, kPassword, profile());
        AuthViewModel vm(*f.service);
        run(vm.bootstrap());
        // The spies are made after the first bootstrap so its changes are not counted; cancelling
        // with no flow, twice, and bootstrapping again must emit nothing.
        AllSignals spies(vm);
        vm.cancelOAuth();
        vm.cancelOAuth();
        run(vm.bootstrap());
        QCOMPARE(spies.total(), 0);

        run(vm.signIn(kEmail, kPassword));
        const int afterSignIn = spies.total();
        run(vm.signIn(kEmail, kPassword));
        // Only the busy flag moves on a repeat of the same sign-in.
        QCOMPARE(spies.total() - afterSignIn, 2);
    }

    // Both rows fail the logout on the backend, one with a 500 answer and one with a dropped
    // connection; neither may stop the local sign-out.
    void signOutClearsEverythingEvenOffline_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::newRow("logout refused") << false;
        QTest::newRow("no network") << true;
    }

    void signOutClearsEverythingEvenOffline()
    {
        QFETCH(bool, drop);
        AccountsFixture f;
        f.createUser(kEmail, kPassword, profile());
        AuthViewModel vm(*f.service);
        run(vm.signIn(kEmail, kPassword));
        run(vm.signIn(kEmail, QStringLiteral("wrong")));   // leaves a message that sign-out keeps
        QVERIFY(f.keychainValue().has_value());
        f.server.route(QStringLiteral("POST"), QStringLiteral("/auth/v1/logout"),
                       drop ? localbackend::Reply{0, {}, {}, 0, true}
                            : localbackend::Reply::error(500, {{QStringLiteral("msg"), QStringLiteral("unavailable")}}));

        // Sign-out clears phase, profile fields and keychain whatever the backend answered, but
        // leaves errorMessage as it was.
        run(vm.signOut());
        QCOMPARE(vm.phase(), Phase::SignedOut);
        QVERIFY(!vm.email() && !vm.profileID() && !vm.avatarGradient() && !vm.displayName() && !vm.handle());
        QCOMPARE(vm.errorMessage(), OptText(QStringLiteral("メールアドレスまたはパスワードが正しくありません")));
        // A dropped connection may be retried by the network layer; every attempt is global.
        const auto logouts = f.server.requests(QStringLiteral("POST"), QStringLiteral("/auth/v1/logout"));
        QVERIFY(!logouts.isEmpty());
        for (const auto &logout : logouts)
            QCOMPARE(logout.queryValue(QStringLiteral("scope")), QStringLiteral("global"));

        // Nothing is left to restore.
        QCOMPARE(f.keychainValue(), OptText());
        // A rebuilt fixture and a new view model must find nothing to restore and end signed out.
        f.rebuild();
        AuthViewModel next(*f.service);
        run(next.bootstrap());
        QCOMPARE(next.phase(), Phase::SignedOut);
    }

    // What must reach the backend before the sign-out (the playback row's stop) runs first while
    // the session still holds, and is waited for only so long, whatever it waits on itself.
    void signOutWaitsForItsFirstStepWithinItsLimit_data()
    {
        // The limit is 200 ms when the step sleeps for an hour, and 20 s when it sleeps 100 ms, so
        // only the hanging row runs into it.
        QTest::addColumn<bool>("hangs");
        QTest::newRow("a step that ends") << false;
        QTest::newRow("a step that never ends") << true;
    }
    void signOutWaitsForItsFirstStepWithinItsLimit()
    {
        QFETCH(bool, hangs);
        AccountsFixture f;
        f.createUser(kEmail, kPassword, profile());
        AuthViewModel vm(*f.service);
        run(vm.signIn(kEmail, kPassword));
        CancellationSource endOfTest;
        int logoutsSeenByStep = -1;
        vm.setBeforeSignOutLimit(hangs ? std::chrono::milliseconds(200) : std::chrono::milliseconds(20000));
        // The step captures the end-of-test token so its sleep can be ended once the checks are
        // done.
        vm.setBeforeSignOut([&, token = endOfTest.token()]() -> QCoro::Task<void> {
            return stepThen(hangs ? std::chrono::hours(1) : std::chrono::milliseconds(100), token, [&] {
                // Records how many logout requests the backend had seen when the step finished; -1
                // stays if it never finished before the checks.
                logoutsSeenByStep =
                    int(f.server.requests(QStringLiteral("POST"), QStringLiteral("/auth/v1/logout")).size());
            });
        });

        // The longer 10 s limit for run leaves room for the 200 ms cap and the backend calls.
        run(vm.signOut(), 10000);
        QCOMPARE(vm.phase(), Phase::SignedOut);
        QVERIFY(!vm.profileID());
        // Exactly one logout either way: a step cut off by the limit still lets the sign-out reach
        // the backend once.
        QCOMPARE(f.server.requests(QStringLiteral("POST"), QStringLiteral("/auth/v1/logout")).size(), qsizetype(1));
        // Within its limit the step is done before the backend hears of the sign-out.
        QCOMPARE(logoutsSeenByStep, hangs ? -1 : 0);
        // Ends the hanging sleep, and the short wait lets the step's coroutine unwind before the
        // fixture and locals it references go out of scope.
        endOfTest.cancel();
        QTest::qWait(20);
    }

    void avatarInitial_data()
    {
        QTest::addColumn<OptText>("displayName");
        QTest::addColumn<OptText>("email");
        QTest::addColumn<QString>("initial");
        // Rows cover trimming of leading blanks, falling back from a blank name to the trimmed
        // e-mail, non-Latin letters kept as they are, "?" when both are missing or blank, full
        // upper-casing that turns one letter into two, and a base letter with a combining accent
        // taken as one character.
        QTest::newRow("blanks then a latin letter") << OptText(QStringLiteral("  \n mio")) << OptText() << QStringLiteral("M");
        QTest::newRow("blank name falls to the e-mail") << OptText(QStringLiteral("   ")) << OptText(QStringLiteral(" zed@x.jp"))
                                                        << QStringLiteral("Z");
        QTest::newRow("japanese name") << OptText(QStringLiteral("さくら")) << OptText(QStringLiteral("a@b.c")) << QStringLiteral("さ");
        QTest::newRow("nothing") << OptText() << OptText() << QStringLiteral("?");
        QTest::newRow("both blank") << OptText(QStringLiteral(" ")) << OptText(QStringLiteral("\t")) << QStringLiteral("?");
        QTest::newRow("full upper-casing") << OptText(QStringLiteral("ßen")) << OptText() << QStringLiteral("SS");
        QTest::newRow("one perceived character") << OptText(QStringLiteral("e\u0301mi")) << OptText() << QStringLiteral("E\u0301");
    }

    void avatarInitial()
    {
        QFETCH(OptText, displayName);
        QFETCH(OptText, email);
        QFETCH(QString, initial);
        // avatarInitialFor is static, so these rows need no fixture or view model.
        QCOMPARE(AuthViewModel::avatarInitialFor(displayName, email), initial);
    }
};

// The moc include is needed because the Q_OBJECT test class is defined in this .cpp rather than in
// a header.
QTEST_MAIN(AuthViewModelTest)
#include "tst_authviewmodel.moc"
