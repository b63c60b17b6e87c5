#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestro {

class AppEnvironment;
class FollowSet;

// What a follow button does, on every screen that shows one: follows or unfollows a creator for
// whoever is signed in through the application's follow set (so every screen shows the answer),
// and keeps the line that says why a toggle failed. The write is the person's, not the page's: it
// runs to its end even when the page goes. A page's view model owns one (`follow`) and gives it
// its environment; a delegate binds `isFollowed(id, follow.revision)` and calls `toggle(id)`.
// The error line is the signed-in account's: a change of profile clears it, and a toggle answered
// after one sets nothing.
class FollowAction : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    // Empty while there is nothing to say.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    // Grows with every change of the followed set; pass it to isFollowed() in a binding.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_MOC_INCLUDE("environment/AppEnvironment.h")

public:
    explicit FollowAction(QObject *parent = nullptr);
    ~FollowAction() override;

    AppEnvironment *environment() const;
    void setEnvironment(AppEnvironment *environment);
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    int revision() const;
    // Whether a tap on the signed-in user's own profile is ignored (a grid of every creator, the
    // user among them) instead of refused with its reason.
    bool ignoresOwnProfile() const { return m_ignoresOwnProfile; }
    void setIgnoresOwnProfile(bool ignores) { m_ignoresOwnProfile = ignores; }

    // Whether the signed-in user follows the creator with this profile id text.
    Q_INVOKABLE bool isFollowed(const QString &creatorId, int revision = 0) const;
    // Follows the creator, or unfollows one already followed. Without a sign-in the error line
    // asks for one, and the user's own id is refused with its reason (see ignoresOwnProfile); an
    // unreadable id is ignored.
    Q_INVOKABLE void toggle(const QString &creatorId);
    void toggle(const QUuid &creatorID);
    void clearError() { setErrorMessage(std::nullopt); }

signals:
    void environmentChanged();
    void errorMessageChanged();
    void revisionChanged();
    // After the backend answered: the creator is followed now, or not.
    void toggled(const QUuid &creatorID, bool following);
    // After a toggle failed, with the text the error line now shows.
    void failed(const QString &message);

private:
    FollowSet *followSet() const;
    QCoro::Task<void> run(QUuid creatorID, std::optional<QUuid> userID);
    void setErrorMessage(const std::optional<QString> &message);
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }

    QPointer<AppEnvironment> m_environment;
    std::optional<QString> m_errorMessage;
    bool m_ignoresOwnProfile = false;
};

} // namespace kestro
