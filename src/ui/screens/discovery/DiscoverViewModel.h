#pragma once

#include "DiscoveryPageModel.h"

#include "models/AmChartEntry.h"
#include "models/CreatorProfile.h"
#include "models/Playlist.h"
#include "models/Track.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <memory>
#include <optional>

namespace kestro {

class AmChartsService;
class FollowAction;
class MixedFeedListModel;

// The discover screen's moods, in tile order; the raw value is the tile's label.
enum class DiscoverMood { Focus, Drive, Sleep, Energy };

QString rawValue(DiscoverMood mood);                             // "集中" / "ドライブ" / "スリープ" / "エナジー"
std::optional<DiscoverMood> discoverMoodFromRawValue(const QString &text);
QList<DiscoverMood> allDiscoverMoods();
// The genre keywords a mood matches, already in the normalised form of normalizedGenre.
QStringList keywords(DiscoverMood mood);

// The discover screen: the newest public own tracks, public playlists and creators (most followed
// first); the chosen mood or genre tag with the tags and filtered tracks derived from it; the Apple
// Music chart it fetches itself and the track list that mixes the filtered own tracks with a slice
// of that chart chosen by the selection; and the follow buttons (`follow`), which read and toggle
// the application's follow set. The screen makes one, loads it each time it is shown and writes the
// selection; the view model never navigates or plays. Main thread only.
class DiscoverViewModel : public kestro::DiscoveryPageModel {
    Q_OBJECT
    QML_ELEMENT
    // Every mood's label, in tile order.
    Q_PROPERTY(QStringList moods READ moodTitles CONSTANT)
    // A mood's label, or empty for none; other texts are ignored.
    Q_PROPERTY(QString selectedMood READ selectedMoodText WRITE setSelectedMoodText NOTIFY selectedMoodChanged)
    // The selected mood's place among `moods`, -1 for none.
    Q_PROPERTY(int selectedMoodIndex READ selectedMoodIndex NOTIFY selectedMoodChanged)
    // A tag, or empty for none.
    Q_PROPERTY(QString selectedTag READ selectedTagText WRITE setSelectedTagText NOTIFY selectedTagChanged)
    Q_PROPERTY(QStringList tags READ tags NOTIFY tagsChanged)
    // Track values: the queue of a card's play button.
    Q_PROPERTY(QVariantList filteredTracks READ filteredTracksList NOTIFY filteredTracksChanged)
    // Why the last follow toggle failed (a sign-in it needs, too); empty when there is nothing to
    // say.
    Q_PROPERTY(QString actionError READ actionErrorText NOTIFY actionErrorChanged)
    // The creator rows' follow buttons.
    Q_PROPERTY(kestro::FollowAction *follow READ follow CONSTANT)
    Q_MOC_INCLUDE("FollowAction.h")
    // The track list: at most 40 filtered own tracks with one of at most 12 chart songs after
    // every third.
    Q_PROPERTY(kestro::MixedFeedListModel *mixed READ mixed CONSTANT)
    Q_MOC_INCLUDE("MixedFeedListModel.h")

public:
    static constexpr qint64 shownOwnTracks = 40;
    static constexpr qint64 chartPicks = 12;

    explicit DiscoverViewModel(QObject *parent = nullptr);
    ~DiscoverViewModel() override;

    const std::optional<DiscoverMood> &selectedMood() const { return m_selectedMood; }
    const std::optional<QString> &selectedTag() const { return m_selectedTag; }
    const std::optional<QString> &actionError() const { return m_actionError; }
    MixedFeedListModel *mixed() const { return m_mixed; }
    FollowAction *follow() const { return m_follow; }

    void setSelectedMood(const std::optional<DiscoverMood> &mood);
    void setSelectedTag(const std::optional<QString> &tag);

    // The distinct normalised genres of allTracks, empty ones left out, sorted.
    QStringList tags() const;
    // allTracks in order, kept by the selected mood (a keyword inside the normalised genre) or,
    // without a mood, by the selected tag (the normalised or the lower-cased genre equals it);
    // all of them when nothing is selected.
    QList<Track> filteredTracks() const { return filtered(allTracks()); }
    // The seed of the chart slice: the selected mood's label, else the selected tag, else
    // "discover".
    QString seed() const;

    // Picks a tag (none clears it); a tag clears the mood.
    Q_INVOKABLE void selectTag(const QString &tag);
    void selectTag(const std::optional<QString> &tag);

    // A load reads tracks, playlists and creators together, storing each in that order as it is
    // awaited, then (signed in) the follow set. The first failure ends the load with its message
    // (none for a cancellation); what was stored before it stays. Then, whatever the load's
    // outcome and once its loading state has ended, the Apple Music chart is read again; its
    // failure leaves it empty, quietly. A load replaced by a newer one writes nothing more.

    // A mood tile: selects the mood (clearing the tag), or clears it when it is the selected one.
    Q_INVOKABLE void tapMood(const QString &mood);
    // "すべて": clears the mood and the tag.
    Q_INVOKABLE void tapAll();
    // A tag chip: selects the tag (clearing the mood), or clears it when it is the selected one.
    Q_INVOKABLE void tapTag(const QString &tag);

signals:
    void selectedMoodChanged();
    void selectedTagChanged();
    void tagsChanged();
    void filteredTracksChanged();
    void actionErrorChanged();

protected:
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    QCoro::Task<void> afterLoad(CancellationToken token, Ticket ticket) override;
    bool isEmpty() const override { return allTracks().isEmpty(); }
    void environmentReady() override;
    void profileChanged() override;
    void allTracksReplaced(const QList<Track> &before) override;

private:
    static QStringList moodTitles();
    QString selectedMoodText() const;
    int selectedMoodIndex() const;
    void setSelectedMoodText(const QString &text);
    QString selectedTagText() const { return m_selectedTag.value_or(QString()); }
    void setSelectedTagText(const QString &text);
    QVariantList filteredTracksList() const;
    QString actionErrorText() const { return m_actionError.value_or(QString()); }
    void setActionError(const std::optional<QString> &text);
    QList<Track> filtered(const QList<Track> &tracks) const;
    static QStringList tagsOf(const QList<Track> &tracks);
    void rebuildMixed();
    // Runs a change of the fields the filtered list reads, and tells when that list changed.
    template <typename Change>
    void changingFilter(Change change);

    AmChartsService *m_amCharts = nullptr;
    std::optional<DiscoverMood> m_selectedMood;
    std::optional<QString> m_selectedTag;
    std::optional<QString> m_actionError;
    MixedFeedListModel *m_mixed;
    FollowAction *m_follow;
};

} // namespace kestro
