#pragma once

#include "ScreenViewModel.h"

#include "models/CreatorProfile.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestro {

class FollowsService;
class FollowSet;

// The following and followers screen: the tab shown, the creators the signed-in user follows and
// the users who follow them, with the follow toggle's error. Which of them the user follows is the
// application's follow set (environment.followSet), which each load reads again together
// with the two lists. Loads for the profile signed in now, and again when it changes while the
// screen shows. Main thread only.
class FollowsViewModel : public kestro::ScreenViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Tab tab READ tab WRITE setTab NOTIFY tabChanged)
    // Every tab's title, in the order of Tab.
    Q_PROPERTY(QList<QString> tabs READ tabTitles CONSTANT)
    // CreatorProfile values.
    Q_PROPERTY(QVariantList following READ followingList NOTIFY followingChanged)
    Q_PROPERTY(QVariantList followers READ followersList NOTIFY followersChanged)
    Q_PROPERTY(QVariantList currentList READ currentListValue NOTIFY currentListChanged)
    // Empty when there is none.
    Q_PROPERTY(QString actionError READ actionErrorText NOTIFY actionErrorChanged)

public:
    enum class Tab { Following, Followers };
    Q_ENUM(Tab)

    // For QML: the services come with `environment`.
    explicit FollowsViewModel(QObject *parent = nullptr);
    // Over given services, without an environment: loads only for a given user.
    FollowsViewModel(FollowsService &followsService, FollowSet &follows, QObject *parent = nullptr);
    ~FollowsViewModel() override;

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    const QList<CreatorProfile> &following() const { return m_following; }
    const QList<CreatorProfile> &followers() const { return m_followers; }
    // `following` on its tab, `followers` on the other.
    const QList<CreatorProfile> &currentList() const;
    const std::optional<QString> &actionError() const { return m_actionError; }

    using ScreenViewModel::load;
    // The load for `userID` instead of the profile signed in now. Without a user: empties the
    // lists and asks for a sign-in, without a request. With one: reads following, followers and
    // the follow set together and applies each answer in that order; the first failure cancels
    // the rest and becomes errorMessage. Never throws.
    QCoro::Task<void> load(std::optional<QUuid> userID, CancellationToken token = {});
    // Follows or unfollows through the application's follow set, then loads again and clears
    // actionError; a failure other than a cancellation becomes actionError and nothing is loaded.
    // Never throws.
    QCoro::Task<void> toggle(QUuid creatorID, QUuid userID);

    // Shows tab `index` (0 following, 1 followers); any other index changes nothing.
    Q_INVOKABLE void selectTab(int index);
    // Follows or unfollows the creator for the signed-in profile; nothing when nobody is signed in.
    Q_INVOKABLE void toggle(const QString &creatorId);

signals:
    void tabChanged();
    void followingChanged();
    void followersChanged();
    void currentListChanged();
    void actionErrorChanged();

protected:
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    bool isEmpty() const override { return false; }
    bool canLoad() const override;
    bool prepareLoad() override;

private:
    static QStringList tabTitles();
    QVariantList followingList() const { return toList(m_following); }
    QVariantList followersList() const { return toList(m_followers); }
    QVariantList currentListValue() const { return toList(currentList()); }
    QString actionErrorText() const { return m_actionError.value_or(QString()); }
    static QVariantList toList(const QList<CreatorProfile> &creators);

    FollowsService *followsService() const;
    FollowSet *follows() const;
    void setFollowing(const QList<CreatorProfile> &creators);
    void setFollowers(const QList<CreatorProfile> &creators);
    void setActionError(const std::optional<QString> &text);

    FollowsService *m_followsService = nullptr;
    FollowSet *m_follows = nullptr;
    Tab m_tab = Tab::Following;
    QList<CreatorProfile> m_following;
    QList<CreatorProfile> m_followers;
    std::optional<QString> m_actionError;
    // The user of the load being prepared: given to load(userID), else the one signed in.
    std::optional<std::optional<QUuid>> m_givenUser;
    QUuid m_loadUser;
};

// The two tabs; the raw value is the tab's title.
using FollowsTab = FollowsViewModel::Tab;
QString rawValue(FollowsTab tab);                               // "フォロー中" / "フォロワー"

} // namespace kestro
