#pragma once

#include "ScreenViewModel.h"

#include "services/charts/RankedTrack.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestro {

class MixedFeedListModel;
class RowListModel;

// The weekly chart screen: the top 20 own tracks, the numbered list that mixes them with songs of
// the Apple Music chart, and the two side lists worked out from the own chart. Each load reads the
// own chart and then the Apple Music chart (whose failure only leaves its songs out) and writes the
// list once both have answered. A failed load keeps the last chart that loaded and shows its
// message, over that chart too; a cancelled one stores nothing, and a load replaced by a newer one
// writes nothing at all. Main thread only.
class ChartViewModel : public kestro::ScreenViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The numbered list: at most 20 own tracks with one chart song after every second.
    Q_PROPERTY(kestro::MixedFeedListModel *mixed READ mixed CONSTANT)
    Q_MOC_INCLUDE("MixedFeedListModel.h")
    // Track values: the own chart in order, the queue of a row's play button.
    Q_PROPERTY(QVariantList tracks READ tracksList NOTIFY entriesChanged)
    // The chart's creators and genres with the most tracks in it. Roles: name and count.
    Q_PROPERTY(kestro::RowListModel *risingCreators READ risingCreators CONSTANT)
    Q_PROPERTY(kestro::RowListModel *genreLeaders READ genreLeaders CONSTANT)
    Q_MOC_INCLUDE("RowListModel.h")

public:
    static constexpr int shownCreators = 5;
    static constexpr int shownGenres = 6;

    explicit ChartViewModel(QObject *parent = nullptr);
    ~ChartViewModel() override;

    const QList<RankedTrack> &entries() const { return m_entries; }
    MixedFeedListModel *mixed() const { return m_mixed; }
    RowListModel *risingCreators() const { return m_risingCreators.get(); }
    RowListModel *genreLeaders() const { return m_genreLeaders.get(); }

signals:
    void entriesChanged();

protected:
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    // The Apple Music chart and the mixed list, once the weekly chart's load has ended.
    QCoro::Task<void> afterLoad(CancellationToken token, Ticket ticket) override;
    bool isEmpty() const override { return m_entries.isEmpty(); }

private:
    QVariantList tracksList() const;
    void setEntries(const QList<RankedTrack> &entries);

    QList<RankedTrack> m_entries;
    MixedFeedListModel *m_mixed;
    std::unique_ptr<RowListModel> m_risingCreators;
    std::unique_ptr<RowListModel> m_genreLeaders;
};

} // namespace kestro
