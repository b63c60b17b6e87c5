// The login view, the linked-accounts sheet and its host, loaded from the Kestro.Accounts module
// with the real view models over the local backend: what each state shows, which controls are
// enabled, what the controls send, and renders of every state for a look.

#include "base/UserDefaults.h"
#include "environment/AppEnvironment.h"
#include "platform/musickit/LinuxMusicKit.h"
#include "services/accounts/AccountsFixture.h"

#include "services/accounts/AuthService.h"
#include "services/accounts/AuthViewModel.h"
#include "services/accounts/LinkedAccountsViewModel.h"
#include "services/applemusic/AppleMusicAuthService.h"
#include "support/QmlHarness.h"
#include "ui/QmlModules.h"

#include <QDir>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

using namespace kestro;
using kestro::test::AccountsFixture;
using kestro::test::kWaitMs;
using kestro::test::run;

namespace {

// The fixture's user is created with this pair and userWith signs in with it, so the tests that
// set or type these values send credentials the local backend accepts.
const QString kEmail = QStringLiteral("mio@example.com");
const QString kPassword = QStringLiteral("kestro-pass");

// One window with one view of the module in it, on the shared QML harness.
struct Views {
    // engine and window are references into h, so h has to be declared before them; members are
    // built in declaration order, which makes h exist by the time they bind.
    test::QmlHarness h;
    QQmlEngine &engine = h.engine;
    QQuickWindow &window = h.window;
    // Declared after h, so it is destroyed before the harness and its window. It stays null unless
    // a test fills it, as hostCapsuleAndClicks does with a click-counting MouseArea.
    std::unique_ptr<QQuickItem> beneath;   // window content under a host

    // The window is resized first, so the new view lays out at the requested size from the start.
    // The file is resolved inside the module directory: "AuthLoginView.qml" becomes
    // "Kestro/Accounts/AuthLoginView.qml". Callers get whatever createFile returns and check it
    // themselves.
    QQuickItem *load(const QString &file, const QVariantMap &properties, QSize size)
    {
        window.resize(size);
        return h.createFile(QStringLiteral("Kestro/Accounts/") + file, properties);
    }

    // Whether every popup in the window is at rest: closed, or open with its entrance finished.
    bool popupsSettled() const
    {
        // A lambda cannot name itself, so it takes itself as its first argument to recurse. Popups
        // are plain QObjects rather than visual children, so each item's QObject children are
        // checked for one that is visible but not yet "opened", meaning its entrance is still
        // running.
        const auto settled = [](auto &&self, QQuickItem *item) -> bool {
            for (QObject *child : item->children()) {
                if (child->inherits("QQuickPopup") && child->property("visible").toBool()
                    && !child->property("opened").toBool())
                    return false;
            }
            // Only visual children are followed downward; popups are caught one level up, through
            // the QObject children of the item that holds them.
            for (QQuickItem *next : item->childItems()) {
                if (!self(self, next))
                    return false;
            }
            return true;
        };
        // The walk starts at the content item, the same root that findInWindow searches for popup
        // content.
        return settled(settled, window.contentItem());
    }

    void save(const QString &name)
    {
        // Each wait gives up after 5 s. A failed QTRY records the failure and returns from save
        // alone, so no render is taken and the calling test carries on.
        QTRY_VERIFY_WITH_TIMEOUT(window.isExposed(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(popupsSettled(), 5000);
        // Renders are filed under the "ui_accounts" group with the caller's name, for example
        // "login-idle".
        h.save(QStringLiteral("ui_accounts"), name);
    }

    // Thin forwarders to the harness, so test bodies only work with Views.
    void type(const QString &text) { h.type(text); }
    void click(QQuickItem *item) { h.click(item); }
};

// Depth-first, pre-order search by objectName that returns the first match. A null root gives
// null, so a lookup under a missing parent yields null rather than crashing inside find. Only
// visual children are searched, so popup content is reached through findInWindow.
QQuickItem *find(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = find(child, name))
            return found;
    }
    return nullptr;
}

// Popups put their content under the window's overlay, not under the host.
QQuickItem *findInWindow(QQuickWindow &window, const QString &name)
{
    // Searching from the window's content item instead of the host reaches items that a popup puts
    // outside the host's subtree.
    return find(window.contentItem(), name);
}

// Reads the "text" of a named descendant, "label" by default. A missing item or descendant gives
// "(missing)", so a QCOMPARE prints a readable mismatch instead of dereferencing null.
QString textOf(QQuickItem *item, const char *child = "label")
{
    QQuickItem *label = item ? find(item, QString::fromLatin1(child)) : nullptr;
    return label ? label->property("text").toString() : QStringLiteral("(missing)");
}

// The reply is taken by value and the delay is set on that copy. The tests use 800 to 1500 ms,
// long enough to inspect a busy state before the answer arrives.
localbackend::Reply slowly(localbackend::Reply reply, int ms)
{
    reply.delayMs = ms;
    return reply;
}

// Creates and signs in a user whose identities and address match the arguments. The "email" entry
// in providers adds nothing: the e-mail identity is the one createUser makes, and removeAt(0)
// drops it when "email" is absent. Example: {"google"} adds a google identity, then identities
// [email, google] become [google].
QString userWith(AccountsFixture &f, const QStringList &providers, const QJsonValue &email = QJsonValue::Undefined)
{
    const QString userId = f.createUser(kEmail, kPassword);
    for (const QString &provider : providers) {
        if (provider != QLatin1String("email"))
            f.addIdentity(userId, provider);
    }
    // Sign-in happens before any route is overridden, so it runs against the unedited user; only
    // later fetches see the edited record.
    run(f.service->signIn(kEmail, kPassword));
    QJsonObject user = f.server.user(userId);
    if (!providers.contains(QStringLiteral("email"))) {
        QJsonArray identities = user.value(QStringLiteral("identities")).toArray();
        identities.removeAt(0);
        user.insert(QStringLiteral("identities"), identities);
    }
    // The default Undefined is not null, so the address is kept; only an explicit QJsonValue::Null
    // removes it.
    if (email.isNull())
        user.remove(QStringLiteral("email"));
    // The user fetch is overridden only when the record was edited; otherwise the server's own
    // answer already matches the arguments.
    if (!providers.contains(QStringLiteral("email")) || email.isNull())
        f.server.route(QStringLiteral("GET"), QStringLiteral("/auth/v1/user"), localbackend::Reply::json(user));
    return userId;
}

} // namespace

// Each test makes its own fixture, view models and Views, so the only state shared between tests
// is the style and modules set up once, plus the stored defaults that
// consentPanelWithdrawsTheConsent writes.
class AccountsViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The style has to be chosen before any Controls item is created, and fixing it keeps
        // renders and measured opacities the same on every platform.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        // Registered once, before any test loads a file from the modules.
        registerQmlModules();
    }

    // ---- login view ---------------------------------------------------------------------------

    void loginButtonFollowsTheFields_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("sentEmail");
        // With an empty field the button stays off and Return sends nothing, so sentEmail is never
        // compared in these rows.
        QTest::newRow("both empty") << QString() << QString() << false << QString();
        QTest::newRow("no password") << kEmail << QString() << false << QString();
        QTest::newRow("no e-mail") << QString() << kPassword << false << QString();
        // Three spaces count as a typed address for enabling, even though trimming leaves nothing
        // to send.
        QTest::newRow("blank e-mail counts as typed") << QStringLiteral("   ") << kPassword << true << QString();
        // The address is sent with its tab, newlines and spaces trimmed, while the password,
        // padding and inner space included, must arrive exactly as set.
        QTest::newRow("e-mail trimmed, password kept") << QStringLiteral(" \t") + kEmail + QStringLiteral(" \n")
                                                       << QStringLiteral("  pass word ") << true << kEmail;
    }

    void loginButtonFollowsTheFields()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, enabled);
        QFETCH(QString, sentEmail);
        AccountsFixture f;
        AuthViewModel auth(*f.service);
        Views v;
        // A fresh fixture with no user: only the request body is checked, not whether the sign-in
        // succeeds.
        QQuickItem *view = v.load(QStringLiteral("AuthLoginView.qml"), {{QStringLiteral("auth"), QVariant::fromValue(&auth)}},
                                  QSize(520, 720));
        QVERIFY(view);
        // Setting the view's properties directly reaches states that typing cannot easily produce,
        // such as a whitespace-only address.
        view->setProperty("email", email);
        view->setProperty("password", password);
        QQuickItem *login = find(view, QStringLiteral("loginButton"));
        QCOMPARE(login->isEnabled(), enabled);

        // Return presses the login button, and only when it is enabled.
        QTest::keyClick(&v.window, Qt::Key_Return);
        // For a disabled button the expected count of 0 holds at once, so this wait alone cannot
        // show that nothing was sent.
        QTRY_COMPARE_WITH_TIMEOUT(f.server.requests(QStringLiteral("POST"), QStringLiteral("/auth/v1/token")).size(),
                                  enabled ? 1 : 0, kWaitMs);
        if (!enabled) {
            // The short wait gives a stray request time to arrive; requests() without arguments
            // then covers every method and path, not just the token endpoint.
            QTest::qWait(100);
            QVERIFY(f.server.requests().isEmpty());
            return;
        }
        // Parses the body of the first token request; the enabled rows expect exactly one.
        const QJsonObject body = QJsonDocument::fromJson(
            f.server.requests(QStringLiteral("POST"), QStringLiteral("/auth/v1/token")).first().body).object();
        QCOMPARE(body.value(QStringLiteral("email")).toString(), sentEmail);
        QCOMPARE(body.value(QStringLiteral("password")).toString(), password);
    }

    void typingFillsTheFieldsAndSignsIn()
    {
        AccountsFixture f;
        f.createUser(kEmail, kPassword);
        AuthViewModel auth(*f.service);
        Views v;
        QQuickItem *view = v.load(QStringLiteral("AuthLoginView.qml"), {{QStringLiteral("auth"), QVariant::fromValue(&auth)}},
                                  QSize(520, 720));
        // Taken before any focus change, so it shows the view's resting state.
        v.save(QStringLiteral("login-idle"));
        v.click(find(view, QStringLiteral("emailField")));
        v.type(kEmail);
        v.click(find(view, QStringLiteral("passwordField")));
        v.type(kPassword);
        // Checks that typing into the fields flows back into the view's properties.
        QCOMPARE(view->property("email").toString(), kEmail);
        QCOMPARE(view->property("password").toString(), kPassword);
        v.click(find(view, QStringLiteral("loginButton")));
        QTRY_COMPARE_WITH_TIMEOUT(auth.phase(), AuthViewModel::Phase::SignedIn, kWaitMs);
    }

    // Keyboard only: Tab walks the provider buttons (named by their labels, ringed), the two
    // fields and the login button, which Space presses; Return on a provider button starts that
    // provider, not the form's login.
    void signingInFromTheKeyboard()
    {
        AccountsFixture f;
        f.createUser(kEmail, kPassword);
        AuthViewModel auth(*f.service);
        Views v;
        QQuickItem *view = v.load(QStringLiteral("AuthLoginView.qml"), {{QStringLiteral("auth"), QVariant::fromValue(&auth)}},
                                  QSize(520, 720));
        QQuickItem *google = find(view, QStringLiteral("google-sign-in"));
        QQuickItem *apple = find(view, QStringLiteral("apple-sign-in"));
        // Focus starts on the first provider button with a Tab reason; from there each Tab moves
        // one stop: the second provider, the e-mail field, the password field, then the login
        // button.
        google->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(google->hasActiveFocus());
        // Accessible.name is an attached property, so it is read through QQmlProperty with the
        // item's QML context; QObject::property cannot reach it.
        QCOMPARE(QQmlProperty(google, QStringLiteral("Accessible.name"), qmlContext(google)).read().toString(),
                 QStringLiteral("Googleで続ける"));
        QVERIFY(find(google, QStringLiteral("focusRing"))->isVisible());
        QTest::keyClick(&v.window, Qt::Key_Tab);
        QTRY_VERIFY(apple->hasActiveFocus());
        v.save(QStringLiteral("login-keyboard-focus"));

        QTest::keyClick(&v.window, Qt::Key_Tab);
        QQuickItem *email = find(view, QStringLiteral("emailField"));
        QTRY_VERIFY(email->hasActiveFocus());
        v.type(kEmail);
        QTest::keyClick(&v.window, Qt::Key_Tab);
        // Only the e-mail field's focus is checked; the property comparison that follows shows
        // this text reached the password field.
        v.type(kPassword);
        QCOMPARE(view->property("email").toString(), kEmail);
        QCOMPARE(view->property("password").toString(), kPassword);
        QTest::keyClick(&v.window, Qt::Key_Tab);
        QTRY_VERIFY(find(view, QStringLiteral("loginButton"))->hasActiveFocus());
        QTest::keyClick(&v.window, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(auth.phase(), AuthViewModel::Phase::SignedIn, kWaitMs);
    }

    void returnOnAProviderStartsThatProvider()
    {
        AccountsFixture f;
        AuthViewModel auth(*f.service);
        Views v;
        QQuickItem *view = v.load(QStringLiteral("AuthLoginView.qml"), {{QStringLiteral("auth"), QVariant::fromValue(&auth)}},
                                  QSize(520, 720));
        // With both fields filled the form's login is enabled, so an empty token log shows Return
        // went to the focused provider and not to the form.
        view->setProperty("email", kEmail);
        view->setProperty("password", kPassword);
        QQuickItem *apple = find(view, QStringLiteral("apple-sign-in"));
        apple->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(apple->hasActiveFocus());
        QTest::keyClick(&v.window, Qt::Key_Return);
        QCOMPARE(auth.property("activeOAuthProvider").toString(), QStringLiteral("apple"));
        QVERIFY(f.server.requests(QStringLiteral("POST"), QStringLiteral("/auth/v1/token")).isEmpty());
        // Ends the started provider flow so it does not outlive the fixture.
        auth.cancelOAuth();
    }

    void busyAndErrorLooks()
    {
        AccountsFixture f;
        f.createUser(kEmail, kPassword);
        AuthViewModel auth(*f.service);
        Views v;
        QQuickItem *view = v.load(QStringLiteral("AuthLoginView.qml"), {{QStringLiteral("auth"), QVariant::fromValue(&auth)}},
                                  QSize(520, 760));
        view->setProperty("email", kEmail);
        // A wrong password makes the backend refuse the sign-in, which brings up the error message
        // checked next.
        view->setProperty("password", QStringLiteral("wrong"));
        v.click(find(view, QStringLiteral("loginButton")));
        QQuickItem *error = find(view, QStringLiteral("errorMessage"));
        QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), kWaitMs);
        QCOMPARE(error->property("text").toString(), QStringLiteral("メールアドレスまたはパスワードが正しくありません"));
        v.save(QStringLiteral("login-error"));

        // The next attempt takes the message away as it starts; while it runs, every sign-in
        // button is off and the provider buttons dim.
        f.server.route(QStringLiteral("POST"), QStringLiteral("/auth/v1/token"),
                       slowly(localbackend::Reply::error(400, {{QStringLiteral("msg"), QStringLiteral("Invalid login credentials")}}), 1500));
        v.click(find(view, QStringLiteral("loginButton")));
        QTRY_VERIFY_WITH_TIMEOUT(auth.isBusy(), kWaitMs);
        QVERIFY(!error->isVisible());
        QQuickItem *google = find(view, QStringLiteral("google-sign-in"));
        QQuickItem *apple = find(view, QStringLiteral("apple-sign-in"));
        QQuickItem *login = find(view, QStringLiteral("loginButton"));
        QVERIFY(!google->isEnabled() && !apple->isEnabled() && !login->isEnabled());
        // Exact comparisons: both provider buttons are set to 0.55 while a password sign-in runs.
        QCOMPARE(google->opacity(), 0.55);
        QCOMPARE(apple->opacity(), 0.55);
        // The login button keeps its usual label while busy, and the OAuth cancel button stays
        // hidden because no provider flow is running.
        QCOMPARE(textOf(login, "loginLabel"), QStringLiteral("ログイン"));
        QVERIFY(!find(view, QStringLiteral("cancelOAuth"))->isVisible());
        v.save(QStringLiteral("login-busy-password"));
        // Once the delayed refusal lands, the error message is back.
        QTRY_VERIFY_WITH_TIMEOUT(!auth.isBusy(), kWaitMs);
        QVERIFY(error->isVisible());
    }

    void activeProviderLook()
    {
        AccountsFixture f;
        AuthViewModel auth(*f.service);
        Views v;
        QQuickItem *view = v.load(QStringLiteral("AuthLoginView.qml"), {{QStringLiteral("auth"), QVariant::fromValue(&auth)}},
                                  QSize(520, 760));
        QQuickItem *google = find(view, QStringLiteral("google-sign-in"));
        QQuickItem *apple = find(view, QStringLiteral("apple-sign-in"));
        QQuickItem *cancel = find(view, QStringLiteral("cancelOAuth"));
        QVERIFY(!cancel->isVisible());
        QCOMPARE(textOf(google), QStringLiteral("Googleで続ける"));
        QCOMPARE(textOf(apple), QStringLiteral("Appleで続ける"));

        v.click(google);
        // The view model suppresses the login sheet as soon as a provider flow starts.
        QVERIFY(auth.suppressLoginSheetForOAuth());
        QCOMPARE(textOf(google), QStringLiteral("ログイン中…"));
        // The active provider stays at full opacity while the other dims; its title property keeps
        // the idle label while the shown label changes.
        QCOMPARE(google->opacity(), 1.0);
        QCOMPARE(apple->opacity(), 0.55);
        QCOMPARE(google->property("title").toString(), QStringLiteral("Googleで続ける"));
        QVERIFY(find(google, QStringLiteral("spinner"))->isVisible());
        QVERIFY(cancel->isVisible());

        // Escape is the cancel button; cancelled in the pause, no browser opens.
        QTest::keyClick(&v.window, Qt::Key_Escape);
        QVERIFY(!auth.isBusy());
        QVERIFY(!cancel->isVisible());
        QCOMPARE(textOf(google), QStringLiteral("Googleで続ける"));
        // After waiting 600 ms, an empty opened list shows that no URL was handed on.
        QTest::qWait(600);
        QVERIFY(f.opened.isEmpty());
        QVERIFY(!find(view, QStringLiteral("errorMessage"))->isVisible());

        // Started again only for the render, then cancelled so the flow ends with the test.
        v.click(google);
        v.save(QStringLiteral("login-google-active"));
        auth.cancelOAuth();
    }

    // The shell's login sheet shows this view, built anew for every presentation.
    void loginSheetStartsEmptyEachTime()
    {
        AccountsFixture f;
        AuthViewModel auth(*f.service);
        Views v;
        // The sheet belongs to the shell module, so it is loaded by its resource URL rather than
        // through load.
        QQmlComponent component(&v.engine, QUrl(QStringLiteral("qrc:/qt/qml/Kestro/Shell/LoginSheet.qml")));
        std::unique_ptr<QObject> sheet(component.createWithInitialProperties({{QStringLiteral("auth"), QVariant::fromValue(&auth)}}));
        QVERIFY2(sheet, qPrintable(component.errorString()));
        v.window.resize(1000, 800);
        // The QObject parent and the QML "parent" property are set separately; the second places
        // the sheet inside the window's content.
        sheet->setParent(v.window.contentItem());
        sheet->setProperty("parent", QVariant::fromValue(v.window.contentItem()));
        v.window.show();
        QMetaObject::invokeMethod(sheet.get(), "open");
        QTRY_VERIFY_WITH_TIMEOUT(findInWindow(v.window, QStringLiteral("authLoginView")), kWaitMs);
        QQuickItem *view = findInWindow(v.window, QStringLiteral("authLoginView"));
        // Lower bounds on the sheet's size once the view is inside it.
        QVERIFY(sheet->property("width").toReal() >= 440);
        QVERIFY(sheet->property("height").toReal() >= 560);
        v.save(QStringLiteral("login-sheet"));
        // A marker on the first view: if the sheet reused that view after closing, the address
        // would still be there on reopening.
        view->setProperty("email", kEmail);

        QMetaObject::invokeMethod(sheet.get(), "close");
        // Waiting until the view can no longer be found shows it was removed on close, not just
        // hidden.
        QTRY_VERIFY_WITH_TIMEOUT(!findInWindow(v.window, QStringLiteral("authLoginView")), kWaitMs);
        QMetaObject::invokeMethod(sheet.get(), "open");
        QTRY_VERIFY_WITH_TIMEOUT(findInWindow(v.window, QStringLiteral("authLoginView")), kWaitMs);
        QCOMPARE(findInWindow(v.window, QStringLiteral("authLoginView"))->property("email").toString(), QString());
    }

    // ---- linked accounts ----------------------------------------------------------------------

    void identityRows_data()
    {
        QTest::addColumn<QStringList>("providers");
        QTest::addColumn<bool>("withEmail");
        QTest::addColumn<QString>("emailSubtitle");
        QTest::addColumn<QString>("googleSubtitle");
        QTest::addColumn<QString>("googleButton");
        QTest::addColumn<bool>("googleEnabled");
        QTest::addColumn<double>("googleOpacity");
        QTest::addColumn<QString>("googleTooltip");
        QTest::addColumn<QString>("appleSubtitle");
        QTest::addColumn<QString>("appleButton");
        QTest::addColumn<bool>("appleEnabled");
        // The address is the e-mail row's subtitle; google shows linked with an enabled unlink
        // button and no tooltip; apple is not linked.
        QTest::newRow("email and google")
            << QStringList{QStringLiteral("email"), QStringLiteral("google")} << true << kEmail << QStringLiteral("連携済み")
            << QStringLiteral("解除") << true << 1.0 << QString() << QStringLiteral("未連携") << QStringLiteral("連携する") << true;
        // The address exists but has no e-mail identity, so the e-mail row shows not-linked with
        // the address; google is the only identity left, so its unlink button is off at half
        // opacity and carries a tooltip.
        QTest::newRow("google only")
            << QStringList{QStringLiteral("google")} << true << QStringLiteral("未連携 · ") + kEmail << QStringLiteral("連携済み")
            << QStringLiteral("解除") << false << 0.5 << QStringLiteral("最後のログイン方法は解除できません")
            << QStringLiteral("未連携") << QStringLiteral("連携する") << true;
        // With the address removed, the e-mail row shows linked without an address, and google
        // offers linking.
        QTest::newRow("email identity without an address")
            << QStringList{QStringLiteral("email")} << false << QStringLiteral("連携済み") << QStringLiteral("未連携")
            << QStringLiteral("連携する") << true << 1.0 << QString() << QStringLiteral("未連携") << QStringLiteral("連携する") << true;
        // With every provider linked, each row offers unlinking and nothing is disabled.
        QTest::newRow("all three")
            << QStringList{QStringLiteral("email"), QStringLiteral("google"), QStringLiteral("apple")} << true << kEmail
            << QStringLiteral("連携済み") << QStringLiteral("解除") << true << 1.0 << QString() << QStringLiteral("連携済み")
            << QStringLiteral("解除") << true;
    }

    void identityRows()
    {
        QFETCH(QStringList, providers);
        QFETCH(bool, withEmail);
        QFETCH(QString, emailSubtitle);
        QFETCH(QString, googleSubtitle);
        QFETCH(QString, googleButton);
        QFETCH(bool, googleEnabled);
        QFETCH(double, googleOpacity);
        QFETCH(QString, googleTooltip);
        QFETCH(QString, appleSubtitle);
        QFETCH(QString, appleButton);
        QFETCH(bool, appleEnabled);
        AccountsFixture f;
        // withEmail false passes an explicit Null, the only value that makes userWith drop the
        // address.
        userWith(f, providers, withEmail ? QJsonValue(kEmail) : QJsonValue(QJsonValue::Null));
        LinkedAccountsViewModel vm(*f.service);
        Views v;
        QQuickItem *sheet = v.load(QStringLiteral("LinkedAccountsSheet.qml"), {{QStringLiteral("vm"), QVariant::fromValue(&vm)}},
                                   QSize(420, 560));
        QVERIFY(sheet);
        // The sheet loads asynchronously, so the rows are read only after the first snapshot
        // arrives.
        QTRY_VERIFY_WITH_TIMEOUT(vm.hasSnapshot(), kWaitMs);
        QCOMPARE(sheet->property("contentState").toString(), QStringLiteral("list"));
        QCOMPARE(textOf(find(sheet, QStringLiteral("emailRow")), "subtitle"), emailSubtitle);
        QCOMPARE(textOf(find(sheet, QStringLiteral("googleRow")), "subtitle"), googleSubtitle);
        QCOMPARE(textOf(find(sheet, QStringLiteral("appleRow")), "subtitle"), appleSubtitle);
        QQuickItem *google = find(sheet, QStringLiteral("googleControl"));
        QQuickItem *apple = find(sheet, QStringLiteral("appleControl"));
        QCOMPARE(google->property("text").toString(), googleButton);
        // Enabled state lives on the inner "button", while text, opacity and tooltip are read from
        // the control around it.
        QCOMPARE(find(google, QStringLiteral("button"))->isEnabled(), googleEnabled);
        QCOMPARE(google->opacity(), googleOpacity);
        QCOMPARE(google->property("tooltip").toString(), googleTooltip);
        QCOMPARE(apple->property("text").toString(), appleButton);
        QCOMPARE(find(apple, QStringLiteral("button"))->isEnabled(), appleEnabled);
        QVERIFY(find(sheet, QStringLiteral("appleMusicConnectSlot")));
        // Render names come from the data tag with spaces turned to hyphens: "google only" becomes
        // "linked-google-only".
        v.save(QStringLiteral("linked-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    }

    void busyUnlinkLook()
    {
        AccountsFixture f;
        userWith(f, {QStringLiteral("email"), QStringLiteral("google")});
        LinkedAccountsViewModel vm(*f.service);
        Views v;
        QQuickItem *sheet = v.load(QStringLiteral("LinkedAccountsSheet.qml"), {{QStringLiteral("vm"), QVariant::fromValue(&vm)}},
                                   QSize(420, 560));
        QTRY_VERIFY_WITH_TIMEOUT(vm.hasSnapshot(), kWaitMs);
        // The wildcard matches the unlink request for any identity, and the 1500 ms delay keeps
        // the unlink in flight while the look is checked.
        f.server.route(QStringLiteral("DELETE"), QStringLiteral("/auth/v1/user/identities/*"),
                       slowly(localbackend::Reply::json(QJsonObject{}), 1500));
        QQuickItem *google = find(sheet, QStringLiteral("googleControl"));
        QQuickItem *apple = find(sheet, QStringLiteral("appleControl"));
        v.click(find(google, QStringLiteral("button")));
        QTRY_COMPARE_WITH_TIMEOUT(vm.busyProvider(), std::optional(AuthOAuthProvider::Google), kWaitMs);
        QCOMPARE(google->property("text").toString(), QStringLiteral("解除中…"));
        QVERIFY(!find(google, QStringLiteral("button"))->isEnabled());
        // The busy control stays at full opacity while the idle one is disabled and dimmed to 0.6.
        QCOMPARE(google->opacity(), 1.0);
        QCOMPARE(apple->property("text").toString(), QStringLiteral("連携する"));
        QVERIFY(!find(apple, QStringLiteral("button"))->isEnabled());
        QCOMPARE(apple->opacity(), 0.6);
        v.save(QStringLiteral("linked-unlinking-google"));
        // Waits for the delayed reply so the unlink finishes before the fixture goes away.
        QTRY_VERIFY_WITH_TIMEOUT(!vm.busyProvider(), kWaitMs);
    }

    void contentStates()
    {
        AccountsFixture f;
        const QString userId = userWith(f, {QStringLiteral("email")});
        LinkedAccountsViewModel vm(*f.service);
        // The delayed route is set before the sheet is loaded, so its very first load is still
        // running when the state is read.
        f.server.route(QStringLiteral("GET"), QStringLiteral("/auth/v1/user"),
                       slowly(localbackend::Reply::json(f.server.user(userId)), 1200));
        Views v;
        QQuickItem *sheet = v.load(QStringLiteral("LinkedAccountsSheet.qml"), {{QStringLiteral("vm"), QVariant::fromValue(&vm)}},
                                   QSize(420, 560));
        // The first load shows the progress indicator; cancelling it leaves "…".
        QCOMPARE(sheet->property("contentState").toString(), QStringLiteral("loading"));
        QVERIFY(find(sheet, QStringLiteral("loadingIndicator"))->isVisible());
        v.save(QStringLiteral("linked-loading"));
        // Cancelling before any snapshot exists leaves nothing to list, hence the placeholder
        // state.
        vm.cancelSheetLoad();
        QTRY_VERIFY_WITH_TIMEOUT(!vm.isLoading(), kWaitMs);
        QCOMPARE(sheet->property("contentState").toString(), QStringLiteral("placeholder"));
        QCOMPARE(find(sheet, QStringLiteral("placeholder"))->property("text").toString(), QStringLiteral("…"));
        v.save(QStringLiteral("linked-placeholder"));

        // A reload over a shown list keeps the list.
        f.server.clearRoutes();
        run(vm.load());
        f.server.route(QStringLiteral("GET"), QStringLiteral("/auth/v1/user"),
                       slowly(localbackend::Reply::error(500, {{QStringLiteral("msg"), QStringLiteral("down")}}), 800));
        // While this reload runs, the earlier snapshot keeps the sheet in "list" until the 500
        // answer arrives.
        vm.startSheetLoad();
        QVERIFY(vm.isLoading());
        QCOMPARE(sheet->property("contentState").toString(), QStringLiteral("list"));

        // A failed load replaces the list with its message.
        QTRY_VERIFY_WITH_TIMEOUT(!vm.isLoading(), kWaitMs);
        QCOMPARE(sheet->property("contentState").toString(), QStringLiteral("error"));
        QCOMPARE(find(sheet, QStringLiteral("loadError"))->property("text").toString(),
                 QStringLiteral("ログイン情報を取得できませんでした"));
        QVERIFY(!find(sheet, QStringLiteral("identityList"))->isVisible());
        v.save(QStringLiteral("linked-load-error"));
    }

    void actionErrorUnderTheList()
    {
        AccountsFixture f;
        userWith(f, {QStringLiteral("email"), QStringLiteral("google")});
        LinkedAccountsViewModel vm(*f.service);
        Views v;
        QQuickItem *sheet = v.load(QStringLiteral("LinkedAccountsSheet.qml"), {{QStringLiteral("vm"), QVariant::fromValue(&vm)}},
                                   QSize(420, 560));
        QTRY_VERIFY_WITH_TIMEOUT(vm.hasSnapshot(), kWaitMs);
        // Unlinking a provider this user has no identity for ends in an action error, shown under
        // the list while the sheet stays in "list".
        run(vm.unlink(AuthOAuthProvider::Apple));
        QQuickItem *error = find(sheet, QStringLiteral("actionError"));
        QVERIFY(error->isVisible());
        QCOMPARE(error->property("text").toString(), QStringLiteral("解除に失敗しました"));
        QCOMPARE(sheet->property("contentState").toString(), QStringLiteral("list"));
        v.save(QStringLiteral("linked-action-error"));
    }

    // The shell makes its view model from QML on the first opening and keeps it.
    void shellMakesTheViewModelFromTheSignInState()
    {
        AccountsFixture f;
        userWith(f, {QStringLiteral("email"), QStringLiteral("google")});
        AuthViewModel auth(*f.service);
        QQmlEngine engine;
        // This test uses its own engine instead of the harness, so the modules' resource path has
        // to be added here.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // open creates the view model only when made is still null, with the shell as its parent,
        // then presents the sheet; a second call reuses the same object.
        component.setData("import QtQuick\nimport Kestro.App\nimport Kestro.Accounts\n"
                          "QtObject { id: shell; required property AuthViewModel auth; property LinkedAccountsViewModel made: null\n"
                          "  function open() { if (!made) made = LinkedAccountsFactory.make(auth, shell); made.isSheetPresented = true } }",
                          QUrl());
        std::unique_ptr<QObject> shell(component.createWithInitialProperties({{QStringLiteral("auth"), QVariant::fromValue(&auth)}}));
        QVERIFY2(shell, qPrintable(component.errorString()));
        QMetaObject::invokeMethod(shell.get(), "open");
        auto *made = qobject_cast<LinkedAccountsViewModel *>(shell->property("made").value<QObject *>());
        QVERIFY(made);
        // The factory builds the view model on the AuthService behind auth, the same one the
        // fixture owns.
        QCOMPARE(&made->authService(), f.service.get());
        QVERIFY(made->isSheetPresented());
        QCOMPARE(made->parent(), shell.get());
        made->setSheetPresented(false);
        QMetaObject::invokeMethod(shell.get(), "open");
        QCOMPARE(shell->property("made").value<QObject *>(), made);
        // Loading through the made view model reads the user userWith set up, whose google
        // identity shows as linked.
        run(made->load());
        QVERIFY(made->googleLinked());
    }

    // This platform's privacy setting for Apple Music: the host's consent panel shows the consent
    // the person gave and withdraws it, after which the music layer reads it as not determined.
    void consentPanelWithdrawsTheConsent()
    {
        {
            // The scope closes before the environment is made, so the values are written and
            // synced before the music layer reads them: app not disconnected and consent stored as
            // given.
            UserDefaults defaults;
            defaults.setAppleMusicAppDisconnected(false);
            defaults.setValue(QString::fromUtf8(musickit::LinuxMusicKit::consentKey), true);
            defaults.sync();
        }
        AccountsFixture f;
        LinkedAccountsViewModel vm(*f.service);
        AppEnvironment environment;
        AppleMusicAuthService &am = environment.appleMusicAuthService();
        // Reading the stored consent is what makes the service report authorized here.
        run(am.refreshStatus());
        QVERIFY(am.authorized());
        Views v;
        QQuickItem *host = v.load(QStringLiteral("LinkedAccountsHost.qml"),
                                  {{QStringLiteral("vm"), QVariant::fromValue(&vm)},
                                   {QStringLiteral("environment"), QVariant::fromValue(&environment)}},
                                  QSize(1000, 700));
        QVERIFY(host);
        // invokeMethod returns false when the host has no such method, so a missing method fails
        // the test.
        QVERIFY(QMetaObject::invokeMethod(host, "openConsentPanel"));
        QQuickItem *panel = nullptr;
        // The assignment inside the condition leaves panel holding the found item once the wait
        // succeeds.
        QTRY_VERIFY_WITH_TIMEOUT((panel = findInWindow(v.window, QStringLiteral("appleMusicConsentPanel"))), kWaitMs);
        // Looks up the label on every call, so each comparison reads the current text.
        const auto status = [&] { return find(panel, QStringLiteral("consentStatus"))->property("text").toString(); };
        QCOMPARE(status(), QStringLiteral("許可済み"));
        QQuickItem *withdraw = find(panel, QStringLiteral("withdrawButton"));
        QVERIFY(withdraw->isEnabled());
        // The panel takes the focus as it opens: its first button, from which Tab goes on to the
        // other.
        QTRY_VERIFY(withdraw->hasActiveFocus());
        QTest::keyClick(&v.window, Qt::Key_Tab);
        QTRY_VERIFY(find(panel, QStringLiteral("closeButton"))->hasActiveFocus());
        v.save(QStringLiteral("consent-panel"));

        v.click(withdraw);
        // Polled, because these status values may change only after the click has returned.
        QTRY_COMPARE(am.platformAuthorizationText(), QStringLiteral("notDetermined"));
        QTRY_COMPARE(am.capabilityDetail(), QStringLiteral("MusicAuthorization=notDetermined"));
        QVERIFY(!am.authorized());
        QCOMPARE(status(), QStringLiteral("未設定（次に「Apple Music と連携」したときに許可します）"));
        QVERIFY(!withdraw->isEnabled());
        // A fresh UserDefaults reads the stored values and finds the consent key removed, not just
        // set to false.
        QVERIFY(!UserDefaults().contains(QString::fromUtf8(musickit::LinuxMusicKit::consentKey)));
        v.save(QStringLiteral("consent-panel-withdrawn"));

        v.click(find(panel, QStringLiteral("closeButton")));
        // Closing removes the panel from the window entirely.
        QTRY_VERIFY(!findInWindow(v.window, QStringLiteral("appleMusicConsentPanel")));
    }

    void hostCapsuleAndClicks()
    {
        AccountsFixture f;
        userWith(f, {QStringLiteral("email")});
        LinkedAccountsViewModel vm(*f.service);
        Views v;
        // Window content under the host that counts the clicks reaching it.
        QQmlComponent beneathComponent(&v.engine);
        // A full-window MouseArea that counts clicks, showing which clicks pass through the host.
        beneathComponent.setData("import QtQuick\nMouseArea { property int clicks: 0; onClicked: clicks++ }", QUrl());
        // create hands ownership to the caller, and beneath keeps the item until Views is
        // destroyed.
        v.beneath.reset(qobject_cast<QQuickItem *>(beneathComponent.create()));
        v.beneath->setParentItem(v.window.contentItem());
        v.beneath->setSize(QSizeF(1000, 700));
        QQuickItem *host = v.load(QStringLiteral("LinkedAccountsHost.qml"), {{QStringLiteral("vm"), QVariant::fromValue(&vm)}},
                                  QSize(1000, 700));
        QVERIFY(host);
        // With nothing presented, a click at (80, 600) goes through the host to the content
        // beneath, making the count 1.
        QTest::mouseClick(&v.window, Qt::LeftButton, Qt::NoModifier, QPoint(80, 600));
        QCOMPARE(v.beneath->property("clicks").toInt(), 1);

        vm.setSheetPresented(true);
        QTRY_VERIFY_WITH_TIMEOUT(findInWindow(v.window, QStringLiteral("linkedAccountsSheet")), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(vm.hasSnapshot(), kWaitMs);
        v.save(QStringLiteral("host-sheet"));

        // Linking: the sheet goes, the capsule comes and holds the clicks.
        v.click(find(findInWindow(v.window, QStringLiteral("googleControl")), QStringLiteral("button")));
        // Starting a link suppresses the sheet, which then leaves the window while the capsule
        // takes its place.
        QVERIFY(vm.suppressSheetForOAuth());
        QTRY_VERIFY_WITH_TIMEOUT(!findInWindow(v.window, QStringLiteral("linkedAccountsSheet")), kWaitMs);
        QQuickItem *capsule = find(host, QStringLiteral("linkingCapsule"));
        QVERIFY(capsule->isVisible());
        QCOMPARE(find(capsule, QStringLiteral("capsuleLabel"))->property("text").toString(), QStringLiteral("Googleを連携中…"));
        // One URL opened by the fixture confirms the link flow has begun.
        QTRY_COMPARE_WITH_TIMEOUT(f.opened.size(), 1, kWaitMs);
        v.save(QStringLiteral("host-linking-capsule"));
        // The count stays at 1: while the capsule shows, the host holds the click.
        QTest::mouseClick(&v.window, Qt::LeftButton, Qt::NoModifier, QPoint(80, 600));
        QCOMPARE(v.beneath->property("clicks").toInt(), 1);

        // Escape cancels: the sheet comes back, without a message, and loads again.
        const int loadsBefore = int(f.server.requests(QStringLiteral("GET"), QStringLiteral("/auth/v1/user")).size());
        QTest::keyClick(&v.window, Qt::Key_Escape);
        QVERIFY(!vm.suppressSheetForOAuth());
        QVERIFY(vm.isSheetPresented());
        QTRY_VERIFY_WITH_TIMEOUT(findInWindow(v.window, QStringLiteral("linkedAccountsSheet")), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(f.server.requests(QStringLiteral("GET"), QStringLiteral("/auth/v1/user")).size() > loadsBefore, kWaitMs);
        QVERIFY(!vm.actionError());
        QVERIFY(!capsule->isVisible());

        // "閉じる" closes it; clicks reach the content again.
        v.click(findInWindow(v.window, QStringLiteral("closeButton")));
        QVERIFY(!vm.isSheetPresented());
        QTRY_VERIFY_WITH_TIMEOUT(!findInWindow(v.window, QStringLiteral("linkedAccountsSheet")), kWaitMs);
        QTest::mouseClick(&v.window, Qt::LeftButton, Qt::NoModifier, QPoint(80, 600));
        // With the sheet gone, the same click reaches the content again and the count becomes 2.
        QCOMPARE(v.beneath->property("clicks").toInt(), 2);
    }
};

// Each test builds its own fixture and window, so the standard test main needs nothing set up
// beyond initTestCase.
QTEST_MAIN(AccountsViewsTest)
#include "tst_accountsviews.moc"
