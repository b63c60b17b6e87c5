#pragma once

#include "base/AccountClaims.h"
#include "base/Cancellation.h"
#include "base/Errors.h"
#include "base/Lifetime.h"
#include "base/ScreenLoad.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <type_traits>
#include <utility>

namespace kestro {

class AppEnvironment;

// The base of every page view model: the page gives it its environment, calls startLoad() each
// time it comes on display and cancelLoad() when it goes, and draws `state` (ScreenStates.qml).
//
// A subclass implements loadBody(), which reads through the environment's services and writes
// what it read, and isEmpty(), which says whether there is anything to show. The base runs the
// body as the page's one load (ScreenLoad): a newer load cancels the one before it, and only the
// newest may write, end the loading state or report its failure. Await through current():
//
//     QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override
//     {
//         auto rows = co_await current(ticket, environment()->catalogService().rows(token));
//         setRows(rows);   // only the newest load, and only while the model is alive, gets here
//     }
//
// A body that returns normally clears errorMessage, unless it set one itself (a page's own "not
// found"); one that throws (other than a cancellation) leaves what it wrote and shows the
// failure's message. Reads that follow every load whatever its outcome, once the page shows what
// the load gave, go in afterLoad(). A subclass that shows who is signed in, or holds data of the
// signed-in user, calls setReloadsOnProfileChange(true): a change of the signed-in profile then
// calls off the running load at once (nothing it read is written), lets the subclass drop what it
// holds for the previous profile (profileChanged()) and reloads the page while it is on display.
// An action that awaits (a write the user started, and what it reads after) takes accountClaim()
// first: the write runs to its end, and its answer belongs to the account that asked. It empties
// that account's drafts (or closes its sheet) while claim.ownsDrafts(), also after a sign-out and
// the same account's return, so nothing is sent twice; it shows in lists and messages only while
// claim.isSignedIn(). It never touches what another account holds.
//
// Derive as `class AlbumPageModel : public kestro::ScreenViewModel` (the base named with its
// namespace): QML's type registrar matches the base by that name, so the page's QML sees
// `state`, `errorMessage` and `startLoad()` on the subclass.
class ScreenViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The base of the page view models; a page makes its own.")
    // Where the services come from: the page gives its environment once (a later one is ignored).
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    Q_MOC_INCLUDE("environment/AppEnvironment.h")
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    // The signed-in user's profile id (lower-case, without braces), empty when signed out.
    Q_PROPERTY(QString viewerProfileId READ viewerProfileId NOTIFY viewerProfileIdChanged)

public:
    using Ticket = ScreenLoad::Ticket;

    // What the page draws: a spinner until its first load ends (and while a load runs with
    // nothing to show), the failure when nothing loaded, the empty state, or its
    // content (which may carry an errorMessage of a later failed load).
    enum class State { Loading, Error, Empty, Content };
    Q_ENUM(State)

    explicit ScreenViewModel(QObject *parent = nullptr);
    ~ScreenViewModel() override;

    AppEnvironment *environment() const;
    void setEnvironment(AppEnvironment *environment);

    State state() const { return m_state; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    // Whether a load has ended (with or without a failure) since the model was made.
    bool hasLoaded() const { return m_hasLoaded; }
    QString viewerProfileId() const;

    // The page's load as a task (tests await it). Nothing until canLoad(). Never throws.
    QCoro::Task<void> load(CancellationToken token = {});

    // For QML (ScreenPage calls them): starts the page's load, cancelling and superseding the one
    // before it, and marks the page on display; cancelLoad() stops it when the page goes. A page
    // with more to do on display overrides shown() and hidden(), not these.
    Q_INVOKABLE void startLoad();
    Q_INVOKABLE void cancelLoad();
    bool isOnDisplay() const { return m_onDisplay; }

signals:
    void environmentChanged();
    void stateChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void viewerProfileIdChanged();

protected:
    // The load's reads and writes. `token` is cancelled when a newer load starts, the page
    // cancels, or the model goes.
    virtual QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) = 0;
    // Runs after each load that is still the newest once its loading state has ended, whether
    // it succeeded or not, under its token and ticket (await through current()). It shows its own
    // failures; what it throws is dropped.
    virtual QCoro::Task<void> afterLoad(CancellationToken token, Ticket ticket);
    // Whether the page has nothing to show; call contentChanged() when the answer may change.
    virtual bool isEmpty() const = 0;
    // Whether what the page waits for before it can show anything is still being read: by
    // default the whole load. A page whose content follows one read of its load (the rest comes in
    // behind it) answers for that read, and calls contentChanged() when the answer may change.
    virtual bool isReadingContent() const { return m_isLoading; }
    // Called once, when the environment is first given: pick the services here.
    virtual void environmentReady() {}
    // Whether a load can run: by default once the environment is given.
    virtual bool canLoad() const { return !m_environment.isNull(); }
    // Called as each load begins; false skips it (the subclass shows why, e.g. that nobody is
    // signed in), leaving the loading state alone.
    virtual bool prepareLoad() { return true; }
    // Called before a load that a change of the signed-in profile starts (also when nobody is
    // signed in any more): drop what belonged to the previous profile here.
    virtual void profileChanged() {}
    // Within profileChanged(): whether an account other than the last one the page held signed
    // in. A sign-out, or the same account back after its session ended, is not: what the page
    // keeps for its user (a draft, an open sheet) waits through those for the same person.
    bool isAnotherAccount() const { return m_anotherAccount; }
    // Called as the page comes on display, before its load starts, and as it leaves, after its
    // load was cancelled: work tied to the page being shown (loops, a line others see) starts and
    // stops here. Not called again while the page stays shown or hidden.
    virtual void shown() {}
    virtual void hidden() {}

    // Awaits `task` for the load holding `ticket`: throws CancelledError instead of returning
    // when the model went away or a newer load replaced this one, so nothing stale is written.
    template <typename T>
    QCoro::Task<T> current(Ticket ticket, QCoro::Task<T> &&task)
    {
        return currentOf(&m_load, m_lifetime, ticket, std::move(task));
    }
    bool isCurrent(Ticket ticket) const { return m_load.isCurrent(ticket); }

    void setReloadsOnProfileChange(bool reloads);
    // Taken by an action before it awaits: whose answer it is (see the class comment).
    AccountClaims::Claim accountClaim() const { return m_claims.claim(); }
    // A page whose failure replaces what an earlier load left on it (the failure shows until a
    // load succeeds, also while one runs over the kept content) sets this once.
    void setFailureReplacesContent(bool replaces);
    // The profile signed in now, if any.
    std::optional<QUuid> signedInProfile() const;
    void setErrorMessage(const std::optional<QString> &text);
    void contentChanged() { updateState(); }
    // The page now shows something else (another id): stops the running load so it writes
    // nothing more, clears the message and goes back to loading until the next load ends; a page
    // on display loads the new one at once, one off display when it is shown. The subclass
    // empties its own data first.
    void startOver();
    // Stops the running load (it writes nothing more, its failure shows nothing) without taking
    // the page off display, for a load of the page's own that replaces it.
    void cancelRunningLoad() { m_load.cancel(); }
    const Lifetime &lifetime() const { return m_lifetime; }

private:
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    void setLoading(bool loading);
    void updateState();
    void onProfileChanged();
    QCoro::Task<void> runBody(CancellationToken token, Ticket ticket);

    template <typename T>
    static QCoro::Task<T> currentOf(const ScreenLoad *load, const Lifetime &lifetime, Ticket ticket,
                                    QCoro::Task<T> task)
    {
        // The lifetime's guard throws once the model is gone, so `load` is read only while alive.
        if constexpr (std::is_void_v<T>) {
            co_await lifetime(std::move(task));
            if (!load->isCurrent(ticket))
                throw CancelledError();
        } else {
            T result = co_await lifetime(std::move(task));
            if (!load->isCurrent(ticket))
                throw CancelledError();
            co_return result;
        }
    }

    QPointer<AppEnvironment> m_environment;
    State m_state = State::Loading;
    bool m_isLoading = false;
    bool m_hasLoaded = false;
    bool m_onDisplay = false;
    bool m_reloadsOnProfileChange = false;
    bool m_failureReplacesContent = false;
    std::optional<QString> m_errorMessage;
    // Counts the messages set, so a load can tell whether its body set its own.
    quint64 m_errorWrites = 0;
    std::optional<QUuid> m_profile;
    // Whose drafts the page holds; the answers of its actions ask it.
    AccountClaims m_claims;
    bool m_anotherAccount = false;

    ScreenLoad m_load;
    // Declared last: it goes first, so a running load's awaits end before the rest.
    Lifetime m_lifetime;
};

} // namespace kestro
