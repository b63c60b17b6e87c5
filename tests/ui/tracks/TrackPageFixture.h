#pragma once

// A track page's view model on the application's composition root over the local backend with
// its sample data, with the environment's media scripted and the page's clock moved by hand.

#include "TrackDetailViewModel.h"
#include "base/Cancellation.h"
#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "services/playback/PlayerViewModel.h"
#include "support/SampleAccounts.h"
#include "support/SampleBackend.h"
#include "support/ScriptedMediaPlayer.h"

#include <QStringList>
#include <QUuid>

#include <chrono>
#include <memory>

namespace kestro::test {

// Wall time and sleeps that move only when the test says so.
struct TrackPageTestClock {
    std::shared_ptr<qint64> now = std::make_shared<qint64>(1'700'000'000'000);

    TrackPageClock clock() const;
    void advance(std::chrono::milliseconds by) const { *now += by.count(); }
};

// One page of `trackID` on a fresh composition root (signed out until signIn()).
struct TrackPage {
    explicit TrackPage(qint64 trackID);
    ~TrackPage();

    // Signs the demo account in; false when that fails.
    bool signIn();
    // The page's load, to its end.
    void load();
    // Follows or unfollows the track's creator through the page's follow button and waits for
    // the answer (a toggle or a failure); false when none came.
    bool toggleFollow();
    // Whether the follow button shows the creator as followed.
    bool following() const;
    // An own track read from the catalog.
    Track track(qint64 id);

    ScriptedMediaPlayers media;
    AppEnvironment environment{AppEnvironment::Platform{media.factory(), nullptr}};
    // The environment's player, which plays on `media`.
    PlayerViewModel &player = environment.playerViewModel();
    TrackPageTestClock clock;
    std::unique_ptr<TrackDetailViewModel> vm;
};

// Signs whoever is signed in out, as a shared computer's next user does before signing in, and
// then the account of `email`; false when that sign-in fails.
bool signOutAndIn(AppEnvironment &environment, const QString &email, const QString &password);

// Waits until `environment` has no request open (false when one stays open): a request still open
// when the composition root goes would never answer the task that awaits it.
bool settleRequests(AppEnvironment &environment);

// The reads and writes of the page's tables since the backend's log was last cleared, one label
// each, in arrival order: "track", "related", "danmaku", "reviews", "likes", "follows", and
// "post <table>" / "delete <table>" for writes.
QStringList pageRequests(const localbackend::LocalBackend &backend);

} // namespace kestro::test
