#pragma once

#include "base/Cancellation.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <QVariantList>

#include <optional>

namespace kestro {

// What views that show a like heart need of the application-wide likes: which own tracks the
// signed-in user likes, which toggles are in flight, a refresh for a user and a toggle.
// The likes view model of the library implements it; views hold it through this type so that
// they do not depend on the library's services.
class LikesProvider : public QObject
{
    Q_OBJECT
    // The same sets for QML, as lists of track ids (numbers).
    Q_PROPERTY(QVariantList likedIDs READ likedIDList NOTIFY likedIDsChanged)
    Q_PROPERTY(QVariantList busyIDs READ busyIDList NOTIFY busyIDsChanged)

public:
    using QObject::QObject;

    // Ids of the own tracks the signed-in user likes; empty until loaded and while signed out.
    virtual QSet<qint64> likedIDs() const = 0;
    // Ids whose like toggle is in flight.
    virtual QSet<qint64> busyIDs() const = 0;

    // Reloads the liked ids for `userID`; without a user it empties them. Never throws: failures
    // are kept by the implementation. A cancelled token means a newer refresh superseded this one.
    virtual QCoro::Task<void> refresh(std::optional<QUuid> userID, CancellationToken token) = 0;

    // Flips the like of `trackID` for `userID`; returns the liked state afterwards, or nothing when
    // it failed or no user was given. Never throws.
    virtual QCoro::Task<std::optional<bool>> toggle(qint64 trackID, std::optional<QUuid> userID) = 0;

    QVariantList likedIDList() const { return toList(likedIDs()); }
    QVariantList busyIDList() const { return toList(busyIDs()); }

signals:
    void likedIDsChanged();
    void busyIDsChanged();

private:
    static QVariantList toList(const QSet<qint64> &ids);
};

} // namespace kestro
