#pragma once

#include "base/Lifetime.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestro {

class LikesViewModel;

// The player bar's link to the application-wide likes: refreshes the liked ids while the bar is
// shown and again on every change of the signed-in profile (a change cancels the refresh still
// running), says whether the shown track is liked or being toggled, and starts like toggles that
// outlive the bar.
class PlayerBarLikes : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::LikesViewModel *likes READ likes WRITE setLikes NOTIFY likesChanged)
    Q_MOC_INCLUDE("services/library/LikesViewModel.h")
    // The signed-in profile's UUID text, empty while signed out.
    Q_PROPERTY(QString profileID READ profileID WRITE setProfileID NOTIFY profileIDChanged)
    // True while the bar is shown; each time it becomes true the liked ids are refreshed.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // The profile id, or "out" while signed out; a refresh runs whenever it changes.
    Q_PROPERTY(QString profileKey READ profileKey NOTIFY profileIDChanged)
    // How many refreshes were started (for views and tests that follow them).
    Q_PROPERTY(int refreshCount READ refreshCount NOTIFY refreshCountChanged)
    // The id of the own track the bar shows; none (undefined) while it shows none.
    Q_PROPERTY(QVariant trackID READ trackIDValue WRITE setTrackIDValue NOTIFY trackIDChanged)
    // That track is among the liked ids / its toggle is in flight.
    Q_PROPERTY(bool liked READ liked NOTIFY likeStateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY likeStateChanged)

public:
    explicit PlayerBarLikes(QObject *parent = nullptr);
    ~PlayerBarLikes() override;

    LikesViewModel *likes() const;
    void setLikes(LikesViewModel *likes);
    QString profileID() const { return m_profileID; }
    void setProfileID(const QString &profileID);
    bool active() const { return m_active; }
    void setActive(bool active);
    QString profileKey() const;
    int refreshCount() const { return m_refreshCount; }
    const std::optional<qint64> &trackID() const { return m_trackID; }
    void setTrackID(std::optional<qint64> trackID);
    QVariant trackIDValue() const { return m_trackID ? QVariant(*m_trackID) : QVariant(); }
    void setTrackIDValue(const QVariant &trackID);
    bool liked() const;
    bool busy() const;

    // Flips the like of the shown track for the signed-in profile. The toggle is not tied to the
    // bar: it finishes even when the bar goes away meanwhile.
    Q_INVOKABLE void toggle();

signals:
    void likesChanged();
    void profileIDChanged();
    void activeChanged();
    void refreshCountChanged();
    void trackIDChanged();
    void likeStateChanged();

private:
    void restartRefresh();

    QPointer<LikesViewModel> m_likes;
    QString m_profileID;
    bool m_active = false;
    int m_refreshCount = 0;
    std::optional<qint64> m_trackID;
    QMetaObject::Connection m_likedConnection;
    QMetaObject::Connection m_busyConnection;
    // Cancelled when the profile changes or the bar goes away; renewed for each refresh.
    Lifetime m_refresh;
};

} // namespace kestro
