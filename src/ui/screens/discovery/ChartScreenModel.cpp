/*
 * Keeps a chart screen's lists around a ChartViewModel. setEnvironment hands the environment on
 * once. load runs under this model's own ScreenLoad: it awaits the view model's load, then the
 * Apple Music chart, and only the newest load writes the mixed list. The side lists are computed
 * from the view model's entries on each read and re-read on chartChanged.
 */
#include "ChartScreenModel.h"

#include "ChartViewModel.h"
#include "DiscoverySupport.h"
#include "DiscoveryValues.h"
#include "MixedFeedListModel.h"

#include "app/AppEnvironment.h"
#include "models/MixedFeedItem.h"

namespace kestro {

namespace {

constexpr qint64 kMixEvery = 2;
// Passed unchanged to MixedFeedItem::mix, with the same values ChartViewModel uses.
constexpr double kMixRatio = 0.35;

// Keeps chart order; an empty chart gives an empty list.
QList<Track> tracksOf(const QList<RankedTrack> &chart)
{
    QList<Track> tracks;
    tracks.reserve(chart.size());
    for (const RankedTrack &place : chart)
        tracks.append(place.track);
    return tracks;
}

} // namespace

ChartScreenModel::ChartScreenModel(QObject *parent)
    : QObject(parent)
    , m_viewModel(new ChartViewModel(this))
    , m_mixed(new MixedFeedListModel(this))
{
    // The three list properties notify through chartChanged, so every change of entries re-reads
    // them.
    connect(m_viewModel, &ChartViewModel::entriesChanged, this, &ChartScreenModel::chartChanged);
}

ChartScreenModel::~ChartScreenModel() = default;

void ChartScreenModel::setEnvironment(AppEnvironment *environment)
{
    if (m_environment || !environment)
        return;
    m_environment = environment;
    m_viewModel->setEnvironment(environment);
    emit environmentChanged();
}

// The empty loading and error callbacks leave both to the view model.
QCoro::Task<void> ChartScreenModel::load(CancellationToken token)
{
    if (!m_environment)
        co_return;
    // The loading state and the message are the chart view model's own.
    co_await m_load.run(
        this, m_lifetime, token,
        [this](CancellationToken t, ScreenLoad::Ticket ticket) -> QCoro::Task<void> {
            // The Apple Music read starts only after the own chart's load has ended.
            co_await m_lifetime(m_viewModel->load(t));
            const QList<AmChartEntry> appleMusic = co_await discovery::screenChart(m_environment->amChartsService(), m_lifetime, t);
            // A replaced load reads both charts but writes no mix.
            if (m_load.isCurrent(ticket))
                m_mixed->setItems(MixedFeedItem::mix(tracksOf(m_viewModel->entries()), appleMusic, kMixEvery, kMixRatio));
        },
        [](bool) {}, [](const QString &) {});
}

void ChartScreenModel::startLoad()
{
    m_load.start([this](CancellationToken token) { return load(token); });
}

void ChartScreenModel::cancelLoad()
{
    m_load.cancel();
}

QVariantList ChartScreenModel::tracksList() const
{
    return discovery::variantList(tracksOf(m_viewModel->entries()));
}

QVariantList ChartScreenModel::risingCreators() const
{
    // Counted afresh on each read, keeping the top shownCreators names.
    return discovery::variantList(discovery::rankedCounts(
        m_viewModel->entries(), [](const Track &track) { return track.creatorName; }, shownCreators));
}

QVariantList ChartScreenModel::genreLeaders() const
{
    return discovery::variantList(discovery::rankedCounts(
        m_viewModel->entries(), [](const Track &track) { return track.genre; }, shownGenres));
}

} // namespace kestro
