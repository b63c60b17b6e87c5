/*
 * Backs the linked-accounts sheet: it loads the account's identities through AuthService, runs
 * link and unlink, and derives the rows' texts and flags from the stored snapshot. A link first
 * trades the sheet for the capsule through setOAuthSheetSuppression, waits out
 * stepAsideForBrowser, then links and reloads through finishIdentityChange. Each asynchronous path
 * takes a ProfileEpoch mark before its first await and writes nothing once closeForSignOut has
 * advanced m_account. A QPointer guard stops the link and finish paths after the object is gone.
 * m_sheetLoad and m_linkFlow hold the cancellation sources that cancelSheetLoad, cancelLinking and
 * closeForSignOut fire.
 */
#include "services/accounts/LinkedAccountsViewModel.h"

#include "base/ErrorHelpers.h"
#include "base/Errors.h"
#include "services/accounts/AuthService.h"
#include "services/accounts/BrowserStepAside.h"

#include <QPointer>

namespace kestro {

namespace {

// Fixed Japanese lines for the action and load errors; kLastIdentity is the local refusal unlink
// gives when fewer than two identities remain.
const QString kLastIdentity = QStringLiteral("最後のログイン方法は解除できません。別の方法を連携してから解除してください。");
const QString kLoadFailed = QStringLiteral("ログイン情報を取得できませんでした");
const QString kLinkFailed = QStringLiteral("連携に失敗しました");
const QString kUnlinkFailed = QStringLiteral("解除に失敗しました");

// The service's own refusals and the network texts speak Japanese already; anything else (the
// backend's English texts) becomes the operation's fixed line.
QString failureMessage(std::exception_ptr failure, const QString &fixed)
{
    // Rethrows only to sort the failure by type: UserFacingError and NetworkError keep their own
    // text through userFacingMessage, and any other type gets `fixed`, so a backend failure during
    // load shows kLoadFailed.
    try {
        std::rethrow_exception(failure);
    } catch (const UserFacingError &) {
        return userFacingMessage(failure);
    } catch (const NetworkError &) {
        return userFacingMessage(failure);
    } catch (...) {
        return fixed;
    }
}

// Writes the field and emits the owner's signal only on a real change, and returns whether it
// changed; every setter below goes through it, which is what makes each property notify only on
// change. Comparing the optional snapshot needs LinkedAccountsSnapshot to be equality-comparable.
template <typename T, typename Signal>
bool assign(T &field, const T &value, LinkedAccountsViewModel *owner, Signal signal)
{
    if (field == value)
        return false;
    field = value;
    emit(owner->*signal)();
    return true;
}

} // namespace

LinkedAccountsViewModel::LinkedAccountsViewModel(AuthService &authService, QObject *parent)
    : QObject(parent)
    , m_authService(&authService)
{
}

LinkedAccountsViewModel::~LinkedAccountsViewModel() = default;

QString LinkedAccountsViewModel::busyProviderName() const
{
    return m_busyProvider ? rawValue(*m_busyProvider) : QString();
}

QString LinkedAccountsViewModel::emailSubtitle() const
{
    // No snapshot gives no subtitle. With an address, a linked email identity shows the address
    // alone and an unlinked one prefixes it with a fixed label; with no address, one of two fixed
    // labels shows according to the linked state.
    if (!m_snapshot)
        return QString();
    const bool linked = m_snapshot->hasProvider(QStringLiteral("email"));
    const QString email = m_snapshot->email.value_or(QString());
    if (!email.isEmpty())
        return linked ? email : QStringLiteral("未連携 · ") + email;
    return linked ? QStringLiteral("連携済み") : QStringLiteral("未連携");
}

bool LinkedAccountsViewModel::googleLinked() const
{
    // False without a snapshot; otherwise whether the snapshot holds an identity under the
    // provider's raw value.
    return m_snapshot && m_snapshot->hasProvider(rawValue(AuthOAuthProvider::Google));
}

bool LinkedAccountsViewModel::appleLinked() const
{
    return m_snapshot && m_snapshot->hasProvider(rawValue(AuthOAuthProvider::Apple));
}

bool LinkedAccountsViewModel::canUnlink() const
{
    // Counts identities of any provider: one Google and one email identity give 2, so unlinking is
    // offered.
    return m_snapshot && m_snapshot->identities.size() >= 2;
}

void LinkedAccountsViewModel::setSnapshot(const std::optional<LinkedAccountsSnapshot> &value)
{
    assign(m_snapshot, value, this, &LinkedAccountsViewModel::snapshotChanged);
}

void LinkedAccountsViewModel::setLoadError(const std::optional<QString> &value)
{
    assign(m_loadError, value, this, &LinkedAccountsViewModel::loadErrorChanged);
}

void LinkedAccountsViewModel::setActionError(const std::optional<QString> &value)
{
    assign(m_actionError, value, this, &LinkedAccountsViewModel::actionErrorChanged);
}

void LinkedAccountsViewModel::setBusyProvider(const std::optional<AuthOAuthProvider> &value)
{
    assign(m_busyProvider, value, this, &LinkedAccountsViewModel::busyProviderChanged);
}

void LinkedAccountsViewModel::setLoading(bool value)
{
    assign(m_isLoading, value, this, &LinkedAccountsViewModel::isLoadingChanged);
}

void LinkedAccountsViewModel::setSheetPresented(bool presented)
{
    assign(m_isSheetPresented, presented, this, &LinkedAccountsViewModel::isSheetPresentedChanged);
}

void LinkedAccountsViewModel::setSuppressSheetForOAuth(bool value)
{
    assign(m_suppressSheetForOAuth, value, this, &LinkedAccountsViewModel::suppressSheetForOAuthChanged);
}

void LinkedAccountsViewModel::setOAuthSheetSuppression(bool suppress)
{
    setSuppressSheetForOAuth(suppress);
    // Presentation is always set to the opposite of suppression, so this path never leaves the
    // sheet and the capsule both on.
    setSheetPresented(!suppress);
}

QCoro::Task<void> LinkedAccountsViewModel::load(CancellationToken token)
{
    QPointer<LinkedAccountsViewModel> self(this);
    // Taken before the await: if closeForSignOut advances the epoch meanwhile, the result is
    // dropped, and even isLoading stays as closeForSignOut left it.
    const ProfileEpoch::Mark account = m_account.mark();
    setLoading(true);
    // The account going calls the read off as well.
    const Lifetime::Scope read(m_account.token(), token);
    try {
        auto loading = m_lifetime(m_authService->linkedAccounts(read.token()));
        const LinkedAccountsSnapshot snapshot = co_await std::move(loading);
        if (!m_account.holds(account))
            co_return;
        setSnapshot(snapshot);
        setLoadError(std::nullopt);
        setLoading(false);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // After a failure nothing is written when the object is gone or the account has moved on.
        if (!self || !m_account.holds(account))
            co_return;
        // A cancellation keeps the old snapshot and error and only clears the loading flag; any
        // other failure replaces the snapshot with none and shows the message.
        if (!isCancellationError(failure)) {
            setLoadError(failureMessage(failure, kLoadFailed));
            setSnapshot(std::nullopt);
        }
        setLoading(false);
    }
}

QCoro::Task<void> LinkedAccountsViewModel::link(AuthOAuthProvider provider)
{
    QPointer<LinkedAccountsViewModel> self(this);
    // The previous error clears and the provider is marked busy before the pause, so the capsule
    // already shows which provider is linking.
    setActionError(std::nullopt);
    setBusyProvider(provider);
    setOAuthSheetSuppression(true);

    // Each link gets its own source, built from m_lifetime's token; m_linkFlow points at the
    // newest, which is the one cancelLinking stops.
    const auto flow = std::make_shared<CancellationSource>(m_lifetime.token());
    m_linkFlow = flow;
    const ProfileEpoch::Mark account = m_account.mark();
    auto pausing = stepAsideForBrowser(flow->token());
    const bool proceed = co_await std::move(pausing);
    if (!self)
        co_return;

    // A cancel from the capsule during the pause stops here, before any browser opens.
    if (!proceed) {
        // Cancelled during the pause: only the busy mark clears here; the sheet is handled below
        // or was already restored by cancelLinking.
        setBusyProvider(std::nullopt);
    } else {
        auto linking = finishIdentityChange(m_authService->linkIdentity(provider, flow->token()), kLinkFailed);
        co_await std::move(linking);
        if (!self)
            co_return;
    }
    // A link that ends after a newer one started must not drop the newer flow, hence the identity
    // check before the reset.
    if (m_linkFlow == flow)
        m_linkFlow.reset();
    if (!m_account.holds(account))
        co_return;   // the account went meanwhile: the sheet stays closed
    // Brings the sheet back after success, failure or cancellation alike, as long as the account
    // is unchanged.
    setOAuthSheetSuppression(false);
}

QCoro::Task<void> LinkedAccountsViewModel::unlink(AuthOAuthProvider provider)
{
    setActionError(std::nullopt);
    // Without a snapshot nothing is known to unlink, so it returns with only the error cleared and
    // no backend call.
    if (!m_snapshot)
        co_return;
    if (m_snapshot->identities.size() < 2) {
        setActionError(kLastIdentity);
        co_return;
    }
    // A provider absent from the snapshot gets the generic unlink failure text, again without a
    // backend call.
    if (!m_snapshot->identity(provider)) {
        setActionError(kUnlinkFailed);
        co_return;
    }
    setBusyProvider(provider);
    // Unlike link there is no browser step and no source of its own; the only token passed is
    // m_lifetime's.
    auto unlinking = finishIdentityChange(m_authService->unlinkIdentity(provider, m_lifetime.token()), kUnlinkFailed);
    co_await std::move(unlinking);
}

QCoro::Task<void> LinkedAccountsViewModel::finishIdentityChange(QCoro::Task<void> change, QString failureText)
{
    QPointer<LinkedAccountsViewModel> self(this);
    const ProfileEpoch::Mark account = m_account.mark();
    try {
        auto changing = m_lifetime(std::move(change));
        co_await std::move(changing);
        // The change stands; the account it was made for is no longer the one the sheet is for.
        if (!m_account.holds(account))
            co_return;
        // The reload is awaited with no cancellation token of its own, and busyProvider stays set
        // until the reloaded snapshot is in place.
        auto reloading = load();
        co_await std::move(reloading);
        if (!self)
            co_return;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self || !m_account.holds(account))
            co_return;
        // A cancellation from cancelLinking or closeForSignOut shows no error; busyProvider still
        // clears below if the account is unchanged.
        if (!isCancellationError(failure))
            setActionError(failureMessage(failure, failureText));
    }
    if (!m_account.holds(account))
        co_return;
    setBusyProvider(std::nullopt);
}

void LinkedAccountsViewModel::startSheetLoad()
{
    // A fresh source each time the sheet appears; cancelSheetLoad fires only the latest one held
    // here.
    m_sheetLoad = std::make_unique<CancellationSource>();
    detach(load(m_sheetLoad->token()));
}

void LinkedAccountsViewModel::cancelSheetLoad()
{
    // exchange empties the member before the cancel, so a second call finds nothing and does
    // nothing.
    if (auto source = std::exchange(m_sheetLoad, nullptr))
        source->cancel();
}

void LinkedAccountsViewModel::startLink(const QString &provider)
{
    // An unparsable provider text starts nothing and reports nothing.
    if (const auto parsed = authOAuthProviderFromRaw(provider))
        detach(link(*parsed));
}

void LinkedAccountsViewModel::startUnlink(const QString &provider)
{
    if (const auto parsed = authOAuthProviderFromRaw(provider))
        detach(unlink(*parsed));
}

void LinkedAccountsViewModel::closeForSignOut()
{
    // Advancing the epoch first gives every running load, link and unlink a stale mark, so none of
    // them writes over the resets that follow.
    m_account.advance();
    cancelSheetLoad();
    // Only when a link flow is held does AuthService's OAuth flow get cancelled here;
    // cancelLinking cancels it in every case.
    if (const auto flow = std::exchange(m_linkFlow, nullptr)) {
        flow->cancel();
        m_authService->cancelActiveOAuthFlow();
    }
    setActionError(std::nullopt);
    setBusyProvider(std::nullopt);
    setSuppressSheetForOAuth(false);
    // Leaves neither sheet nor capsule on screen; the link winding down does not reopen the sheet
    // because its epoch check fails.
    setSheetPresented(false);
    setSnapshot(std::nullopt);
    setLoadError(std::nullopt);
    setLoading(false);
}

void LinkedAccountsViewModel::cancelLinking()
{
    setActionError(std::nullopt);
    if (const auto flow = std::exchange(m_linkFlow, nullptr))
        flow->cancel();
    // Called even when m_linkFlow is empty, so the service's OAuth flow is cancelled whether or
    // not this model still holds a link.
    m_authService->cancelActiveOAuthFlow();
    setBusyProvider(std::nullopt);
    setOAuthSheetSuppression(false);
}

} // namespace kestro
