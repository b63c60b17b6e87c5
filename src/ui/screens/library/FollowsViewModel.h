#pragma once

#include "ScreenViewModel.h"

#include "models/CreatorProfile.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestro {

class FollowAction;
class RowListModel;

// The following and followers screen: the tab shown, the creators the signed-in user follows and
// the users who follow them, and the rows' follow buttons with their error line. Which of them
// the user follows is the application's follow set (environment.followSet), which each load
// reads again together with the two lists. Loads for the profile signed in, and again when it
// changes while the screen shows; a change empties both lists at once, shown or not. The card
// and the tabs always show, so the page is never empty: the list area draws its own loading,
// failure and empty rows. Main thread only.
class FollowsViewModel : public kestro::ScreenViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Tab tab READ tab WRITE setTab NOTIFY tabChanged)
    // Every tab's title, in the order of Tab.
    Q_PROPERTY(QList<QString> tabs READ tabTitles CONSTANT)
    // One row per creator the user follows, newest follow first: creatorId (the profile id) and
    // creator (a CreatorProfile).
    Q_PROPERTY(kestro::RowListModel *following READ followingModel CONSTANT)
    // One row per user who follows them, newest first, under the same roles.
    Q_PROPERTY(kestro::RowListModel *followers READ followersModel CONSTANT)
    // `following` on its tab, `followers` on the other.
    Q_PROPERTY(kestro::RowListModel *currentList READ currentListModel NOTIFY currentListChanged)
    // The rows' follow buttons: a toggle reloads both lists once the backend answered.
    Q_PROPERTY(kestro::FollowAction *follow READ follow CONSTANT)
    // Why the last follow or unfollow failed; empty when there is none.
    Q_PROPERTY(QString actionError READ actionErrorText NOTIFY actionErrorChanged)
    Q_MOC_INCLUDE("RowListModel.h")
    Q_MOC_INCLUDE("FollowAction.h")

public:
    enum class Tab { Following, Followers };
    Q_ENUM(Tab)

    explicit FollowsViewModel(QObject *parent = nullptr);
    ~FollowsViewModel() override;

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    const QList<CreatorProfile> &following() const { return m_following; }
    const QList<CreatorProfile> &followers() const { return m_followers; }
    // `following` on its tab, `followers` on the other.
    const QList<CreatorProfile> &currentList() const;
    RowListModel *followingModel() const { return m_followingRows.get(); }
    RowListModel *followersModel() const { return m_followerRows.get(); }
    RowListModel *currentListModel() const;
    FollowAction *follow() const { return m_follow; }
    const std::optional<QString> &actionError() const { return m_actionError; }

    // Shows tab `index` (0 following, 1 followers); any other index changes nothing.
    Q_INVOKABLE void selectTab(int index);

signals:
    void tabChanged();
    // Another tab was chosen, or the list the tab shows changed.
    void currentListChanged();
    void actionErrorChanged();

protected:
    // Without a user: empties the lists and asks for a sign-in, without a request. With one:
    // reads following, followers and the follow set together and applies each answer in that
    // order; the first failure cancels the rest and becomes errorMessage.
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    bool isEmpty() const override { return false; }
    bool prepareLoad() override;
    void environmentReady() override;
    // Both lists and the last action's message were the previous profile's: they go at once.
    void profileChanged() override;

private:
    static QStringList tabTitles();
    QString actionErrorText() const { return m_actionError.value_or(QString()); }

    void setFollowing(const QList<CreatorProfile> &creators);
    void setFollowers(const QList<CreatorProfile> &creators);
    void setActionError(const std::optional<QString> &text);
    // After a toggle the backend answered: both lists and the follow set again, as the page's
    // load; the earlier action error goes once that load has ended.
    QCoro::Task<void> reloadAfterToggle();

    Tab m_tab = Tab::Following;
    QList<CreatorProfile> m_following;
    QList<CreatorProfile> m_followers;
    std::unique_ptr<RowListModel> m_followingRows;
    std::unique_ptr<RowListModel> m_followerRows;
    FollowAction *m_follow;
    std::optional<QString> m_actionError;
};

// The two tabs; the raw value is the tab's title.
using FollowsTab = FollowsViewModel::Tab;
QString rawValue(FollowsTab tab);                               // "フォロー中" / "フォロワー"

} // namespace kestro
