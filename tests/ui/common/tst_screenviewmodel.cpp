// The page view model base: a load replaced by a newer one writes nothing, fails nothing and does
// not end the loading state; the state a page draws through a load's life; and the reload when
// the signed-in profile changes while the page shows (and not while it is hidden). The loads are
// a probe's own, so each case says exactly when a load answers and with what.

#include "FollowAction.h"
#include "ScreenViewModel.h"

#include "base/Cancellation.h"
#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthViewModel.h"
#include "services/library/FollowSet.h"
#include "services/library/FollowsService.h"
#include "support/AppTestMain.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>

using namespace kestro;
using kestro::test::run;
using State = ScreenViewModel::State;

namespace {

constexpr int kWaitMs = 20000;

// What one load of the probe does: how long it takes (ignoring its token, as an operation that
// cannot be stopped would), then fail or write `value` (-1 writes an empty page).
struct Plan {
    int delayMs = 0;
    bool fails = false;
    int value = 0;
};

// What the probe's loads did, kept outside the probe so a case can read it whatever became of it.
struct Record {
    int started = 0;
    int ended = 0;
    QList<int> written;
    QList<std::optional<QUuid>> profiles;
    int profileChanges = 0;
};

class Probe : public ScreenViewModel {
public:
    QList<Plan> plans;
    std::shared_ptr<Record> record = std::make_shared<Record>();
    int value = -1;

    void reloadOnProfileChange() { setReloadsOnProfileChange(true); }
    void replaceContentOnFailure() { setFailureReplacesContent(true); }

protected:
    QCoro::Task<void> loadBody(CancellationToken, Ticket ticket) override
    {
        const std::shared_ptr<Record> log = record;
        const Plan plan = plans.value(log->started, Plan{});
        ++log->started;
        log->profiles.append(signedInProfile());
        try {
            co_await current(ticket, sleepFor(std::chrono::milliseconds(plan.delayMs)));
        } catch (...) {
            ++log->ended;
            throw;
        }
        ++log->ended;
        if (plan.fails)
            throw FollowsError::cannotFollowSelf();
        value = plan.value;
        log->written.append(plan.value);
        contentChanged();
    }
    bool isEmpty() const override { return value < 0; }
    void profileChanged() override
    {
        ++record->profileChanges;
        value = -1;
        contentChanged();
    }
};

const QString kFailure = QStringLiteral("自分自身はフォローできません");

} // namespace

class ScreenViewModelTest : public QObject {
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;

    void signOut(AppEnvironment &environment) { run(environment.authViewModel().signOut()); }
    void signIn(AppEnvironment &environment)
    {
        run(environment.authViewModel().signIn(QStringLiteral("demo@kestro.app"), QStringLiteral("kestro-demo")));
    }

private slots:
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        QVERIFY(m_backend.start());
        qputenv("KESTRO_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
        qputenv("KESTRO_BACKEND_KEY", m_backend.publishableKey().toUtf8());
    }

    // Nothing loads before the page gives its environment; afterwards the first one stays.
    void noEnvironmentNoLoad()
    {
        Probe probe;
        probe.startLoad();
        run(probe.load());
        QCOMPARE(probe.record->started, 0);
        QCOMPARE(probe.state(), State::Loading);
        AppEnvironment environment;
        QSignalSpy given(&probe, &ScreenViewModel::environmentChanged);
        probe.setEnvironment(&environment);
        probe.setEnvironment(nullptr);
        QCOMPARE(probe.environment(), &environment);
        QCOMPARE(given.count(), 1);
    }

    // A load replaced by a newer one writes nothing, shows no failure and leaves the loading
    // state to the newest, whether it answers before or after the newest and whether it fails.
    void replacedLoadNeverWrites_data()
    {
        QTest::addColumn<int>("oldDelay");
        QTest::addColumn<bool>("oldFails");
        QTest::addColumn<int>("newDelay");
        QTest::newRow("the old answers after the new") << 300 << false << 0;
        QTest::newRow("the old answers before the new") << 50 << false << 400;
        QTest::newRow("the old fails after the new") << 300 << true << 0;
        QTest::newRow("the old fails before the new") << 50 << true << 400;
    }

    void replacedLoadNeverWrites()
    {
        QFETCH(int, oldDelay);
        QFETCH(bool, oldFails);
        QFETCH(int, newDelay);
        AppEnvironment environment;
        Probe probe;
        probe.setEnvironment(&environment);
        probe.plans = {Plan{oldDelay, oldFails, 1}, Plan{newDelay, false, 2}};
        probe.startLoad();
        probe.startLoad();
        QCOMPARE(probe.record->started, 2);
        QVERIFY(probe.isLoading());
        // While the newest still runs, the old one's end changes nothing.
        if (newDelay > oldDelay) {
            QTRY_COMPARE_WITH_TIMEOUT(probe.record->ended, 1, kWaitMs);
            QVERIFY(probe.isLoading());
            QCOMPARE(probe.state(), State::Loading);
            QVERIFY(!probe.errorMessage());
        }
        QTRY_COMPARE_WITH_TIMEOUT(probe.record->ended, 2, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!probe.isLoading(), kWaitMs);
        QCOMPARE(probe.record->written, QList<int>{2});
        QCOMPARE(probe.value, 2);
        QVERIFY(!probe.errorMessage());
        QCOMPARE(probe.state(), State::Content);
    }

    // The state through a page's life: loading until the first load ends, then content, empty or
    // the failure; a reload keeps the content on screen (with a later failure's message beside
    // it); a retry after a failure goes through loading again and clears the message.
    void stateTransitions()
    {
        AppEnvironment environment;
        Probe probe;
        probe.setEnvironment(&environment);
        QCOMPARE(probe.state(), State::Loading);
        QVERIFY(!probe.isLoading());
        QList<State> seen;
        connect(&probe, &ScreenViewModel::stateChanged, this, [&] { seen.append(probe.state()); });

        // A first load that fails, then a retry with nothing to show, then one with content.
        probe.plans = {Plan{0, true, 0}, Plan{0, false, -1}, Plan{0, false, 5}, Plan{0, false, 6}, Plan{0, true, 0}};
        run(probe.load());
        QCOMPARE(probe.state(), State::Error);
        QCOMPARE(probe.errorMessage(), std::optional<QString>(kFailure));
        QCOMPARE(probe.property("errorMessage").toString(), kFailure);
        run(probe.load());
        QCOMPARE(probe.state(), State::Empty);
        QVERIFY(!probe.errorMessage());
        run(probe.load());
        QCOMPARE(probe.state(), State::Content);
        QCOMPARE(seen, (QList<State>{State::Error, State::Loading, State::Empty, State::Loading, State::Content}));

        // Reloads over content: no spinner, and a failure shows beside the content.
        seen.clear();
        QSignalSpy loading(&probe, &ScreenViewModel::isLoadingChanged);
        run(probe.load());
        QCOMPARE(probe.value, 6);
        QCOMPARE(loading.count(), 2);
        run(probe.load());
        QCOMPARE(probe.state(), State::Content);
        QCOMPARE(probe.value, 6);
        QCOMPARE(probe.errorMessage(), std::optional<QString>(kFailure));
        QVERIFY(seen.isEmpty());
    }

    // A page whose failure replaces its content: the failure shows over what an earlier load left
    // and stays while a reload runs over that content; only a load with nothing to show brings the
    // spinner back, and a success shows the content again.
    void failureReplacesContent()
    {
        AppEnvironment environment;
        Probe probe;
        probe.replaceContentOnFailure();
        probe.setEnvironment(&environment);
        probe.plans = {Plan{0, false, 5}, Plan{0, true, 0}, Plan{50, false, 6}, Plan{0, true, 0}, Plan{50, false, 7}};
        run(probe.load());
        QCOMPARE(probe.state(), State::Content);
        run(probe.load());
        QCOMPARE(probe.state(), State::Error);
        QCOMPARE(probe.value, 5);

        probe.startLoad();
        QVERIFY(probe.isLoading());
        QCOMPARE(probe.state(), State::Error);
        QTRY_COMPARE_WITH_TIMEOUT(probe.state(), State::Content, kWaitMs);
        QCOMPARE(probe.value, 6);
        QVERIFY(!probe.errorMessage());

        // With nothing kept, the reload after a failure is the spinner's.
        run(probe.load());
        probe.value = -1;
        probe.startLoad();
        QCOMPARE(probe.state(), State::Loading);
        QTRY_COMPARE_WITH_TIMEOUT(probe.state(), State::Content, kWaitMs);
        probe.cancelLoad();
    }

    // A page on display loads again when another profile signs in or the profile signs out,
    // after the subclass dropped the previous profile's data; a hidden page does not, and a page
    // that did not opt in never does.
    void profileChangeReloads()
    {
        AppEnvironment environment;
        signOut(environment);
        Probe probe;
        probe.reloadOnProfileChange();
        probe.setEnvironment(&environment);
        Probe other;
        other.setEnvironment(&environment);
        probe.plans = {Plan{0, false, 1}, Plan{0, false, 2}, Plan{0, false, 3}, Plan{0, false, 4}};
        other.plans = probe.plans;
        probe.startLoad();
        other.startLoad();
        QTRY_COMPARE_WITH_TIMEOUT(probe.record->ended, 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(other.record->ended, 1, kWaitMs);
        QCOMPARE(probe.record->profiles.first(), std::nullopt);

        signIn(environment);
        const std::optional<QUuid> demo = environment.authViewModel().profileID();
        QVERIFY(demo);
        QTRY_COMPARE_WITH_TIMEOUT(probe.record->written, (QList<int>{1, 2}), kWaitMs);
        QCOMPARE(probe.record->profiles.last(), demo);
        QCOMPARE(probe.record->profileChanges, 1);
        QCOMPARE(other.record->started, 1);

        // Hidden: the sign-out drops the profile's data but loads nothing until the page shows.
        probe.cancelLoad();
        signOut(environment);
        QCOMPARE(probe.record->profileChanges, 2);
        QCOMPARE(probe.record->started, 2);
        QCOMPARE(probe.state(), State::Empty);
        probe.startLoad();
        QTRY_COMPARE_WITH_TIMEOUT(probe.record->written, (QList<int>{1, 2, 3}), kWaitMs);
        QCOMPARE(probe.record->profiles.last(), std::nullopt);
        QCOMPARE(other.record->started, 1);
    }

    // A model that goes while its load runs is never written to.
    void modelGoneMidLoad()
    {
        AppEnvironment environment;
        auto probe = std::make_unique<Probe>();
        probe->setEnvironment(&environment);
        probe->plans = {Plan{200, false, 1}};
        const std::shared_ptr<Record> record = probe->record;
        probe->startLoad();
        probe.reset();
        QTRY_COMPARE_WITH_TIMEOUT(record->ended, 1, kWaitMs);
        QVERIFY(record->written.isEmpty());
    }

    // The follow button's one action: signed out it asks for a sign-in without a request;
    // signed in it follows, then unfollows, and every screen's binding hears it through
    // `revision`; the person's own id is refused without a request.
    void followAction()
    {
        AppEnvironment environment;
        signOut(environment);
        FollowAction action;
        action.setEnvironment(&environment);
        QString creator;
        for (const QJsonValue &row : m_backend.tables().rows(QStringLiteral("profiles"))) {
            if (row.toObject().value(QStringLiteral("handle")).toString() != QLatin1String("demo"))
                creator = row.toObject().value(QStringLiteral("id")).toString();
        }
        QVERIFY(!creator.isEmpty());
        QSignalSpy failed(&action, &FollowAction::failed);
        QSignalSpy toggled(&action, &FollowAction::toggled);

        m_backend.clearRequests();
        action.toggle(creator);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, kWaitMs);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("ログインが必要です"));
        QCOMPARE(action.errorMessage(), std::optional<QString>(QStringLiteral("ログインが必要です")));
        QVERIFY(m_backend.requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/follows")).isEmpty());

        signIn(environment);
        const QString own = environment.authViewModel().profileID()->toString(QUuid::WithoutBraces);
        m_backend.clearRequests();
        action.toggle(own);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, kWaitMs);
        QCOMPARE(action.errorMessage(), std::optional<QString>(QStringLiteral("自分自身はフォローできません")));
        QVERIFY(m_backend.requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/follows")).isEmpty());
        action.clearError();
        action.setIgnoresOwnProfile(true);
        action.toggle(own);
        QCOMPARE(action.errorMessage(), std::nullopt);
        QSignalSpy revisions(&action, &FollowAction::revisionChanged);
        const bool wasFollowed = action.isFollowed(creator);
        action.toggle(creator);
        QTRY_COMPARE_WITH_TIMEOUT(toggled.size(), 1, kWaitMs);
        QCOMPARE(toggled.first().at(1).toBool(), !wasFollowed);
        QCOMPARE(action.isFollowed(creator, action.revision()), !wasFollowed);
        QCOMPARE(action.errorMessage(), std::nullopt);
        QVERIFY(!revisions.isEmpty());
        action.toggle(creator);
        QTRY_COMPARE_WITH_TIMEOUT(toggled.size(), 2, kWaitMs);
        QCOMPARE(action.isFollowed(creator), wasFollowed);
        for (const QList<QVariant> &each : std::as_const(toggled))
            QCOMPARE(each.first().toUuid(), QUuid(creator));
        signOut(environment);
    }
};

KESTRO_APP_TEST_MAIN(ScreenViewModelTest)
#include "tst_screenviewmodel.moc"
