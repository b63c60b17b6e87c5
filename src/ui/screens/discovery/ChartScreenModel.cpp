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
constexpr double kMixRatio = 0.35;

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

QCoro::Task<void> ChartScreenModel::load(CancellationToken token)
{
    if (!m_environment)
        co_return;
    const Lifetime::Scope scope = m_lifetime.scope(token);
    try {
        co_await m_lifetime(m_viewModel->load(scope.token()));
    } catch (...) {
        co_return; // the view model's load never throws: this screen is gone
    }
    QList<AmChartEntry> appleMusic;
    try {
        appleMusic = co_await discovery::screenChart(m_environment->amChartsService(), m_lifetime, scope.token());
    } catch (...) {
        co_return; // this screen is gone
    }
    m_mixed->setItems(MixedFeedItem::mix(tracksOf(m_viewModel->entries()), appleMusic, kMixEvery, kMixRatio));
}

void ChartScreenModel::startLoad()
{
    m_pageLoad = std::make_unique<CancellationSource>();
    detach(load(m_pageLoad->token()));
}

void ChartScreenModel::cancelLoad()
{
    if (auto source = std::exchange(m_pageLoad, nullptr))
        source->cancel();
}

QVariantList ChartScreenModel::tracksList() const
{
    return discovery::variantList(tracksOf(m_viewModel->entries()));
}

QVariantList ChartScreenModel::risingCreators() const
{
    return discovery::variantList(discovery::rankedCounts(
        m_viewModel->entries(), [](const Track &track) { return track.creatorName; }, shownCreators));
}

QVariantList ChartScreenModel::genreLeaders() const
{
    return discovery::variantList(discovery::rankedCounts(
        m_viewModel->entries(), [](const Track &track) { return track.genre; }, shownGenres));
}

} // namespace kestro
