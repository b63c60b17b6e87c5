#include "ChartViewModel.h"

#include "DiscoveryValues.h"

#include "app/AppEnvironment.h"
#include "base/ErrorHelpers.h"
#include "base/Notifying.h"

namespace kestro {

namespace {

constexpr qint64 kChartLimit = 20;

} // namespace

ChartViewModel::ChartViewModel(QObject *parent)
    : QObject(parent)
{
}

ChartViewModel::ChartViewModel(ChartService chartService, QObject *parent)
    : QObject(parent)
    , m_chartService(chartService)
{
}

ChartViewModel::~ChartViewModel() = default;

void ChartViewModel::setEnvironment(AppEnvironment *environment)
{
    if (m_environment || !environment)
        return;
    m_environment = environment;
    m_chartService.emplace(environment->supabase(), environment->catalogService());
    emit environmentChanged();
}

QVariantList ChartViewModel::entriesList() const
{
    return discovery::variantList(m_entries);
}

void ChartViewModel::setEntries(const QList<RankedTrack> &entries)
{
    assignNotifying(m_entries, entries, this, &ChartViewModel::entriesChanged);
}

void ChartViewModel::setLoading(bool loading)
{
    assignNotifying(m_isLoading, loading, this, &ChartViewModel::isLoadingChanged);
}

void ChartViewModel::setErrorMessage(const std::optional<QString> &text)
{
    assignNotifying(m_errorMessage, text, this, &ChartViewModel::errorMessageChanged);
}

QCoro::Task<void> ChartViewModel::load(CancellationToken token)
{
    if (!m_chartService)
        co_return;
    co_await m_load.run(
        this, m_lifetime, token,
        [this](CancellationToken t, ScreenLoad::Ticket ticket) -> QCoro::Task<void> {
            auto reading = m_lifetime(m_chartService->weeklyChart(kChartLimit, t));
            const QList<RankedTrack> chart = co_await std::move(reading);
            if (!m_load.isCurrent(ticket))
                co_return;
            setEntries(chart);
            setErrorMessage(std::nullopt);
        },
        [this](bool loading) { setLoading(loading); }, [this](const QString &message) { setErrorMessage(message); });
}

void ChartViewModel::startLoad()
{
    m_load.start([this](CancellationToken token) { return load(token); });
}

void ChartViewModel::cancelLoad()
{
    m_load.cancel();
}

} // namespace kestro
