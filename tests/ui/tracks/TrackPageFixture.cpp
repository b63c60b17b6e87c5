/*
 * Drives a track page's view model against the local backend. Each helper passes a task of the
 * environment, view model or catalog to run() and reports the outcome as a bool or a value.
 * TrackPage ties the view model to its own environment and to a clock the test moves by hand, and
 * its destructor drops the view model before any sign-out. The free helpers sign accounts out and
 * in, wait for open requests, and turn the backend's request log into short labels for the page's
 * tables.
 */
#include "TrackPageFixture.h"

#include "FollowAction.h"
#include "backend/BackendClient.h"
#include "services/accounts/AuthViewModel.h"
#include "services/catalog/CatalogService.h"
#include "support/NetworkSettle.h"
#include "support/TestSupport.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>


namespace kestro::test {

namespace {

// Ends only once the shared counter has moved at least `duration` past its value at the call,
// polling with real 2 ms sleeps, so the waiting task finishes only after the test calls advance();
// e.g. now 1000 and 50 ms give until 1050, advance(30) keeps it looping and a further advance(20)
// ends it.
QCoro::Task<void> manualSleep(std::shared_ptr<qint64> now, std::chrono::milliseconds duration, CancellationToken token)
{
    const qint64 until = *now + duration.count();
    while (*now < until)
        co_await sleepFor(std::chrono::milliseconds(2), token);
}

} // namespace

// Both lambdas hold the same shared counter, so every copy of the returned clock reads what the
// test advances.
TrackPageClock TrackPageTestClock::clock() const
{
    return {[now = now] { return *now; },
            [now = now](std::chrono::milliseconds duration, CancellationToken token) {
                return manualSleep(now, duration, std::move(token));
            }};
}

TrackPage::TrackPage(qint64 trackID)
    : vm(std::make_unique<TrackDetailViewModel>())
{
    // Made as its page makes it.
    vm->setTrackID(trackID);
    vm->setEnvironment(&environment);
    vm->stage()->setClock(clock.clock());
}

TrackPage::~TrackPage()
{
    // The view model is destroyed before the sign-out below runs.
    vm.reset();
    // Other tests of the same keychain start without a stored session.
    if (environment.authViewModel().profileID())
        run(environment.authViewModel().signOut());
}

bool TrackPage::signIn()
{
    run(environment.authViewModel().signIn(kDemoEmail, kDemoPassword));
    // False both when sign-in leaves no profile and when it leaves one other than the demo
    // profile.
    return environment.authViewModel().profileID() == kDemoProfile;
}

void TrackPage::load()
{
    run(vm->load());
}

bool TrackPage::toggleFollow()
{
    FollowAction *follow = vm->follow();
    // The spies are attached before toggle(), so a signal sent during the call itself is still
    // recorded.
    QSignalSpy toggled(follow, &FollowAction::toggled);
    QSignalSpy failed(follow, &FollowAction::failed);
    follow->toggle(vm->creatorId());
    // A failure also ends the wait, so true means only that an answer came within 15 s, not that
    // the follow changed.
    return QTest::qWaitFor([&] { return !toggled.isEmpty() || !failed.isEmpty(); }, 15000);
}

bool TrackPage::following() const
{
    return vm->follow()->isFollowed(vm->creatorId());
}

Track TrackPage::track(qint64 id)
{
    return run(environment.catalogService().fetchTrack(id));
}

bool signOutAndIn(AppEnvironment &environment, const QString &email, const QString &password)
{
    AuthViewModel &auth = environment.authViewModel();
    if (auth.profileID())
        run(auth.signOut());
    // A sign-out that leaves a profile set gives up before signing in.
    if (auth.profileID())
        return false;
    run(auth.signIn(email, password));
    // True for any profile that is signed in afterwards; it is not checked against `email`.
    return auth.profileID().has_value();
}

bool settleRequests(AppEnvironment &environment)
{
    // The services' one client: every request of the app goes through its network.
    return settleNetwork(environment.catalogService().client().network());
}

QStringList pageRequests(const localbackend::LocalBackend &backend)
{
    QStringList labels;
    const QString prefix = QStringLiteral("/rest/v1/");
    // Paths outside /rest/v1/ are skipped, and the rest of the path is taken as the table; any
    // non-GET becomes "<method in lower case> <table>", e.g. a POST to /rest/v1/likes gives "post
    // likes".
    for (const localbackend::RecordedRequest &request : backend.requests()) {
        if (!request.path.startsWith(prefix))
            continue;
        const QString table = request.path.mid(prefix.size());
        if (request.method != QLatin1String("GET")) {
            labels.append(request.method.toLower() + QLatin1Char(' ') + table);
            continue;
        }
        // A tracks read whose id filter starts with "eq." is "track"; one with any other id filter
        // or none is "related". GETs of tables not named here add no label.
        if (table == QLatin1String("tracks"))
            labels.append(request.queryValue(QStringLiteral("id")).startsWith(QLatin1String("eq.")) ? QStringLiteral("track")
                                                                                                 : QStringLiteral("related"));
        else if (table == QLatin1String("danmaku_comments"))
            labels.append(QStringLiteral("danmaku"));
        else if (table == QLatin1String("reviews") || table == QLatin1String("likes") || table == QLatin1String("follows"))
            labels.append(table);
    }
    return labels;
}

} // namespace kestro::test
