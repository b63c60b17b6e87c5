#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "base/ProfileEpoch.h"
#include "services/accounts/AccountsModels.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace kestro {

class AuthService;

// The state behind the linked-accounts sheet: the account's sign-in identities, the load and
// action errors, the provider being linked or unlinked, and the two flags that trade the sheet
// for the linking capsule while a provider's page shows in the browser.
//
// Every property notifies only when its value changes. The rows' texts and button states are
// derived here so the sheet only presents them. Main thread only.
class LinkedAccountsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasSnapshot READ hasSnapshot NOTIFY snapshotChanged)
    Q_PROPERTY(QString loadError READ loadErrorText NOTIFY loadErrorChanged)
    Q_PROPERTY(QString actionError READ actionErrorText NOTIFY actionErrorChanged)
    // "google", "apple" or "".
    Q_PROPERTY(QString busyProvider READ busyProviderName NOTIFY busyProviderChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isSheetPresented READ isSheetPresented WRITE setSheetPresented NOTIFY isSheetPresentedChanged)
    Q_PROPERTY(bool suppressSheetForOAuth READ suppressSheetForOAuth NOTIFY suppressSheetForOAuthChanged)
    // Derived from the snapshot for the sheet's rows.
    Q_PROPERTY(QString emailSubtitle READ emailSubtitle NOTIFY snapshotChanged)
    Q_PROPERTY(bool googleLinked READ googleLinked NOTIFY snapshotChanged)
    Q_PROPERTY(bool appleLinked READ appleLinked NOTIFY snapshotChanged)
    // At least two identities of any provider: one of them may go.
    Q_PROPERTY(bool canUnlink READ canUnlink NOTIFY snapshotChanged)

public:
    explicit LinkedAccountsViewModel(AuthService &authService, QObject *parent = nullptr);
    ~LinkedAccountsViewModel() override;

    AuthService &authService() const { return *m_authService; }

    const std::optional<LinkedAccountsSnapshot> &snapshot() const { return m_snapshot; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    const std::optional<QString> &actionError() const { return m_actionError; }
    const std::optional<AuthOAuthProvider> &busyProvider() const { return m_busyProvider; }
    bool hasSnapshot() const { return m_snapshot.has_value(); }
    bool isLoading() const { return m_isLoading; }
    bool isSheetPresented() const { return m_isSheetPresented; }
    bool suppressSheetForOAuth() const { return m_suppressSheetForOAuth; }

    QString emailSubtitle() const;
    bool googleLinked() const;
    bool appleLinked() const;
    bool canUnlink() const;

    void setSheetPresented(bool presented);
    // Writes suppressSheetForOAuth, then isSheetPresented to its negation.
    Q_INVOKABLE void setOAuthSheetSuppression(bool suppress);
    void setActionError(const std::optional<QString> &value);
    void setBusyProvider(const std::optional<AuthOAuthProvider> &value);

    // Reloads the identities; a cancellation of `token` leaves the snapshot and error as they were.
    QCoro::Task<void> load(CancellationToken token = {});
    // Links through the browser (the sheet gives way to the capsule for the time), then reloads.
    QCoro::Task<void> link(AuthOAuthProvider provider);
    // Unlinks after the local checks (a snapshot, two identities, one of this provider), then reloads.
    QCoro::Task<void> unlink(AuthOAuthProvider provider);

    // For QML. The sheet's own load runs while the sheet is on screen; hiding it cancels it.
    Q_INVOKABLE void startSheetLoad();
    Q_INVOKABLE void cancelSheetLoad();
    // `provider` is "google" or "apple"; any other text is ignored.
    Q_INVOKABLE void startLink(const QString &provider);
    Q_INVOKABLE void startUnlink(const QString &provider);
    // The capsule's cancel: ends the link flow, wherever it is, and brings the sheet back.
    Q_INVOKABLE void cancelLinking();
    // The account went (signed out, or the session ended): a link under way is cancelled and
    // the sheet closes, and neither comes back when that link winds down. What was loaded for
    // the account (its identities, the load's message) goes at once, and no load or change still
    // running for it shows anything when it ends: the next person's sheet starts empty.
    Q_INVOKABLE void closeForSignOut();

signals:
    void snapshotChanged();
    void loadErrorChanged();
    void actionErrorChanged();
    void busyProviderChanged();
    void isLoadingChanged();
    void isSheetPresentedChanged();
    void suppressSheetForOAuthChanged();

private:
    // Awaits a link or unlink, reloads the identities before the busy provider clears, and shows
    // the failure unless the change was cancelled.
    QCoro::Task<void> finishIdentityChange(QCoro::Task<void> change, QString failureText);
    QString loadErrorText() const { return m_loadError.value_or(QString()); }
    QString actionErrorText() const { return m_actionError.value_or(QString()); }
    QString busyProviderName() const;
    void setSnapshot(const std::optional<LinkedAccountsSnapshot> &value);
    void setLoadError(const std::optional<QString> &value);
    void setLoading(bool value);
    void setSuppressSheetForOAuth(bool value);

    AuthService *m_authService;
    std::optional<LinkedAccountsSnapshot> m_snapshot;
    std::optional<QString> m_loadError;
    std::optional<QString> m_actionError;
    std::optional<AuthOAuthProvider> m_busyProvider;
    bool m_isLoading = false;
    bool m_isSheetPresented = false;
    bool m_suppressSheetForOAuth = false;
    std::unique_ptr<CancellationSource> m_sheetLoad;
    // The link that cancelLinking() stops.
    std::shared_ptr<CancellationSource> m_linkFlow;
    // Moves on at each closeForSignOut(): a load, link or unlink that began before it ends without
    // writing anything of the account that went, and a link without bringing the sheet back.
    ProfileEpoch m_account;
    Lifetime m_lifetime;
};

} // namespace kestro
