#pragma once

#include "SentComments.h"

#include "base/AccountClaims.h"
#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "services/danmaku/DanmakuComment.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestro {

class DanmakuCommentListModel;
class DanmakuService;

// The danmaku of one own track for its page: the comments in time order, the text being typed,
// and posting it at a media time. Every property notifies only when its value changes (the
// comments by element equality). Main thread only.
class DanmakuViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the page's danmaku service and track.")
    Q_PROPERTY(qint64 trackId READ trackID CONSTANT)
    Q_PROPERTY(kestro::DanmakuCommentListModel *comments READ commentsModel CONSTANT)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    // "" when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isPosting READ isPosting NOTIFY isPostingChanged)

public:
    DanmakuViewModel(DanmakuService &danmakuService, qint64 trackID, QObject *parent = nullptr);
    ~DanmakuViewModel() override;

    qint64 trackID() const { return m_trackID; }
    const QList<DanmakuComment> &comments() const;
    DanmakuCommentListModel *commentsModel() const { return m_comments.get(); }
    const QString &draft() const { return m_draft; }
    void setDraft(const QString &draft);
    // The text of the last failed load or post, until a load or post succeeds.
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool isPosting() const { return m_isPosting; }

    // Replaces the comments with the track's; a failure keeps them and sets errorMessage, a
    // cancellation changes nothing.
    QCoro::Task<void> load(CancellationToken token = {});
    // Empties the list, as when the track is no longer the page's to show.
    void clearComments();
    // Someone signed in: a message that only asked for that ends.
    void signedIn();
    // The signed-in profile changed: posts under way show as such only to their own account.
    void accountChanged();
    // Posts the draft at `atSeconds`, or asks a signed-out user (no author) to sign in. It runs to
    // its end, touching nothing once this object is gone. Its answer is the author's (`claim`,
    // taken by the page as the post starts): while the draft is still that account's
    // (ownsDrafts) it empties, unless it was edited while the post ran, so the text is not sent
    // twice; while that account is signed in (isSignedIn) the stored comment joins the list after
    // any of the same time, and a failure shows. Otherwise the next load shows the comment.
    QCoro::Task<void> post(double atSeconds, std::optional<QUuid> authorID, AccountClaims::Claim claim);

signals:
    void draftChanged();
    void errorMessageChanged();
    void isPostingChanged();

private:
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    void setErrorMessage(const std::optional<QString> &message);
    void updatePosting();

    DanmakuService *m_service;
    qint64 m_trackID;
    std::unique_ptr<DanmakuCommentListModel> m_comments;
    QString m_draft;
    std::optional<QString> m_errorMessage;
    bool m_isPosting = false;
    // The posts under way, each with the claim it was sent under.
    struct RunningPost {
        quint64 id = 0;
        AccountClaims::Claim claim;
    };
    QList<RunningPost> m_posts;
    quint64 m_postsBegun = 0;
    // The comments posted from here, for the loads begun before their answers.
    SentComments m_sentComments;
    Lifetime m_lifetime;
};

} // namespace kestro
