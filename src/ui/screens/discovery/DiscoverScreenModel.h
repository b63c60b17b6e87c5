#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "base/ScreenLoad.h"
#include "models/AmChartEntry.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqml.h>

namespace kestro {

class AppEnvironment;
class DiscoverViewModel;
class MixedFeedListModel;

// The discover screen's state: its view model, the Apple Music chart it fetches itself, and the
// track list that mixes the filtered own tracks with a slice of that chart chosen by the selected
// mood or tag. Also the screen's rules for the mood tiles, tag chips and follow buttons. Main
// thread only.
class DiscoverScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Where the services come from: the page gives its environment once (a later one is ignored).
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    Q_MOC_INCLUDE("app/AppEnvironment.h")
    Q_PROPERTY(kestro::DiscoverViewModel *viewModel READ viewModel CONSTANT)
    Q_MOC_INCLUDE("DiscoverViewModel.h")
    // AmChartEntry values: the "jp" most-played chart, empty when its fetch failed.
    Q_PROPERTY(QVariantList amChart READ amChartList NOTIFY amChartChanged)
    // The track list: at most 40 filtered own tracks with one of at most 12 chart songs after
    // every third.
    Q_PROPERTY(kestro::MixedFeedListModel *mixed READ mixed CONSTANT)
    Q_MOC_INCLUDE("MixedFeedListModel.h")

public:
    static constexpr qint64 shownOwnTracks = 40;
    static constexpr qint64 chartPicks = 12;

    explicit DiscoverScreenModel(QObject *parent = nullptr);
    ~DiscoverScreenModel() override;

    AppEnvironment *environment() const { return m_environment; }
    void setEnvironment(AppEnvironment *environment);
    DiscoverViewModel *viewModel() const { return m_viewModel; }
    MixedFeedListModel *mixed() const { return m_mixed; }
    const QList<AmChartEntry> &amChart() const { return m_amChart; }

    // The seed of the chart slice: the selected mood's label, else the selected tag, else
    // "discover".
    QString seed() const;

    // The view model's load with the profile id (none when signed out), then the chart; a failed
    // or cancelled chart fetch leaves the chart empty, quietly. A load replaced by a newer one
    // writes nothing. Never throws.
    QCoro::Task<void> load(std::optional<QUuid> userID, CancellationToken token = {});

    // For QML. A page's load runs while the page is on screen; hiding it cancels the load.
    // `userID` is the profile id text, empty when signed out.
    Q_INVOKABLE void startLoad(const QString &userID);
    Q_INVOKABLE void cancelLoad();

    // A mood tile: selects the mood (clearing the tag), or clears it when it is the selected one.
    Q_INVOKABLE void tapMood(const QString &mood);
    // "すべて": clears the mood and the tag.
    Q_INVOKABLE void tapAll();
    // A tag chip: selects the tag (clearing the mood), or clears it when it is the selected one.
    Q_INVOKABLE void tapTag(const QString &tag);
    // A creator row's follow button with the signed-in profile id (empty when signed out): signed
    // out it says "ログインが必要です"; the user's own profile does nothing; otherwise it toggles.
    Q_INVOKABLE void tapFollow(const QString &creatorID, const QString &userID);

signals:
    void environmentChanged();
    void amChartChanged();

private:
    QVariantList amChartList() const;
    void setAmChart(const QList<AmChartEntry> &chart);
    void rebuildMixed();

    AppEnvironment *m_environment = nullptr;
    DiscoverViewModel *m_viewModel;
    MixedFeedListModel *m_mixed;
    QList<AmChartEntry> m_amChart;

    ScreenLoad m_load;
    Lifetime m_lifetime;
};

} // namespace kestro
