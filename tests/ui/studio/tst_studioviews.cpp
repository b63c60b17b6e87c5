// The studio dashboard and the track edit screen on a real composition root over the local
// backend with its sample data: their states (loading, signed out, empty, content; forbidden, not
// found, failed, form), the intents they raise, the delete confirmations, the create-playlist
// sheet and saving an edit. Renders go under the build directory.

#include "StudioTrackEditViewModel.h"
#include "StudioViewModel.h"
#include "ui/tracks/TrackPageFixture.h"

#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthViewModel.h"
#include "support/AppTestMain.h"
#include "support/QmlHarness.h"
#include "support/TestSupport.h"
#include "support/ViewChecks.h"
#include "ui/shell/ShellNavigation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QSignalSpy>
#include <QTest>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::test::allNamed;
using kestro::test::child;

namespace {

constexpr int kWaitMs = 30000;
const QString kArea = QStringLiteral("ui_studio");
const QString kDemoText = QStringLiteral("52c96fe0-4c3a-57bd-b3f3-81cfeb792836");

bool shown(QQuickItem *root, const char *name)
{
    QQuickItem *item = child(root, name);
    return item && item->isVisible();
}

QString textOf(QQuickItem *root, const char *name)
{
    QQuickItem *item = child(root, name);
    return item ? item->property("text").toString() : QString();
}

// The first visible item called `name` under `root`: popups of one screen share names.
QQuickItem *visible(QQuickItem *root, const char *name)
{
    const QList<QQuickItem *> found = allNamed(root, QString::fromLatin1(name));
    return found.isEmpty() ? nullptr : found.first();
}

QString stateOf(QQuickItem *root)
{
    return test::visibleStates(root, {"loading", "error", "dashboard", "forbidden", "empty", "form"});
}

#define WAIT_SETTLED(root) KESTRO_WAIT_SETTLED(root, kWaitMs)

#define WAIT_SHOWN(root, name) \
    QTRY_VERIFY2_WITH_TIMEOUT(shown(root, name), qPrintable(QStringLiteral("shows: ") + stateOf(root)), kWaitMs)

Reply unavailable()
{
    return Reply::error(503, QJsonObject{{"message", "upstream unavailable"}});
}

} // namespace

class StudioViewsTest : public QObject {
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;

    struct Screen {
        AppEnvironment environment;
        test::QmlHarness h;
        QQuickItem *root = nullptr;

        explicit Screen(QSize size)
            : h(size)
        {
        }
        ~Screen()
        {
            root = nullptr;
            // Other tests of the same keychain start without a stored session.
            if (environment.authViewModel().profileID())
                test::run(environment.authViewModel().signOut());
        }

        bool signIn()
        {
            const auto [email, password] = localbackend::demoAccount(localbackend::sampleFixture());
            test::run(environment.authViewModel().signIn(email, password));
            return environment.authViewModel().profileID().has_value();
        }
        void create(const QString &file, QVariantMap properties = {})
        {
            properties.insert(QStringLiteral("environment"), QVariant::fromValue(&environment));
            root = h.createFile(file, properties);
        }
        // The overlay that popups put their content on.
        QQuickItem *overlay() { return h.window.contentItem(); }
    };

    std::unique_ptr<Screen> dashboard(bool signedIn, QSize size = QSize(1440, 1700))
    {
        auto s = std::make_unique<Screen>(size);
        if (signedIn && !s->signIn())
            return nullptr;
        s->create(QStringLiteral("Kestro/Studio/StudioView.qml"));
        return s;
    }

    std::unique_ptr<Screen> editScreen(qint64 trackID, bool signedIn = true)
    {
        auto s = std::make_unique<Screen>(QSize(1200, 900));
        if (signedIn && !s->signIn())
            return nullptr;
        s->create(QStringLiteral("Kestro/Studio/StudioTrackEditView.qml"),
                  QVariantMap{{QStringLiteral("trackId"), double(trackID)}});
        return s;
    }

    static StudioViewModel *studioModel(QQuickItem *root)
    {
        return qobject_cast<StudioViewModel *>(root->property("viewModel").value<QObject *>());
    }

    static StudioTrackEditViewModel *editModel(QQuickItem *root)
    {
        return qobject_cast<StudioTrackEditViewModel *>(root->property("viewModel").value<QObject *>());
    }

    QList<RecordedRequest> requests(const char *method, const char *table) const
    {
        return m_backend.requests(QString::fromLatin1(method), QStringLiteral("/rest/v1/") + QString::fromLatin1(table));
    }

    QJsonObject storedTrack(qint64 id)
    {
        for (const QJsonValue &row : m_backend.tables().rows(QStringLiteral("tracks"))) {
            if (row.toObject().value(QStringLiteral("id")).toInteger() == id)
                return row.toObject();
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(test::serveSampleToTheApp(m_backend));
    }

    void init()
    {
        m_backend.clearRoutes();
        m_backend.clearRequests();
    }

    // The demo account's dashboard: statistics, its tracks and playlists, and the intents of the
    // header, the section buttons and the rows.
    void dashboardShowsTheCreatorsWork()
    {
        auto s = dashboard(true);
        QVERIFY(s && s->root);
        QVERIFY(shown(s->root, "loading"));
        s->h.save(kArea, QStringLiteral("studio_loading"));
        WAIT_SHOWN(s->root, "dashboard");
        QTRY_COMPARE_WITH_TIMEOUT(allNamed(s->root, QStringLiteral("trackRow")).size(), 6, kWaitMs);
        QCOMPARE(child(s->root, "trackStat")->property("value").toInt(), 6);
        QCOMPARE(child(s->root, "albumStat")->property("value").toInt(), 0);
        // Tracks are shown as soon as they arrive; the playlists may answer after them.
        QTRY_COMPARE_WITH_TIMEOUT(child(s->root, "playlistStat")->property("value").toInt(), 2, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(allNamed(s->root, QStringLiteral("playlistRow")).size(), 2, kWaitMs);
        QCOMPARE(child(s->root, "articleStat")->property("value").toInt(), 0);
        QVERIFY(shown(s->root, "albumsEmpty"));
        QVERIFY(shown(s->root, "articlesEmpty"));
        QVERIFY(!shown(s->root, "tracksEmpty"));
        QVERIFY(!shown(s->root, "actionError"));

        const QList<QQuickItem *> tracks = allNamed(s->root, QStringLiteral("trackRow"));
        const QList<QQuickItem *> playlists = allNamed(s->root, QStringLiteral("playlistRow"));
        QCOMPARE(playlists.size(), 2);
        QCOMPARE(tracks.at(1)->property("title").toString(), QStringLiteral("Midnight Loop"));
        QVERIFY(!tracks.at(1)->property("isPublic").toBool());
        QVERIFY(shown(tracks.at(1), "stars"));
        QVERIFY(shown(tracks.at(1), "editButton"));
        QVERIFY(!shown(playlists.at(0), "editButton"));
        QVERIFY(!shown(playlists.at(0), "stars"));
        QCOMPARE(playlists.at(1)->property("subtitle").toString(), QStringLiteral("3 曲"));
        WAIT_SETTLED(s->root);
        s->h.save(kArea, QStringLiteral("studio_dashboard"));

        QSignalSpy upload(s->root, SIGNAL(upload()));
        QSignalSpy openTrack(s->root, SIGNAL(openTrack(double)));
        QSignalSpy editTrack(s->root, SIGNAL(editTrack(double)));
        QSignalSpy openPlaylist(s->root, SIGNAL(openPlaylist(QString)));
        QSignalSpy browseArticles(s->root, SIGNAL(browseArticles()));
        s->h.click(child(child(s->root, "hero"), "uploadButton"));
        s->h.click(child(child(s->root, "tracksHeader"), "trailingButton"));
        s->h.click(child(child(s->root, "albumsEmpty"), "ctaButton"));
        QCOMPARE(upload.size(), 3);
        s->h.click(child(tracks.at(2), "editButton"));
        QCOMPARE(editTrack.size(), 1);
        QCOMPARE(editTrack.first().first().toDouble(), 17.0);
        s->h.click(child(tracks.at(0), "openButton"));
        QCOMPARE(openTrack.size(), 1);
        QCOMPARE(openTrack.first().first().toDouble(), 1.0);
        s->h.click(child(playlists.at(1), "openButton"));
        QCOMPARE(openPlaylist.size(), 1);
        QCOMPARE(openPlaylist.first().first().toString(), QStringLiteral("pl-demo-focus"));
        s->h.click(child(child(s->root, "articlesEmpty"), "ctaButton"));
        QCOMPARE(browseArticles.size(), 1);
        s->h.click(child(child(s->root, "playlistsHeader"), "trailingButton"));
        QTRY_VERIFY(studioModel(s->root)->showCreatePlaylist());
    }

    // Every delete goes through its confirmation: "キャンセル" deletes nothing, "削除" deletes
    // the pending element; a row's toggle writes its visibility.
    void deletesAreConfirmedAndTogglesWrite()
    {
        m_backend.tables().insert(QStringLiteral("tracks"),
                                  QJsonObject{{"id", 950}, {"title", "消してよい曲"}, {"creator_id", kDemoText}, {"genre", "Pop"},
                                              {"is_public", true}, {"soft_hidden", false},
                                              {"created_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}});
        auto s = dashboard(true);
        QVERIFY(s && s->root);
        WAIT_SHOWN(s->root, "dashboard");
        QTRY_COMPARE_WITH_TIMEOUT(allNamed(s->root, QStringLiteral("trackRow")).size(), 7, kWaitMs);
        QQuickItem *newest = allNamed(s->root, QStringLiteral("trackRow")).first();
        QCOMPARE(newest->property("title").toString(), QStringLiteral("消してよい曲"));
        m_backend.clearRequests();

        s->h.click(child(newest, "deleteButton"));
        QTRY_VERIFY(visible(s->overlay(), "confirmDeleteButton"));
        QCOMPARE(visible(s->overlay(), "dialogTitle")->property("text").toString(), QStringLiteral("この楽曲を削除しますか？"));
        QCOMPARE(visible(s->overlay(), "dialogMessage")->property("text").toString(), QStringLiteral("消してよい曲"));
        WAIT_SETTLED(s->root);
        s->h.save(kArea, QStringLiteral("studio_delete_track_dialog"));
        s->h.click(visible(s->overlay(), "cancelDeleteButton"));
        QTRY_VERIFY(!visible(s->overlay(), "confirmDeleteButton"));
        QVERIFY(!studioModel(s->root)->pendingDeleteTrack());
        QVERIFY(requests("DELETE", "tracks").isEmpty());

        s->h.click(child(newest, "deleteButton"));
        QTRY_VERIFY(visible(s->overlay(), "confirmDeleteButton"));
        s->h.click(visible(s->overlay(), "confirmDeleteButton"));
        QTRY_COMPARE_WITH_TIMEOUT(allNamed(s->root, QStringLiteral("trackRow")).size(), 6, kWaitMs);
        QCOMPARE(requests("DELETE", "tracks").size(), 1);
        QVERIFY(storedTrack(950).isEmpty());
        QVERIFY(!visible(s->overlay(), "confirmDeleteButton"));

        // The playlist dialog has no message; Escape dismisses it.
        s->h.click(child(allNamed(s->root, QStringLiteral("playlistRow")).first(), "deleteButton"));
        QTRY_VERIFY(visible(s->overlay(), "confirmDeleteButton"));
        QCOMPARE(visible(s->overlay(), "dialogTitle")->property("text").toString(), QStringLiteral("このプレイリストを削除しますか？"));
        QVERIFY(!visible(s->overlay(), "dialogMessage"));
        WAIT_SETTLED(s->root);
        s->h.save(kArea, QStringLiteral("studio_delete_playlist_dialog"));
        QTest::keyClick(&s->h.window, Qt::Key_Escape);
        QTRY_VERIFY(!studioModel(s->root)->pendingDeletePlaylist());
        QVERIFY(requests("DELETE", "playlists").isEmpty());

        // The private track made public from its row, and back.
        QQuickItem *midnight = allNamed(s->root, QStringLiteral("trackRow")).at(1);
        s->h.click(child(midnight, "visibilityToggle"));
        QTRY_VERIFY_WITH_TIMEOUT(midnight->property("isPublic").toBool(), kWaitMs);
        QCOMPARE(storedTrack(2).value("is_public"), QJsonValue(true));
        s->h.click(child(midnight, "visibilityToggle"));
        QTRY_VERIFY_WITH_TIMEOUT(!midnight->property("isPublic").toBool(), kWaitMs);
        QCOMPARE(storedTrack(2).value("is_public"), QJsonValue(false));

        // A refused change shows under the articles and keeps the row as stored.
        m_backend.route(QStringLiteral("PATCH"), QStringLiteral("/rest/v1/tracks"),
                        Reply::error(403, QJsonObject{{"code", "42501"}, {"message", "new row violates row-level security policy"}}));
        s->h.click(child(midnight, "visibilityToggle"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(s->root, "actionError"), kWaitMs);
        QCOMPARE(textOf(s->root, "actionError"), QStringLiteral("この操作を行う権限がありません"));
        QVERIFY(!midnight->property("isPublic").toBool());
        WAIT_SETTLED(s->root);
        s->h.save(kArea, QStringLiteral("studio_action_error"));
    }

    // The sheet: a blank title keeps it open with the message behind it; "キャンセル" keeps the
    // text; "作成" makes the playlist and closes it.
    void createPlaylistSheet()
    {
        auto s = dashboard(true, QSize(1440, 900));
        QVERIFY(s && s->root);
        WAIT_SHOWN(s->root, "dashboard");
        StudioViewModel *vm = studioModel(s->root);
        QTRY_COMPARE_WITH_TIMEOUT(vm->playlistCount(), 2, kWaitMs);
        // Taller than the window, the list starts with its header's top 8 points down.
        QQuickItem *list = child(s->root, "dashboard");
        QTRY_COMPARE(list->property("contentY").toDouble(), list->property("originY").toDouble() - 8);
        m_backend.clearRequests();

        s->h.click(child(child(s->root, "hero"), "createPlaylistButton"));
        QTRY_VERIFY(visible(s->overlay(), "createButton"));
        QVERIFY(vm->showCreatePlaylist());
        s->h.click(visible(s->overlay(), "createButton"));
        QTRY_COMPARE(vm->actionError(), std::optional<QString>(QStringLiteral("タイトルを入力してください")));
        QVERIFY(visible(s->overlay(), "createButton"));
        WAIT_SETTLED(s->root);
        s->h.save(kArea, QStringLiteral("studio_create_playlist_sheet"));

        s->h.click(visible(s->overlay(), "playlistTitleField"));
        s->h.type(QStringLiteral("Night work"));
        QCOMPARE(vm->newPlaylistTitle(), QStringLiteral("Night work"));
        s->h.click(visible(s->overlay(), "cancelCreateButton"));
        QTRY_VERIFY(!visible(s->overlay(), "createButton"));
        QVERIFY(!vm->showCreatePlaylist());

        s->h.click(child(child(s->root, "hero"), "createPlaylistButton"));
        QTRY_VERIFY(visible(s->overlay(), "createButton"));
        QCOMPARE(visible(s->overlay(), "playlistTitleField")->property("text").toString(), QStringLiteral("Night work"));
        s->h.click(visible(s->overlay(), "createButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!vm->showCreatePlaylist(), kWaitMs);
        QTRY_VERIFY(!visible(s->overlay(), "createButton"));
        QCOMPARE(requests("POST", "playlists").size(), 1);
        QCOMPARE(vm->playlistCount(), 3);
        QCOMPARE(vm->newPlaylistTitle(), QString());
        QVERIFY(!shown(s->root, "actionError"));
    }

    void signedOutShowsTheError()
    {
        auto s = dashboard(false, QSize(1440, 900));
        QVERIFY(s && s->root);
        WAIT_SHOWN(s->root, "error");
        QCOMPARE(textOf(child(s->root, "errorState"), "title"), QStringLiteral("エラー"));
        QCOMPARE(textOf(child(s->root, "errorState"), "message"), QStringLiteral("ログインが必要です"));
        QCOMPARE(test::controlsUnder(child(s->root, "error")), QStringList());
        QVERIFY(!shown(s->root, "dashboard"));
        QVERIFY(m_backend.requests().isEmpty());
        WAIT_SETTLED(s->root);
        s->h.save(kArea, QStringLiteral("studio_signed_out"));
    }

    // A failed first load shows the error with nothing to press; the next showing loads again.
    void failedLoadLoadsAgainWhenShown()
    {
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), unavailable());
        auto s = dashboard(true, QSize(1440, 900));
        QVERIFY(s && s->root);
        WAIT_SHOWN(s->root, "error");
        QCOMPARE(textOf(child(s->root, "errorState"), "message"), QStringLiteral("upstream unavailable"));
        QCOMPARE(test::controlsUnder(child(s->root, "error")), QStringList());
        WAIT_SETTLED(s->root);
        s->h.save(kArea, QStringLiteral("studio_load_failure"));

        m_backend.clearRoutes();
        s->root->setVisible(false);
        s->root->setVisible(true);
        WAIT_SHOWN(s->root, "dashboard");
        QVERIFY(!shown(s->root, "error"));
    }

    void emptyStudio()
    {
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), Reply::json(QJsonArray{}));
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlists"), Reply::json(QJsonArray{}));
        auto s = dashboard(true, QSize(1440, 1300));
        QVERIFY(s && s->root);
        WAIT_SHOWN(s->root, "dashboard");
        QTRY_VERIFY_WITH_TIMEOUT(shown(s->root, "tracksEmpty"), kWaitMs);
        QVERIFY(shown(s->root, "playlistsEmpty"));
        QCOMPARE(child(s->root, "trackStat")->property("value").toInt(), 0);
        QVERIFY(allNamed(s->root, QStringLiteral("trackRow")).isEmpty());
        QSignalSpy upload(s->root, SIGNAL(upload()));
        s->h.click(child(child(s->root, "tracksEmpty"), "ctaButton"));
        QCOMPARE(upload.size(), 1);
        s->h.click(child(child(s->root, "playlistsEmpty"), "ctaButton"));
        QTRY_VERIFY(studioModel(s->root)->showCreatePlaylist());
        studioModel(s->root)->setShowCreatePlaylist(false);
        WAIT_SETTLED(s->root);
        s->h.save(kArea, QStringLiteral("studio_empty"));
    }

    // The demo account's private track in the form; saving sends the trimmed values and shows the
    // banner; the checks come before anything is sent; the secondary buttons raise their intents.
    void editFormSaves()
    {
        {
            // While the track is read the page shows the loading state. The read is held here, so
            // a quick local answer cannot end the loading state before the check.
            Reply held = Reply::json(QJsonArray{});
            held.delayMs = 5000;
            m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), held);
            auto waiting = editScreen(2);
            QVERIFY(waiting && waiting->root);
            QVERIFY(shown(waiting->root, "loading"));
            waiting->h.save(kArea, QStringLiteral("studio_edit_loading"));
            m_backend.clearRoutes();
        }
        auto s = editScreen(2);
        QVERIFY(s && s->root);
        WAIT_SHOWN(s->root, "form");
        StudioTrackEditViewModel *model = editModel(s->root);
        QCOMPARE(textOf(s->root, "titleField"), QStringLiteral("Midnight Loop"));
        QCOMPARE(textOf(s->root, "genreField"), QStringLiteral("Lo-fi"));
        QCOMPARE(textOf(s->root, "descriptionEditor"), QStringLiteral("非公開の下書き。"));
        QVERIFY(!child(s->root, "visibilityToggle")->property("isPublic").toBool());
        QCOMPARE(child(s->root, "cover")->property("art").toString(), QStringLiteral("linear-gradient(135deg,#7f5af0,#0f0e17)"));
        QVERIFY(!shown(s->root, "errorBox"));
        QVERIFY(!shown(s->root, "savedBanner"));
        WAIT_SETTLED(s->root);
        s->h.save(kArea, QStringLiteral("studio_edit_form"));
        m_backend.clearRequests();

        // Title and genre blank: only the title's message, nothing sent.
        model->setTitle(QStringLiteral("  \n"));
        model->setGenre(QStringLiteral(" "));
        s->h.click(child(s->root, "saveButton"));
        QTRY_COMPARE(textOf(s->root, "errorText"), QStringLiteral("タイトルを入力してください"));
        model->setTitle(QStringLiteral("Midnight Loop"));
        s->h.click(child(s->root, "saveButton"));
        QTRY_COMPARE(textOf(s->root, "errorText"), QStringLiteral("ジャンルを入力してください"));
        QVERIFY(m_backend.requests().isEmpty());

        model->setTitle(QStringLiteral("  Midnight  Loop (v2)\n"));
        model->setGenre(QStringLiteral("\tLo-fi "));
        model->setDescription(QStringLiteral("  夜のための 一曲 \n"));
        s->h.click(child(s->root, "visibilityToggle"));
        QVERIFY(model->isPublic());
        QVERIFY(m_backend.requests().isEmpty());
        s->h.click(child(s->root, "saveButton"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(s->root, "savedBanner"), kWaitMs);
        QVERIFY(!shown(s->root, "errorBox"));
        const QList<RecordedRequest> patches = requests("PATCH", "tracks");
        QCOMPARE(patches.size(), 1);
        QCOMPARE(patches.first().queryValue("id"), QStringLiteral("eq.2"));
        QCOMPARE(QJsonDocument::fromJson(patches.first().body).object(),
                 (QJsonObject{{"title", "Midnight  Loop (v2)"}, {"genre", "Lo-fi"}, {"description", "夜のための 一曲"},
                              {"is_public", true}}));
        WAIT_SETTLED(s->root);
        s->h.save(kArea, QStringLiteral("studio_edit_saved"));

        // The banner stays while editing and next to a failed check.
        model->setTitle(QString());
        s->h.click(child(s->root, "saveButton"));
        QTRY_VERIFY(shown(s->root, "errorBox"));
        QVERIFY(shown(s->root, "savedBanner"));
        s->h.save(kArea, QStringLiteral("studio_edit_error_and_saved"));

        // An emptied description clears the stored one; the sample's values go back.
        model->setTitle(QStringLiteral("Midnight Loop"));
        model->setDescription(QStringLiteral(" \n "));
        model->setIsPublic(false);
        m_backend.clearRequests();
        s->h.click(child(s->root, "saveButton"));
        QTRY_COMPARE_WITH_TIMEOUT(requests("PATCH", "tracks").size(), 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!model->isSaving() && model->saved(), kWaitMs);
        QVERIFY(storedTrack(2).value("description").isNull());
        QCOMPARE(storedTrack(2).value("title").toString(), QStringLiteral("Midnight Loop"));
        m_backend.tables().update(QStringLiteral("tracks"), QStringLiteral("id"), 2,
                                  QJsonObject{{"description", "非公開の下書き。"}});

        QSignalSpy done(s->root, SIGNAL(done()));
        QSignalSpy openTrack(s->root, SIGNAL(openTrack(double)));
        s->h.click(child(s->root, "doneButton"));
        s->h.click(child(s->root, "openTrackButton"));
        QCOMPARE(done.size(), 1);
        QCOMPARE(openTrack.size(), 1);
        QCOMPARE(openTrack.first().first().toDouble(), 2.0);
    }

    // A save that changes no row (the track went meanwhile) is a failure, never "保存しました";
    // a failed save after a successful one hides the banner.
    void saveThatMatchesNothingFails()
    {
        m_backend.tables().insert(QStringLiteral("tracks"),
                                  QJsonObject{{"id", 960}, {"title", "消える曲"}, {"creator_id", kDemoText}, {"genre", "Pop"},
                                              {"is_public", true}, {"soft_hidden", false}});
        auto s = editScreen(960);
        QVERIFY(s && s->root);
        WAIT_SHOWN(s->root, "form");
        StudioTrackEditViewModel *model = editModel(s->root);
        s->h.click(child(s->root, "saveButton"));
        QTRY_VERIFY_WITH_TIMEOUT(model->saved(), kWaitMs);

        // Now another creator's: the update matches no row the user may change.
        m_backend.tables().update(QStringLiteral("tracks"), QStringLiteral("id"), 960,
                                  QJsonObject{{"creator_id", "78cfdfcd-7323-507a-b8bc-efca3e76c86a"}});
        s->h.click(child(s->root, "saveButton"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(s->root, "errorBox"), kWaitMs);
        QCOMPARE(textOf(s->root, "errorText"), QStringLiteral("楽曲が見つかりません"));
        QVERIFY(!model->saved());
        QVERIFY(!shown(s->root, "savedBanner"));
        QVERIFY(!model->isSaving());
    }

    // In the shell: the studio section's dashboard, its edit destination pushed from a row, and
    // back to the dashboard (loaded again) with "Studio に戻る"; "曲を見る" opens the track page.
    void shellRoutesTheStudio()
    {
        auto s = std::make_unique<Screen>(QSize(1440, 900));
        QVERIFY(s->signIn());
        s->create(QStringLiteral("Kestro/Shell/AppShellView.qml"));
        QVERIFY(s->root);
        auto *nav = s->root->property("navigation").value<ShellNavigation *>();
        QVERIFY(nav);
        nav->selectSection(AppSection::Studio);
        QQuickItem *content = s->h.window.contentItem();
        QTRY_VERIFY_WITH_TIMEOUT(visible(content, "dashboard"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(visible(content, "trackRow"), kWaitMs);
        const int loads = int(requests("GET", "playlists").size());

        s->h.click(child(allNamed(content, QStringLiteral("trackRow")).at(1), "editButton"));
        QTRY_COMPARE(nav->pathKeys(), QStringList{QStringLiteral("studioEdit:2")});
        QTRY_VERIFY_WITH_TIMEOUT(visible(content, "form"), kWaitMs);
        QCOMPARE(visible(content, "titleField")->property("text").toString(), QStringLiteral("Midnight Loop"));
        WAIT_SETTLED(content);
        s->h.save(kArea, QStringLiteral("studio_edit_in_shell"));

        s->h.click(visible(content, "openTrackButton"));
        QTRY_COMPARE(nav->pathKeys(), (QStringList{QStringLiteral("studioEdit:2"), QStringLiteral("track:2")}));
        nav->goBack();
        QTRY_VERIFY_WITH_TIMEOUT(visible(content, "form"), kWaitMs);

        s->h.click(visible(content, "doneButton"));
        QTRY_VERIFY(nav->pathKeys().isEmpty());
        QCOMPARE(nav->section(), AppSection::Studio);
        QTRY_VERIFY_WITH_TIMEOUT(visible(content, "dashboard"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(requests("GET", "playlists").size() > loads, kWaitMs);

        s->h.click(child(visible(content, "hero"), "uploadButton"));
        QTRY_COMPARE(nav->section(), AppSection::Upload);
        // The track page opened on the way still reads; its answers must not outlive the root.
        QVERIFY(test::settleRequests(s->environment));
    }

    // From the keyboard the dashboard is a list: it takes the focus by Tab, the arrows move its
    // current row, which is ringed and named by its title and subtitle, and Return opens a track or
    // a playlist (a section row opens nothing).
    void dashboardFromTheKeyboard()
    {
        auto s = dashboard(true, QSize(1440, 900));
        QVERIFY(s && s->root);
        WAIT_SHOWN(s->root, "dashboard");
        StudioViewModel *vm = studioModel(s->root);
        QTRY_VERIFY_WITH_TIMEOUT(vm->trackCount() == 6 && vm->playlistCount() >= 2, kWaitMs);
        QQuickItem *list = child(s->root, "dashboard");
        QVERIFY(list->property("activeFocusOnTab").toBool());
        list->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(list->hasActiveFocus());
        const auto current = [list] { return list->property("currentItem").value<QQuickItem *>(); };
        const auto press = [&s](Qt::Key key, int times = 1) {
            for (int i = 0; i < times; ++i)
                QTest::keyClick(&s->h.window, key);
        };
        QSignalSpy openTrack(s->root, SIGNAL(openTrack(double)));
        QSignalSpy openPlaylist(s->root, SIGNAL(openPlaylist(QString)));

        // The rows: the tracks' header, six tracks, albums, the playlists' header, the playlists.
        press(Qt::Key_Down, 2);
        QCOMPARE(list->property("currentIndex").toInt(), 2);
        QVERIFY(test::accessibleName(current()).startsWith(QStringLiteral("Midnight Loop、Lo-fi · ")));
        QVERIFY(shown(current(), "focusRing"));
        WAIT_SETTLED(s->root);
        s->h.save(kArea, QStringLiteral("studio_keyboard_current_row"));
        press(Qt::Key_Return);
        QCOMPARE(openTrack.size(), 1);
        QCOMPARE(openTrack.first().first().toDouble(), 2.0);

        press(Qt::Key_Down, 7);
        QCOMPARE(list->property("currentIndex").toInt(), 9);
        const Playlist newest = vm->playlists().first();
        QCOMPARE(test::accessibleName(current()), newest.title + QStringLiteral("、") + current()->property("subtitle").toString());
        press(Qt::Key_Enter);
        QCOMPARE(openPlaylist.size(), 1);
        QCOMPARE(openPlaylist.first().first().toString(), newest.id);

        press(Qt::Key_Up);
        QCOMPARE(test::accessibleName(current()), QStringLiteral("プレイリスト"));
        press(Qt::Key_Return);
        QCOMPARE(openTrack.size() + openPlaylist.size(), 2);

        // The ring is the keyboard's: it goes with the list's focus.
        list->setFocus(false);
        QTRY_VERIFY(!shown(current(), "focusRing"));
    }

    void editStates_data()
    {
        QTest::addColumn<qint64>("trackID");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("render");
        // Another creator's public track.
        QTest::newRow("forbidden") << qint64(3) << true << false << QStringLiteral("forbidden")
                                   << QStringLiteral("studio_edit_forbidden");
        QTest::newRow("missing") << qint64(99999) << true << false << QStringLiteral("empty")
                                 << QStringLiteral("studio_edit_not_found");
        // Signed out, the private track cannot be read at all.
        QTest::newRow("private, signed out") << qint64(2) << false << false << QStringLiteral("empty") << QString();
        // Signed out, a public track gets the form; the backend refuses a save.
        QTest::newRow("public, signed out") << qint64(1) << false << false << QStringLiteral("form") << QString();
        // A read that fails for any reason ends as a missing track would.
        QTest::newRow("failing") << qint64(2) << true << true << QStringLiteral("empty")
                                 << QStringLiteral("studio_edit_load_failure");
    }

    void editStates()
    {
        QFETCH(qint64, trackID);
        QFETCH(bool, signedIn);
        QFETCH(bool, failing);
        QFETCH(QString, state);
        QFETCH(QString, render);
        if (failing)
            m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), unavailable());
        auto s = editScreen(trackID, signedIn);
        QVERIFY(s && s->root);
        const QByteArray name = state.toLatin1();
        WAIT_SHOWN(s->root, name.constData());
        // The load has ended: the state shown is the one that stays (the failure's with its text).
        QTRY_VERIFY_WITH_TIMEOUT(!editModel(s->root)->isLoading(), kWaitMs);
        QCOMPARE(stateOf(s->root), state);
        if (state == QLatin1String("forbidden")) {
            QCOMPARE(textOf(child(s->root, "forbidden"), "title"), QStringLiteral("編集できません"));
            QCOMPARE(textOf(child(s->root, "forbidden"), "message"), QStringLiteral("この楽曲のオーナーではありません"));
        } else if (state == QLatin1String("empty")) {
            QCOMPARE(textOf(child(s->root, "empty"), "title"), QStringLiteral("見つかりません"));
            QCOMPARE(textOf(child(s->root, "empty"), "message"), QStringLiteral("楽曲が存在しないか削除されています"));
        }
        // The screen has no failure of its own to show.
        QVERIFY(editModel(s->root)->errorMessage() == std::nullopt);
        if (!render.isEmpty())
            s->h.save(kArea, render);
        if (failing) {
            // Shown again once the track can be read, the screen has the form.
            m_backend.clearRoutes();
            s->root->setVisible(false);
            s->root->setVisible(true);
            WAIT_SHOWN(s->root, "form");
            // A reload that fails once the form was shown replaces it with the not-found state.
            m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), unavailable());
            s->root->setVisible(false);
            s->root->setVisible(true);
            WAIT_SHOWN(s->root, "empty");
            QTRY_VERIFY_WITH_TIMEOUT(!editModel(s->root)->isLoading(), kWaitMs);
            QCOMPARE(stateOf(s->root), QStringLiteral("empty"));
            QVERIFY(!editModel(s->root)->hasTrack());
        }
        if (state == QLatin1String("form") && !signedIn) {
            m_backend.clearRequests();
            s->h.click(child(s->root, "saveButton"));
            QTRY_VERIFY_WITH_TIMEOUT(shown(s->root, "errorBox"), kWaitMs);
            QVERIFY(!shown(s->root, "savedBanner"));
            QCOMPARE(storedTrack(1).value("title").toString(), QStringLiteral("はじまりの音"));
        }
    }

    // Every load shows the loading state, also over the form, and one cancelled by the screen
    // leaving keeps no track; shown again the screen loads anew.
    void eachLoadShowsTheLoadingState()
    {
        auto s = editScreen(2);
        QVERIFY(s && s->root);
        WAIT_SHOWN(s->root, "form");
        StudioTrackEditViewModel *model = editModel(s->root);
        QTRY_VERIFY_WITH_TIMEOUT(!model->isLoading(), kWaitMs);
        model->setTitle(QStringLiteral("未保存の題"));

        // Held, so the reload is still reading when the state is checked.
        Reply held = Reply::json(QJsonArray{});
        held.delayMs = 5000;
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), held);
        s->root->setVisible(false);
        s->root->setVisible(true);
        QVERIFY(model->isLoading());
        QCOMPARE(stateOf(s->root), QStringLiteral("loading"));
        s->h.save(kArea, QStringLiteral("studio_edit_reloading"));

        s->root->setVisible(false);
        QTRY_VERIFY_WITH_TIMEOUT(!model->isLoading(), kWaitMs);
        QVERIFY(!model->hasTrack());
        QVERIFY(model->errorMessage() == std::nullopt);

        m_backend.clearRoutes();
        s->root->setVisible(true);
        QCOMPARE(stateOf(s->root), QStringLiteral("loading"));
        WAIT_SHOWN(s->root, "form");
        QCOMPARE(textOf(s->root, "titleField"), QStringLiteral("Midnight Loop"));
    }

    // The refusal outranks the missing track: a reload that fails after another creator's track
    // was refused shows the loading state while it runs and the refusal again, not "見つかりません".
    void refusalOutlastsAFailedReload()
    {
        auto s = editScreen(3);
        QVERIFY(s && s->root);
        WAIT_SHOWN(s->root, "forbidden");
        StudioTrackEditViewModel *model = editModel(s->root);
        QTRY_VERIFY_WITH_TIMEOUT(!model->isLoading(), kWaitMs);
        QVERIFY(model->hasTrack());

        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), unavailable());
        s->root->setVisible(false);
        s->root->setVisible(true);
        QCOMPARE(stateOf(s->root), QStringLiteral("loading"));
        QTRY_VERIFY_WITH_TIMEOUT(!model->isLoading(), kWaitMs);
        QVERIFY(!model->hasTrack());
        QVERIFY(model->forbidden());
        QCOMPARE(stateOf(s->root), QStringLiteral("forbidden"));
        WAIT_SETTLED(s->root);
        s->h.save(kArea, QStringLiteral("studio_edit_forbidden_after_failed_reload"));
    }
};

KESTRO_APP_TEST_MAIN(StudioViewsTest)
#include "tst_studioviews.moc"
