#pragma once

#include "base/Lifetime.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestro {

class LikesProvider;

// The player bar's link to the application-wide likes: refreshes the liked ids while the bar is
// shown and again on every change of the signed-in profile (a change cancels the refresh still
// running), and starts like toggles that outlive the bar.
class PlayerBarLikes : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // A kestro::LikesProvider; anything else counts as none.
    Q_PROPERTY(QObject *likes READ likes WRITE setLikes NOTIFY likesChanged)
    // The signed-in profile's UUID text, empty while signed out.
    Q_PROPERTY(QString profileID READ profileID WRITE setProfileID NOTIFY profileIDChanged)
    // True while the bar is shown; each time it becomes true the liked ids are refreshed.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // The profile id, or "out" while signed out; a refresh runs whenever it changes.
    Q_PROPERTY(QString profileKey READ profileKey NOTIFY profileIDChanged)
    // How many refreshes were started (for views and tests that follow them).
    Q_PROPERTY(int refreshCount READ refreshCount NOTIFY refreshCountChanged)

public:
    explicit PlayerBarLikes(QObject *parent = nullptr);
    ~PlayerBarLikes() override;

    QObject *likes() const;
    void setLikes(QObject *likes);
    QString profileID() const { return m_profileID; }
    void setProfileID(const QString &profileID);
    bool active() const { return m_active; }
    void setActive(bool active);
    QString profileKey() const;
    int refreshCount() const { return m_refreshCount; }

    // Flips the like of `trackID` for the signed-in profile. The toggle is not tied to the bar:
    // it finishes even when the bar goes away meanwhile.
    Q_INVOKABLE void toggle(qint64 trackID);

signals:
    void likesChanged();
    void profileIDChanged();
    void activeChanged();
    void refreshCountChanged();

private:
    void restartRefresh();

    QPointer<LikesProvider> m_likes;
    QString m_profileID;
    bool m_active = false;
    int m_refreshCount = 0;
    // Cancelled when the profile changes or the bar goes away; renewed for each refresh.
    Lifetime m_refresh;
};

} // namespace kestro
