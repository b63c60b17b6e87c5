#pragma once

#include "ReviewDraft.h"
#include "ScreenViewModel.h"
#include "StagePlayback.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestro {

// What the two player pages share, the page of an own track and the page of an Apple Music song:
// the stage (the player as it concerns the page's item, the buzz, the controls over the stage),
// the review form, the danmaku card's two switches and the page's one line of action errors.
// A page sets its stage up (its item and known length) and says what a review form may send.
//
// What the page holds for its user belongs to the last account it held: when another account
// signs in, the review form and the action line are emptied and the page drops the rest of what it
// holds for the previous one (accountChanged()). The same account signing in again after its
// session ended finds its drafts as it left them; a line that only asked for a sign-in ends with
// any sign-in. Properties notify only when their values change. Main thread only.
// (The base is named in full: the QML type registrar matches a base class by its qualified name.)
class PlayerPageViewModel : public kestro::ScreenViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The base of the player pages; a page makes its own.")
    Q_PROPERTY(kestro::StagePlayback *stage READ stage CONSTANT)
    Q_PROPERTY(kestro::ReviewDraft *reviewDraft READ reviewDraft CONSTANT)
    // Flying comments over the stage, and the list of comments under it.
    Q_PROPERTY(bool danmakuOn READ danmakuOn WRITE setDanmakuOn NOTIFY danmakuOnChanged)
    Q_PROPERTY(bool commentsOpen READ commentsOpen WRITE setCommentsOpen NOTIFY commentsOpenChanged)
    // The last failure the page shows under its form; empty when there is none.
    Q_PROPERTY(QString actionError READ actionErrorText NOTIFY actionErrorChanged)

public:
    ~PlayerPageViewModel() override;

    StagePlayback *stage() const { return m_stage.get(); }
    ReviewDraft *reviewDraft() const { return m_draft.get(); }

    bool danmakuOn() const { return m_danmakuOn; }
    void setDanmakuOn(bool on);
    bool commentsOpen() const { return m_commentsOpen; }
    void setCommentsOpen(bool open);
    const std::optional<QString> &actionError() const { return m_actionError; }

signals:
    void danmakuOnChanged();
    void commentsOpenChanged();
    void actionErrorChanged();

protected:
    explicit PlayerPageViewModel(ReviewDraft::OverLimit overLimit, QObject *parent = nullptr);

    void setActionError(const std::optional<QString> &text);
    // The action line's ask for a sign-in, which any sign-in ends.
    static const QString &signInRequiredText();
    // After every change of the signed-in profile (signing out too), once the shared pieces are
    // brought in line. `anotherAccount`: someone other than the last account the page held has
    // signed in, and the review form and the action line are already empty; the page drops the
    // rest of what it holds for the previous account here.
    virtual void accountChanged(bool anotherAccount) { Q_UNUSED(anotherAccount); }
    void profileChanged() final;
    // Reads of the page's review list are numbered as they start: a list shows only when no read
    // begun after it has shown its own, which saw the table later (a save's reload beside an older
    // read of the load or of a delete). showsReviewsRead() marks the one that shows.
    quint64 beginReviewsRead() { return ++m_reviewReadsBegun; }
    bool showsReviewsRead(quint64 read);

private:
    QString actionErrorText() const { return m_actionError.value_or(QString()); }

    std::unique_ptr<StagePlayback> m_stage;
    std::unique_ptr<ReviewDraft> m_draft;
    bool m_danmakuOn = true;
    bool m_commentsOpen = false;
    std::optional<QString> m_actionError;
    quint64 m_reviewReadsBegun = 0;
    quint64 m_shownReviewsRead = 0;
};

} // namespace kestro
