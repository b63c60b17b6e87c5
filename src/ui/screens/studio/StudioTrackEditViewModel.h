#pragma once

#include "ScreenViewModel.h"

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "models/Track.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestro {

class AppEnvironment;

// The track edit screen's state: one of the creator's own tracks with the title, genre,
// description and visibility being edited, and the outcome of loading and saving it.
//
// Each load (ScreenViewModel, for the signed-in profile) shows the loading state while it runs,
// also over a form already shown, and ends in one of three states: forbidden (the track belongs
// to another profile; it stays so while that profile is signed in, whatever later loads find), not
// found (the Empty state: no such track, a hidden one, or a read that failed or was cancelled for
// any reason, so the screen has no failure state of its own) or the form (Content). A save sends
// the trimmed title and genre, the trimmed description (null when it is blank, which clears the
// stored one) and the visibility; a save that changes no row is a failure, never "保存しました". A
// save runs to its end even when the screen goes away, and once stored its edits reach the
// player's copies of the track (the player bar's title) whether the screen is still there or not.
// The form is the signed-in profile's: a change of profile empties it at once (the verdict of
// forbidden included) and loads the track again for whoever is signed in now. A save belongs to
// the account that started it: it keeps the form busy for that account (signed out, or back
// again) until it ends, says "保存しました" or its failure only while that account is signed in,
// and never touches another account's form.
// Every property notifies only when its value changes. Main thread only.
class StudioTrackEditViewModel : public kestro::ScreenViewModel {
    Q_OBJECT
    QML_ELEMENT
    // QML numbers are doubles; ids stay well inside their exact range.
    Q_PROPERTY(double trackId READ trackIdValue WRITE setTrackIdValue NOTIFY trackIdChanged)
    Q_PROPERTY(bool hasTrack READ hasTrack NOTIFY trackChanged)
    Q_PROPERTY(QString trackArt READ trackArt NOTIFY trackChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString genre READ genre WRITE setGenre NOTIFY genreChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    Q_PROPERTY(bool isPublic READ isPublic WRITE setIsPublic NOTIFY isPublicChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    // The form's message (a failed check or save); empty when there is none.
    Q_PROPERTY(QString saveError READ saveErrorText NOTIFY saveErrorChanged)
    Q_PROPERTY(bool saved READ saved NOTIFY savedChanged)
    Q_PROPERTY(bool forbidden READ forbidden NOTIFY forbiddenChanged)

public:
    explicit StudioTrackEditViewModel(QObject *parent = nullptr);
    ~StudioTrackEditViewModel() override;

    qint64 trackId() const { return m_trackId; }
    void setTrackId(qint64 trackId);

    const std::optional<Track> &track() const { return m_track; }
    bool hasTrack() const { return m_track.has_value(); }
    QString trackArt() const { return m_track ? m_track->art : QString(); }
    const QString &title() const { return m_title; }
    void setTitle(const QString &title);
    const QString &genre() const { return m_genre; }
    void setGenre(const QString &genre);
    const QString &description() const { return m_description; }
    void setDescription(const QString &description);
    bool isPublic() const { return m_isPublic; }
    void setIsPublic(bool isPublic);
    bool isSaving() const { return m_isSaving; }
    const std::optional<QString> &saveError() const { return m_saveError; }
    bool saved() const { return m_saved; }
    bool forbidden() const { return m_forbidden; }

    QCoro::Task<void> save();

    // The text trimmed of white space and line breaks at both ends; none when nothing remains.
    static std::optional<QString> trimmedNonEmpty(const QString &text);

    // For QML: the screen loads (startLoad()) each time it comes on display and cancels when it
    // leaves. A save is never cancelled.
    Q_INVOKABLE void startSave();

signals:
    void trackIdChanged();
    void trackChanged();
    void titleChanged();
    void genreChanged();
    void descriptionChanged();
    void isPublicChanged();
    void isSavingChanged();
    void saveErrorChanged();
    void savedChanged();
    void forbiddenChanged();

protected:
    // Reads the track and fills the form from it; the signed-in profile is compared with the
    // track's creator.
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    // The refusal counts as something to show; while a load runs nothing does, so the loading
    // state covers the form on every load.
    bool isEmpty() const override { return isLoading() || (!m_track && !m_forbidden); }
    bool prepareLoad() override;
    void profileChanged() override;

private:
    double trackIdValue() const { return double(m_trackId); }
    void setTrackIdValue(double trackId) { setTrackId(qint64(trackId)); }
    QString saveErrorText() const { return m_saveError.value_or(QString()); }
    void setTrack(const std::optional<Track> &track);
    void setSaving(bool saving);
    void setSaveError(const std::optional<QString> &message);
    void setSaved(bool saved);
    void setForbidden(bool forbidden);

    qint64 m_trackId = 0;
    std::optional<Track> m_track;
    QString m_title;
    QString m_genre;
    QString m_description;
    bool m_isPublic = true;
    bool m_isSaving = false;
    std::optional<QString> m_saveError;
    bool m_saved = false;
    bool m_forbidden = false;
    // The profile the load compares with the creator: the one signed in as the load starts.
    std::optional<QUuid> m_profile;
    Lifetime m_lifetime;
};

} // namespace kestro
