// The article page through a change of account, on a real composition root over the local
// backend with its sample data: an article about the demo's private album or playlist tells the
// demo that album's or playlist's title and cover, and nobody else; the page left open through a
// sign-out shows the next account only what it may read.

#include "ArticleDetailViewModel.h"

#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "services/accounts/AuthViewModel.h"
#include "support/AppTestMain.h"
#include "support/QmlHarness.h"
#include "support/SampleAccounts.h"
#include "support/SampleBackend.h"
#include "support/TestSupport.h"
#include "support/ViewChecks.h"

#include <QJsonObject>
#include <QScopeGuard>
#include <QTest>
#include <QtQuickTest/quicktest.h>

using namespace kestro;
using kestro::test::child;
using kestro::test::drawnTexts;
using kestro::test::kDemoEmail;
using kestro::test::kDemoPassword;
using kestro::test::kNextEmail;
using kestro::test::kNextPassword;
using kestro::test::shown;
using kestro::test::textOf;

namespace {

constexpr int kWaitMs = 30000;
const QString kArea = QStringLiteral("ui_reviews");
// The id both article tables give the public article this test adds about the demo's private
// album ("下書きアルバム") and private playlist ("集中タイム").
constexpr qint64 kArticle = 50;

} // namespace

class TestArticleAccount : public QObject {
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;

    struct Screen {
        AppEnvironment environment;
        test::QmlHarness h{QSize(1100, 760)};
        QQuickItem *root = nullptr;

        Screen(const QString &kind, qint64 id)
        {
            root = h.createFile(QStringLiteral("Kestro/Reviews/ArticleDetailView.qml"),
                                {{QStringLiteral("environment"), QVariant::fromValue(&environment)},
                                 {QStringLiteral("kind"), kind},
                                 {QStringLiteral("articleId"), double(id)}});
        }
        ~Screen()
        {
            if (environment.authViewModel().profileID())
                test::run(environment.authViewModel().signOut());
        }
        void signOutAndIn(const QString &email, const QString &password)
        {
            AuthViewModel &auth = environment.authViewModel();
            if (auth.profileID())
                test::run(auth.signOut());
            test::run(auth.signIn(email, password));
            QVERIFY(auth.profileID());
        }
        ArticleDetailViewModel *model() const { return root->findChild<ArticleDetailViewModel *>(); }
        bool loaded() const { return model() && model()->hasLoaded() && !model()->isLoading(); }
    };

private slots:
    void initTestCase()
    {
        QVERIFY(test::serveSampleToTheApp(m_backend));
        m_backend.tables().insert(QStringLiteral("album_reviews"),
                                  QJsonObject{{"id", kArticle},
                                              {"album_id", 8},
                                              {"author_id", test::kDemoProfile.toString(QUuid::WithoutBraces)},
                                              {"rating", 4},
                                              {"body_text", "自分用のまとめ。"},
                                              {"is_public", true},
                                              {"created_at", "2020-01-01T00:00:00Z"}});
        m_backend.tables().insert(QStringLiteral("playlist_reviews"),
                                  QJsonObject{{"id", kArticle},
                                              {"playlist_id", "pl-demo-focus"},
                                              {"author_id", test::kDemoProfile.toString(QUuid::WithoutBraces)},
                                              {"rating", 4},
                                              {"body_text", "作業用。"},
                                              {"is_public", true},
                                              {"created_at", "2020-01-01T00:00:00Z"}});
    }

    // The page left open through a sign-out: for another account it shows the article with the
    // plain title and cover (at once empty, also from a page in the history, which then never
    // shows the private title); the demo back reads the private title again.
    void privateSubjectFollowsTheAccount_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("privateTitle");
        QTest::addColumn<QString>("plainTitle");
        QTest::addColumn<bool>("anotherAccount");
        QTest::addColumn<bool>("inTheHistory");
        const QString album = QStringLiteral("下書きアルバム");
        const QString playlist = QStringLiteral("集中タイム");
        QTest::newRow("private album, another account") << "album" << album << "アルバム" << true << false;
        QTest::newRow("private album, another account, page in the history")
            << "album" << album << "アルバム" << true << true;
        QTest::newRow("private album, the same account back") << "album" << album << "アルバム" << false << false;
        QTest::newRow("private playlist, another account") << "playlist" << playlist << "プレイリスト" << true << false;
        QTest::newRow("private playlist, the same account back")
            << "playlist" << playlist << "プレイリスト" << false << false;
    }

    void privateSubjectFollowsTheAccount()
    {
        QFETCH(QString, kind);
        QFETCH(QString, privateTitle);
        QFETCH(QString, plainTitle);
        QFETCH(bool, anotherAccount);
        QFETCH(bool, inTheHistory);
        Screen s(kind, kArticle);
        QVERIFY(s.root);
        s.signOutAndIn(kDemoEmail, kDemoPassword);
        // Shown again now that the demo is signed in.
        s.root->setVisible(false);
        s.root->setVisible(true);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(child(s.root, "articlePage"), "title"), privateTitle, kWaitMs);
        const QString privateArt = s.model()->property("art").toString();
        if (inTheHistory)
            s.root->setVisible(false);

        s.signOutAndIn(anotherAccount ? kNextEmail : kDemoEmail, anotherAccount ? kNextPassword : kDemoPassword);
        // At once, whether the page shows or not (the demo's own page on display may have read
        // it again already).
        if (anotherAccount || inTheHistory)
            QVERIFY(s.model()->property("title").toString() != privateTitle);
        if (inTheHistory) {
            s.root->setVisible(true);
            QVERIFY(QQuickTest::qWaitForPolish(&s.h.window));
            QVERIFY(!drawnTexts(s.root).contains(privateTitle));
        }
        QTRY_VERIFY_WITH_TIMEOUT(s.loaded(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(shown(s.root, "articlePage"), kWaitMs);
        QQuickItem *page = child(s.root, "articlePage");
        QVERIFY(QQuickTest::qWaitForPolish(&s.h.window));
        if (!anotherAccount) {
            QCOMPARE(textOf(page, "title"), privateTitle);
            return;
        }
        QCOMPARE(textOf(page, "title"), plainTitle);
        QVERIFY(s.model()->property("art").toString() != privateArt);
        QVERIFY2(!drawnTexts(s.root).contains(privateTitle),
                 qPrintable(drawnTexts(s.root).join(QStringLiteral(" / "))));
        test::waitForArt(s.root);
        s.h.save(kArea, QStringLiteral("article_private_subject_next_account_") + kind);
    }

    // The articles grid names each card's album or playlist: the demo's cards name its private
    // ones, and from the moment another account signs in no frame of the grid does.
    void theGridFollowsTheAccount()
    {
        AppEnvironment environment;
        test::QmlHarness h{QSize(1100, 760)};
        QQuickItem *root = h.createFile(QStringLiteral("Kestro/Reviews/ArticlesView.qml"),
                                        {{QStringLiteral("environment"), QVariant::fromValue(&environment)}});
        QVERIFY(root);
        AuthViewModel &auth = environment.authViewModel();
        const auto signOut = qScopeGuard([&] {
            if (auth.profileID())
                test::run(auth.signOut());
        });
        test::run(auth.signIn(kDemoEmail, kDemoPassword));
        root->setVisible(false);
        root->setVisible(true);
        const QStringList privateTitles{QStringLiteral("下書きアルバム"), QStringLiteral("集中タイム")};
        const auto drawnPrivate = [&] {
            QStringList found;
            for (const QString &text : drawnTexts(root)) {
                if (privateTitles.contains(text))
                    found.append(text);
            }
            return found;
        };
        QTRY_COMPARE_WITH_TIMEOUT(drawnPrivate().size(), 2, kWaitMs);

        test::run(auth.signOut());
        test::run(auth.signIn(kNextEmail, kNextPassword));
        QVERIFY(QQuickTest::qWaitForPolish(&h.window));
        QCOMPARE(drawnPrivate(), QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(drawnTexts(root).contains(QStringLiteral("アルバム")), kWaitMs);
        QVERIFY(QQuickTest::qWaitForPolish(&h.window));
        QCOMPARE(drawnPrivate(), QStringList());
    }
};

KESTRO_APP_TEST_MAIN(TestArticleAccount)

#include "tst_articleaccount.moc"
