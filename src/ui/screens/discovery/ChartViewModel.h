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

// The weekly chart screen: the top 20 own tracks, the numbered list that mixes them with songs of
// the Apple Music chart, and the two side lists worked out from the own chart. Each load reads the
// own chart and then the Apple Music chart (whose failure only leaves its songs out) and writes the
// list once both have answered. A failed load keeps the last chart that loaded and shows its
// message, over that chart too; a cancelled one stores nothing, and a load replaced by a newer one
// writes nothing at all. Main thread only.
class ChartViewModel : public kestro::ScreenViewModel {
    Q_OBJECT
    QML_ELEMENT
    // RankedTrack values.
    Q_PROPERTY(QVariantList entries READ entriesList NOTIFY entriesChanged)
    // The numbered list: at most 20 own tracks with one chart song after every second.
    Q_PROPERTY(kestro::MixedFeedListModel *mixed READ mixed CONSTANT)
    Q_MOC_INCLUDE("MixedFeedListModel.h")
    // Track values: the own chart in order, the queue of a row's play button.
    Q_PROPERTY(QVariantList tracks READ tracksList NOTIFY entriesChanged)
    // NameCount values: the chart's creators and genres with the most tracks in it.
    Q_PROPERTY(QVariantList risingCreators READ risingCreators NOTIFY entriesChanged)
    Q_PROPERTY(QVariantList genreLeaders READ genreLeaders NOTIFY entriesChanged)

public:
    static constexpr int shownCreators = 5;
    static constexpr int shownGenres = 6;

    explicit ChartViewModel(QObject *parent = nullptr);
    ~ChartViewModel() override;

    const QList<RankedTrack> &entries() const { return m_entries; }
    MixedFeedListModel *mixed() const { return m_mixed; }

signals:
    void entriesChanged();

protected:
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    // Nothing to show, or a failure to show instead of the chart that loaded before it.
    bool isEmpty() const override;

private:
    QVariantList entriesList() const;
    QVariantList tracksList() const;
    QVariantList risingCreators() const;
    QVariantList genreLeaders() const;
    void setEntries(const QList<RankedTrack> &entries);

    QList<RankedTrack> m_entries;
    MixedFeedListModel *m_mixed;
};

} // namespace kestro
