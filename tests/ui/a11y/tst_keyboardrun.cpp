// The app used with the keyboard alone, on the real root view over the local backend with its
// sample data: only key events (Tab, Shift+Tab, arrows, Return, Escape and typed text) reach the
// window. It signs in, opens a track from the weekly chart, plays it, posts a danmaku comment,
// follows the track's creator and signs out; the focus ring is rendered on the way.

#include "A11yWalk.h"
#include "RootViewHarness.h"

#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthViewModel.h"
#include "services/playback/PlayerViewModel.h"
#include "support/AppTestMain.h"
#include "support/TestSupport.h"

#include <QQuickItem>
#include <QTest>

#include <functional>

using namespace kestro;

namespace {

constexpr int kWaitMs = 20000;
const QString kEmail = QStringLiteral("demo@kestro.app");
const QString kPassword = QStringLiteral("kestro-demo");
const QString kComment = QStringLiteral("keyboard only");

// Whether `item` or one of its nearest ancestors is called `name`.
bool isOrIsIn(const QQuickItem *item, const QString &name, int levels = 3)
{
    for (int i = 0; item && i <= levels; ++i, item = item->parentItem()) {
        if (item->objectName() == name)
            return true;
    }
    return false;
}

} // namespace

class TestKeyboardRun : public QObject
{
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;

    struct View : test::RootViewHarness {
        AuthViewModel &auth() { return environment.authViewModel(); }
        QQuickItem *focused() const { return h.window.activeFocusItem(); }
        // Whether the login sheet (a popup) holds the focus.
        bool sheetHasFocus() const
        {
            QObject *sheet = root->findChild<QObject *>(QStringLiteral("loginSheet"));
            return sheet && sheet->property("activeFocus").toBool();
        }

        void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
        {
            QTest::keyClick(&h.window, Qt::Key(key), modifiers);
        }
        // Types ASCII `text` into what has the focus, a key event for each character.
        void type(const QString &text)
        {
            for (const char c : text.toLatin1())
                QTest::keyClick(&h.window, c);
        }

        // Presses `key` (Tab unless told) until the focus is on what `wanted` accepts; false (after
        // `limit` presses) when it never gets there.
        bool moveFocusTo(const std::function<bool(QQuickItem *)> &wanted, int limit = 250, int key = Qt::Key_Tab)
        {
            for (int i = 0; i < limit; ++i) {
                if (focused() && wanted(focused()))
                    return true;
                QTest::keyClick(&h.window, Qt::Key(key));
            }
            return focused() && wanted(focused());
        }
        bool moveFocusTo(const QString &name, int limit = 250)
        {
            return moveFocusTo([&name](QQuickItem *item) { return isOrIsIn(item, name); }, limit);
        }
    };

    // Whether the backend was sent the comment.
    bool commented() const
    {
        for (const auto &request : m_backend.requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/danmaku_comments"))) {
            if (QString::fromUtf8(request.body).contains(kComment))
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        QVERIFY(m_backend.start());
        m_backend.setBucketPublic(QStringLiteral("tracks"), true);
        qputenv("KESTRO_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
        qputenv("KESTRO_BACKEND_KEY", m_backend.publishableKey().toUtf8());
        AppEnvironment environment;
        test::run(environment.authViewModel().signOut());
    }

    void signInChartTrackPlayCommentFollowSignOut()
    {
        View v;
        QVERIFY(v.root);
        QTRY_COMPARE_WITH_TIMEOUT(v.auth().phase(), AuthViewModel::Phase::SignedOut, kWaitMs);

        // Sign in: the login sheet holds the focus; Tab to the e-mail field, type, Tab, type, Return.
        QTRY_VERIFY2_WITH_TIMEOUT(v.sheetHasFocus(), qPrintable(test::describeItem(v.focused())), kWaitMs);
        QVERIFY2(v.moveFocusTo(QStringLiteral("emailField"), 20), qPrintable(test::describeItem(v.focused())));
        v.type(kEmail);
        QVERIFY2(v.moveFocusTo(QStringLiteral("passwordField"), 5), qPrintable(test::describeItem(v.focused())));
        v.type(kPassword);
        v.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(v.auth().phase(), AuthViewModel::Phase::SignedIn, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!v.root->findChild<QObject *>(QStringLiteral("loginSheet"))->property("visible").toBool()
                                     && !test::shown(v.root, "loginSheetScrim"),
                                 kWaitMs);

        // The sidebar comes first: Tab to the chart's section and open it; the focus ring shows.
        QVERIFY2(v.moveFocusTo([](QQuickItem *item) { return isOrIsIn(item, QStringLiteral("sectionRow_チャート"), 1); }),
                 qPrintable(test::describeItem(v.focused())));
        v.h.save(QStringLiteral("ui_a11y"), QStringLiteral("focus_ring_sidebar_row"));
        v.key(Qt::Key_Return);

        // The chart's rows, once its load has brought them: Tab into the list, Return opens the
        // focused track's page.
        QTRY_VERIFY_WITH_TIMEOUT(test::shown(v.root, "chartTrackRow"), kWaitMs);
        QVERIFY2(v.moveFocusTo(QStringLiteral("chartTrackRow")), qPrintable(test::describeItem(v.focused())));
        v.h.save(QStringLiteral("ui_a11y"), QStringLiteral("focus_ring_chart_row"));
        v.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(test::shown(v.root, "trackDetailView") || test::shown(v.root, "playerCard"), kWaitMs);

        // Play it from its page.
        QVERIFY2(v.moveFocusTo(QStringLiteral("bigPlayButton")), qPrintable(test::describeItem(v.focused())));
        v.h.save(QStringLiteral("ui_a11y"), QStringLiteral("focus_ring_play_button"));
        v.key(Qt::Key_Return);
        PlayerViewModel &player = v.environment.playerViewModel();
        QTRY_VERIFY_WITH_TIMEOUT(player.hasNowPlaying(), kWaitMs);

        // A danmaku comment: Tab to the field, type, Return.
        QVERIFY2(v.moveFocusTo(QStringLiteral("commentInput")), qPrintable(test::describeItem(v.focused())));
        v.type(kComment);
        v.h.save(QStringLiteral("ui_a11y"), QStringLiteral("focus_ring_comment_field"));
        v.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(commented(), kWaitMs);

        // Follow the creator.
        QVERIFY2(v.moveFocusTo(QStringLiteral("followButton")), qPrintable(test::describeItem(v.focused())));
        QQuickItem *follow = v.focused();
        while (follow && follow->objectName() != QStringLiteral("followButton"))
            follow = follow->parentItem();
        QVERIFY(follow);
        // Already followed (the sample's demo follows some creators): Return unfollows first.
        if (follow->property("text").toString() == QStringLiteral("フォロー中")) {
            v.key(Qt::Key_Return);
            QTRY_COMPARE_WITH_TIMEOUT(follow->property("text").toString(), QStringLiteral("フォロー"), kWaitMs);
        }
        QTRY_VERIFY(follow->hasActiveFocus() || follow->isAncestorOf(v.focused()));
        v.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(follow->property("text").toString(), QStringLiteral("フォロー中"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_backend.requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/follows")).isEmpty(), kWaitMs);

        // Sign out through the account menu: Tab to the avatar, Return opens the menu at its first
        // entry, Down to "ログアウト", Return.
        QVERIFY2(v.moveFocusTo(QStringLiteral("accountButton")), qPrintable(test::describeItem(v.focused())));
        v.key(Qt::Key_Return);
        QTRY_VERIFY(v.focused() && isOrIsIn(v.focused(), QStringLiteral("accountMenuContent"), 2));
        v.h.save(QStringLiteral("ui_a11y"), QStringLiteral("focus_ring_account_menu"));
        QVERIFY2(v.moveFocusTo([](QQuickItem *item) { return item->objectName() == QStringLiteral("menuSignOut"); }, 12,
                               Qt::Key_Down),
                 qPrintable(test::describeItem(v.focused())));
        v.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(v.auth().phase(), AuthViewModel::Phase::SignedOut, kWaitMs);
        // Escape closes the login sheet that signing out brings back.
        QTRY_VERIFY_WITH_TIMEOUT(v.root->findChild<QObject *>(QStringLiteral("loginSheet"))->property("visible").toBool(), kWaitMs);
        QTRY_VERIFY2(v.sheetHasFocus(), qPrintable(test::describeItem(v.focused())));
        v.key(Qt::Key_Escape);
        QTRY_VERIFY(!v.root->property("showLoginSheet").toBool());
    }
};

KESTRO_APP_TEST_MAIN(TestKeyboardRun)
#include "tst_keyboardrun.moc"
