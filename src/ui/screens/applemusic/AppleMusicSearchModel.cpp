#include "AppleMusicSearchModel.h"

#include "base/ErrorHelpers.h"
#include "base/Notifying.h"
#include "environment/AppEnvironment.h"
#include "services/applemusic/AppleMusicCatalogService.h"

#include <chrono>

namespace kestro {

AppleMusicSearchModel::AppleMusicSearchModel(QObject *parent)
    : QObject(parent)
{
}

AppleMusicSearchModel::~AppleMusicSearchModel() = default;

AppEnvironment *AppleMusicSearchModel::environment() const
{
    return m_environment.data();
}

void AppleMusicSearchModel::setEnvironment(AppEnvironment *environment)
{
    if (m_environment == environment)
        return;
    m_environment = environment;
    emit environmentChanged();
}

void AppleMusicSearchModel::setQuery(const QString &query)
{
    if (!assignNotifying(m_query, query, this, &AppleMusicSearchModel::queryChanged))
        return;
    if (m_searchTask)
        m_searchTask->cancel();
    m_searchTask = std::make_unique<CancellationSource>(m_lifetime.token());
    detach(search(m_searchTask->token()));
}

QVariantList AppleMusicSearchModel::resultsList() const
{
    QVariantList list;
    list.reserve(m_results.size());
    for (const AppleMusicSong &song : m_results)
        list.append(QVariant::fromValue(song));
    return list;
}

void AppleMusicSearchModel::setResults(const QList<AppleMusicSong> &results)
{
    assignNotifying(m_results, results, this, &AppleMusicSearchModel::resultsChanged);
}

void AppleMusicSearchModel::setSearching(bool searching)
{
    assignNotifying(m_isSearching, searching, this, &AppleMusicSearchModel::isSearchingChanged);
}

void AppleMusicSearchModel::setErrorMessage(const std::optional<QString> &text)
{
    assignNotifying(m_errorMessage, text, this, &AppleMusicSearchModel::errorMessageChanged);
}

QCoro::Task<void> AppleMusicSearchModel::search(CancellationToken token)
{
    QPointer<AppleMusicSearchModel> self(this);
    try {
        co_await sleepFor(std::chrono::milliseconds(debounceMs), token);
    } catch (...) {
        // Woken early by a newer text (or the panel going): nothing to do.
    }
    if (!self || token.isCancelled() || !m_environment)
        co_return;

    const QString term = m_query.trimmed();
    if (term.isEmpty()) {
        setResults({});
        setErrorMessage(std::nullopt);
        co_return;
    }
    setSearching(true);
    setErrorMessage(std::nullopt);
    std::exception_ptr failure;
    QList<AppleMusicSong> songs;
    try {
        auto searching = m_environment->appleMusicCatalogService().search(term, resultLimit, token);
        songs = co_await m_lifetime(std::move(searching));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A search overtaken by a newer text still writes what it got: the newer one follows.
    if (failure) {
        setResults({});
        setErrorMessage(isCancellationError(failure) ? QStringLiteral("検索に失敗しました") : userFacingMessage(failure));
    } else {
        setResults(songs);
    }
    setSearching(false);
}

} // namespace kestro
