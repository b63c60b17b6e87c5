#pragma once

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace kestro {

class AppEnvironment;
class FollowsService;
class Lifetime;

// The signed-in user's profile as the reviewer screens' follow buttons read it, with a call on
// every change of it (signing in, out, or as someone else).
class SignedInProfile {
public:
    SignedInProfile() = default;
    SignedInProfile(const SignedInProfile &) = delete;
    SignedInProfile &operator=(const SignedInProfile &) = delete;
    ~SignedInProfile();

    // Follows `environment`'s sign-in; `changed` runs in `receiver`'s context on every change,
    // and once now.
    void watch(AppEnvironment *environment, QObject *receiver, std::function<void()> changed);

    std::optional<QUuid> id() const;
    // Lower-case and without braces, as the screens compare profile ids; empty when signed out.
    QString text() const;

private:
    QPointer<AppEnvironment> m_environment;
    QMetaObject::Connection m_connection;
};

// A profile id as the reviewer screens write it: lower-case, without braces.
QString profileIdText(const QUuid &id);

// What a tap on a reviewer screen's follow button came to: whether the follower follows the
// creator now, or after a failure nothing, with the message to show unless it was a cancellation.
struct FollowToggle {
    std::optional<bool> following;
    std::optional<QString> failure;
};

// Asks the backend to toggle whether `followerID` follows `creatorID`, awaiting through the
// owner's `lifetime`.
QCoro::Task<FollowToggle> toggleFollowOnce(FollowsService &follows, QUuid followerID, QUuid creatorID,
                                           const Lifetime &lifetime);

} // namespace kestro
