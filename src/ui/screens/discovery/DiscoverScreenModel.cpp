/*
 * Keeps its own copy of the discover chart beside a DiscoverViewModel, and rebuilds a mixed track
 * list from both whenever the chart, the filtered tracks or the selection changes. QML calls
 * startLoad and cancelLoad. load runs the view model's load, then fetches the chart, and stores
 * the chart only if its ScreenLoad ticket is still current. The tap methods pass mood, tag and
 * follow taps to the view model, which owns the selection, the loading state and the error line.
 * Until setEnvironment has been given an environment, a load does nothing.
 */
#include "DiscoverScreenModel.h"

#include "DiscoverViewModel.h"
#include "DiscoverySupport.h"
#include "DiscoveryValues.h"
#include "MixedFeedListModel.h"

#include "app/AppEnvironment.h"
#include "base/Notifying.h"
#include "models/MixedFeedItem.h"

namespace kestro {

namespace {

// Together with kMixRatio, the spacing handed to MixedFeedItem::mix for placing chart songs among
// the own tracks.
constexpr qint64 kMixEvery = 3;
constexpr double kMixRatio = 0.3;

} // namespace

DiscoverScreenModel::DiscoverScreenModel(QObject *parent)
    : QObject(parent)
    , m_viewModel(new DiscoverViewModel(this))
    , m_mixed(new MixedFeedListModel(this))
{
    // The seed follows the selection and the own tracks follow the filter.
    connect(m_viewModel, &DiscoverViewModel::filteredTracksChanged, this, &DiscoverScreenModel::rebuildMixed);
    connect(m_viewModel, &DiscoverViewModel::selectedMoodChanged, this, &DiscoverScreenModel::rebuildMixed);
    connect(m_viewModel, &DiscoverViewModel::selectedTagChanged, this, &DiscoverScreenModel::rebuildMixed);
}

DiscoverScreenModel::~DiscoverScreenModel() = default;

void DiscoverScreenModel::setEnvironment(AppEnvironment *environment)
{
    // Only the first non-null environment is taken; a later one, or null, is dropped without a
    // signal, so the view model is never pointed at other services.
    if (m_environment || !environment)
        return;
    m_environment = environment;
    m_viewModel->setEnvironment(environment);
    emit environmentChanged();
}

QString DiscoverScreenModel::seed() const
{
    // The mood wins over the tag: with both set, the mood's label is the seed, so the chart slice
    // follows the mood.
    if (const auto &mood = m_viewModel->selectedMood())
        return rawValue(*mood);
    if (const auto &tag = m_viewModel->selectedTag())
        return *tag;
    return QStringLiteral("discover");
}

void DiscoverScreenModel::rebuildMixed()
{
    // Trimmed to shownOwnTracks, so 95 filtered tracks become the first 40; the chart slice comes
    // from this model's m_amChart, not the view model's.
    QList<Track> own = m_viewModel->filteredTracks();
    if (own.size() > shownOwnTracks)
        own.resize(shownOwnTracks);
    const QList<AmChartEntry> picks = MixedFeedItem::rotated(m_amChart, seed(), chartPicks);
    m_mixed->setItems(MixedFeedItem::mix(own, picks, kMixEvery, kMixRatio));
}

QVariantList DiscoverScreenModel::amChartList() const
{
    return discovery::variantList(m_amChart);
}

void DiscoverScreenModel::setAmChart(const QList<AmChartEntry> &chart)
{
    // Only a chart that differs from the stored one emits amChartChanged and rebuilds the list.
    if (assignNotifying(m_amChart, chart, this, &DiscoverScreenModel::amChartChanged))
        rebuildMixed();
}

QCoro::Task<void> DiscoverScreenModel::load(std::optional<QUuid> userID, CancellationToken token)
{
    // Without an environment there is no chart service, so the load ends before the view model is
    // touched.
    if (!m_environment)
        co_return;
    // The loading state and the message are the view model's own.
    co_await m_load.run(
        this, m_lifetime, token,
        [this, userID](CancellationToken t, ScreenLoad::Ticket ticket) -> QCoro::Task<void> {
            co_await m_lifetime(m_viewModel->load(userID, t));
            const QList<AmChartEntry> chart = co_await discovery::screenChart(m_environment->amChartsService(), m_lifetime, t);
            // A load started later holds another ticket, so a chart that arrives for a replaced
            // load is dropped here.
            if (m_load.isCurrent(ticket))
                setAmChart(chart);
        },
        [](bool) {}, [](const QString &) {});
}

void DiscoverScreenModel::startLoad(const QString &userID)
{
    // The id text is parsed once and the result is captured in the start lambda; no user means the
    // view model loads as signed out.
    const std::optional<QUuid> user = discovery::profileIdFromText(userID);
    m_load.start([this, user](CancellationToken token) { return load(user, token); });
}

void DiscoverScreenModel::cancelLoad()
{
    m_load.cancel();
}

void DiscoverScreenModel::tapMood(const QString &mood)
{
    const std::optional<DiscoverMood> tapped = discoverMoodFromRawValue(mood);
    if (!tapped)
        return;
    // Comparing optionals: tapping the selected mood again clears it and leaves the tag as it is.
    if (m_viewModel->selectedMood() == tapped) {
        m_viewModel->setSelectedMood(std::nullopt);
        return;
    }
    m_viewModel->setSelectedMood(tapped);
    m_viewModel->setSelectedTag(std::nullopt);
}

void DiscoverScreenModel::tapAll()
{
    m_viewModel->setSelectedMood(std::nullopt);
    m_viewModel->setSelectedTag(std::nullopt);
}

void DiscoverScreenModel::tapTag(const QString &tag)
{
    // Exact text comparison: a chip whose text differs from the selected tag only in case or
    // spacing counts as a new selection.
    if (m_viewModel->selectedTag() == tag)
        m_viewModel->selectTag(std::optional<QString>());
    else
        m_viewModel->selectTag(std::make_optional(tag));
}

void DiscoverScreenModel::tapFollow(const QString &creatorID, const QString &userID)
{
    const std::optional<QUuid> user = discovery::profileIdFromText(userID);
    if (!user) {
        // Signed out, the tap only sets the view model's error line and nothing is toggled.
        m_viewModel->setActionError(QStringLiteral("ログインが必要です"));
        return;
    }
    const std::optional<QUuid> creator = discovery::profileIdFromText(creatorID);
    // An unparsable creator id, or the user's own card, is ignored without an error.
    if (!creator || *creator == *user)
        return;
    // The toggle's task is handed to detach and is not awaited here.
    detach(m_viewModel->toggleFollow(*creator, *user));
}

} // namespace kestro
