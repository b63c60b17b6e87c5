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

// A tap on a reviewer screen's follow button: toggles whether `followerID` follows `creatorID`
// and answers whether they do afterwards. A failure answers nothing and, unless it is a
// cancellation, hands its message to `showFailure`. The request awaits through `lifetime`, so
// `showFailure` only runs while its owner is alive.
QCoro::Task<std::optional<bool>> toggleFollowShowingFailure(FollowsService &follows, QUuid followerID, QUuid creatorID,
                                                            const Lifetime &lifetime,
                                                            std::function<void(const QString &)> showFailure);

} // namespace kestro
