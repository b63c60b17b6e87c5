#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestro {

// The review form of a player page, shared by the track page and the song page: the stars chosen
// (0 for none), the text, its counter against the 280-character limit (characters as the user
// sees them) and whether the form may be sent. A page either cuts a longer text at the limit when
// it sends (the counter then stops at the limit) or refuses it (`tooLong`, and no sending).
// Properties notify only when their values change. Main thread only.
class ReviewDraft : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int rating READ rating WRITE setRating NOTIFY ratingChanged)
    Q_PROPERTY(QString body READ body WRITE setBody NOTIFY bodyChanged)
    // "<characters>/280".
    Q_PROPERTY(QString counterText READ counterText NOTIFY bodyChanged)
    Q_PROPERTY(bool tooLong READ tooLong NOTIFY bodyChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)

public:
    static constexpr int lengthLimit = 280;
    enum class OverLimit { Cut, Refuse };

    explicit ReviewDraft(OverLimit overLimit, QObject *parent = nullptr);

    int rating() const { return m_rating; }
    void setRating(int rating);
    const QString &body() const { return m_body; }
    void setBody(const QString &body);
    QString counterText() const;
    bool tooLong() const;
    bool canSubmit() const { return m_canSubmit; }
    // While a send runs the form cannot be sent again.
    void setBusy(bool busy);
    // The text as it is sent: cut at the limit where the page cuts.
    QString bodyToSend() const;

signals:
    void ratingChanged();
    void bodyChanged();
    void canSubmitChanged();

private:
    void syncCanSubmit();

    OverLimit m_overLimit;
    int m_rating = 0;
    QString m_body;
    bool m_busy = false;
    bool m_canSubmit = false;
};

} // namespace kestro
