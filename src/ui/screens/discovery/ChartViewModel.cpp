#include "ChartViewModel.h"

#include "DiscoveryValues.h"

#include "app/AppEnvironment.h"
#include "base/ErrorHelpers.h"
#include "base/Notifying.h"

#include <QPointer>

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
    QPointer<ChartViewModel> self(this);
    setLoading(true);
    const Lifetime::Scope scope = m_lifetime.scope(token);
    std::exception_ptr failure;
    try {
        auto reading = m_lifetime(m_chartService->weeklyChart(kChartLimit, scope.token()));
        const QList<RankedTrack> chart = co_await std::move(reading);
        setEntries(chart);
        setErrorMessage(std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure && !isCancellationError(failure))
        setErrorMessage(userFacingMessage(failure));
    setLoading(false);
}

void ChartViewModel::startLoad()
{
    m_pageLoad = std::make_unique<CancellationSource>();
    detach(load(m_pageLoad->token()));
}

void ChartViewModel::cancelLoad()
{
    if (auto source = std::exchange(m_pageLoad, nullptr))
        source->cancel();
}

} // namespace kestro
