#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "models/CreatorProfile.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantList>

#include <optional>

namespace kestro {

class FollowsService;

// The two tabs of the following and followers screen; the raw value is the tab's title.
enum class FollowsTab { Following, Followers };

QString rawValue(FollowsTab tab);                               // "フォロー中" / "フォロワー"
std::optional<FollowsTab> followsTabFromRawValue(const QString &text);

// The state of the following and followers screen: the tab shown, the creators the signed-in
// user follows, the users who follow them, the followed ids the follow buttons read, a loading
// flag and the load and action errors. The screen makes one and loads it with the signed-in
// profile id. Main thread only.
class FollowsViewModel : public QObject {
    Q_OBJECT
    // The tab's title; setting any other text is ignored.
    Q_PROPERTY(QString tab READ tabText WRITE setTabText NOTIFY tabChanged)
    // Every tab's title, in order.
    Q_PROPERTY(QStringList tabs READ tabTitles CONSTANT)
    // CreatorProfile values.
    Q_PROPERTY(QVariantList following READ followingList NOTIFY followingChanged)
    Q_PROPERTY(QVariantList followers READ followersList NOTIFY followersChanged)
    Q_PROPERTY(QVariantList currentList READ currentListValue NOTIFY currentListChanged)
    // Profile id texts.
    Q_PROPERTY(QStringList followedIDs READ followedIDTexts NOTIFY followedIDsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(QString actionError READ actionErrorText NOTIFY actionErrorChanged)

public:
    explicit FollowsViewModel(FollowsService &followsService, QObject *parent = nullptr);
    ~FollowsViewModel() override;

    FollowsService &followsService() const { return *m_followsService; }

    FollowsTab tab() const { return m_tab; }
    void setTab(FollowsTab tab);
    const QList<CreatorProfile> &following() const { return m_following; }
    const QList<CreatorProfile> &followers() const { return m_followers; }
    // `following` on its tab, `followers` on the other.
    const QList<CreatorProfile> &currentList() const;
    const QSet<QUuid> &followedIDs() const { return m_followedIDs; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &actionError() const { return m_actionError; }

    // Without a user: empties the lists and the followed ids and asks for a sign-in. With one:
    // reads following, followers and the followed ids together and applies each answer in that
    // order; the first failure cancels the rest and, unless it is a cancellation, becomes
    // errorMessage. Never throws.
    QCoro::Task<void> load(std::optional<QUuid> userID, CancellationToken token = {});
    // Follows or unfollows, marks the answer in the followed ids at once, then reloads everything
    // and clears actionError; a failure other than a cancellation becomes actionError and nothing
    // is reloaded. Never throws.
    QCoro::Task<void> toggle(QUuid creatorID, QUuid userID);

signals:
    void tabChanged();
    void followingChanged();
    void followersChanged();
    void currentListChanged();
    void followedIDsChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void actionErrorChanged();

private:
    QString tabText() const { return rawValue(m_tab); }
    void setTabText(const QString &text);
    static QStringList tabTitles();
    QVariantList followingList() const { return toList(m_following); }
    QVariantList followersList() const { return toList(m_followers); }
    QVariantList currentListValue() const { return toList(currentList()); }
    QStringList followedIDTexts() const;
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    QString actionErrorText() const { return m_actionError.value_or(QString()); }
    static QVariantList toList(const QList<CreatorProfile> &creators);

    void setFollowing(const QList<CreatorProfile> &creators);
    void setFollowers(const QList<CreatorProfile> &creators);
    void setFollowedIDs(const QSet<QUuid> &ids);
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString> &text);
    void setActionError(const std::optional<QString> &text);

    FollowsService *m_followsService;
    FollowsTab m_tab = FollowsTab::Following;
    QList<CreatorProfile> m_following;
    QList<CreatorProfile> m_followers;
    QSet<QUuid> m_followedIDs;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_actionError;
    Lifetime m_lifetime;
};

} // namespace kestro
