/*
 * Runs a debounced catalog search. Each new query cancels the previous source and detaches
 * search() with a fresh token. search() sleeps debounceMs, then asks the environment's catalog
 * service for at most resultLimit songs, and writes the results, the error text and the searching
 * flag. Results feed a row model with the single role "song", rebuilt only when the list differs.
 */
#include "AppleMusicSearchModel.h"

#include "RowListModel.h"
#include "base/ErrorHelpers.h"
#include "base/Notifying.h"
#include "environment/AppEnvironment.h"
#include "services/applemusic/AppleMusicCatalogService.h"

#include <chrono>

namespace kestro {

AppleMusicSearchModel::AppleMusicSearchModel(QObject *parent)
    : QObject(parent)
    , m_resultRows(std::make_unique<RowListModel>(QByteArrayList{"song"}))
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
    // Cancelling the old source wakes its sleep or stops its request. The new source is built from
    // m_lifetime's token.
    if (m_searchTask)
        m_searchTask->cancel();
    m_searchTask = std::make_unique<CancellationSource>(m_lifetime.token());
    detach(search(m_searchTask->token()));
}

void AppleMusicSearchModel::setResults(const QList<AppleMusicSong> &results)
{
    // An identical list leaves the row model untouched, so views keep their rows.
    if (results == m_results)
        return;
    m_results = results;
    QList<RowListModel::Row> rows;
    rows.reserve(results.size());
    for (const AppleMusicSong &song : results)
        rows.append({{"song", QVariant::fromValue(song)}});
    m_resultRows->setRows(rows);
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
    // After every suspension this pointer tells whether the model still exists; no member is
    // touched once it reads null.
    QPointer<AppleMusicSearchModel> self(this);
    try {
        co_await sleepFor(std::chrono::milliseconds(debounceMs), token);
    } catch (...) {
        // Woken early by a newer text (or the panel going): nothing to do.
    }
    // A cancelled sleep also ends here, so of a burst of keystrokes only the last text's search
    // goes on to a request.
    if (!self || token.isCancelled() || !m_environment)
        co_return;

    const QString term = m_query.trimmed();
    // Whitespace-only text such as "  " trims to empty, clears results and error, and sends no
    // request.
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
        // A cancellation shows the fixed text "検索に失敗しました"; any other failure shows its user-facing
        // message. Either way the results are emptied.
        setErrorMessage(isCancellationError(failure) ? QStringLiteral("検索に失敗しました") : userFacingMessage(failure));
    } else {
        setResults(songs);
    }
    // Cleared on both the success and failure paths, but only while the model is alive.
    setSearching(false);
}

} // namespace kestro
