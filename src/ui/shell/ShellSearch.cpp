/*
 * Links the search field's actions to one SearchViewModel, made on demand from the environment,
 * and turns rows picked in the overlay into ShellNavigation moves. An edit stores the query and
 * starts a debounced task under a fresh cancellation source, and each new edit cancels the
 * previous source. So only the last edit's wait ends in a search. Overlay visibility is recomputed
 * whenever the query or the navigation's searchFocused changes. Focus lives only in the
 * navigation, so focus requests do nothing until a navigation is set.
 */
#include "ui/shell/ShellSearch.h"

#include "environment/AppEnvironment.h"
#include "ui/shell/SearchViewModel.h"
#include "ui/shell/ShellNavigation.h"

#include <QPointer>

namespace kestro {

ShellSearch::ShellSearch(QObject *parent)
    : QObject(parent)
    , m_sleep([](std::chrono::milliseconds duration, CancellationToken token) { return sleepFor(duration, token); })
{
}

ShellSearch::~ShellSearch() = default;

AppEnvironment *ShellSearch::environment() const
{
    return m_environment;
}

ShellNavigation *ShellSearch::navigation() const
{
    return m_navigation;
}

void ShellSearch::setEnvironment(AppEnvironment *environment)
{
    if (m_environment == environment)
        return;
    m_environment = environment;
    emit environmentChanged();
}

void ShellSearch::setNavigation(ShellNavigation *navigation)
{
    if (m_navigation == navigation)
        return;
    // Drops every connection from the old navigation to this object, so its focus changes stop
    // driving the overlay.
    if (m_navigation)
        disconnect(m_navigation, nullptr, this, nullptr);
    m_navigation = navigation;
    if (m_navigation)
        connect(m_navigation, &ShellNavigation::searchFocusedChanged, this, &ShellSearch::updateOverlayVisible);
    emit navigationChanged();
    // The new navigation's focus, or the lack of a navigation, can change visibility at once.
    updateOverlayVisible();
}

QString ShellSearch::fieldText() const
{
    return m_viewModel ? m_viewModel->query() : QString();
}

bool ShellSearch::isOverlayVisible() const
{
    return m_overlayVisible;
}

void ShellSearch::updateOverlayVisible()
{
    // A focused field whose query is only spaces trims to empty, so the overlay stays hidden until
    // a non-blank character is typed.
    const bool visible = m_viewModel && m_navigation && m_navigation->searchFocused()
                         && !m_viewModel->query().trimmed().isEmpty();
    if (visible == m_overlayVisible)
        return;
    m_overlayVisible = visible;
    emit isOverlayVisibleChanged();
}

void ShellSearch::ensureSearchViewModel()
{
    if (m_viewModel || !m_environment)
        return;
    m_viewModel = new SearchViewModel(*m_environment, this);
    // Every query write, whether typed, picked from a suggestion or cleared, refreshes both the
    // field text and the overlay.
    connect(m_viewModel, &SearchViewModel::queryChanged, this, [this] {
        emit fieldTextChanged();
        updateOverlayVisible();
    });
    emit viewModelChanged();
}

void ShellSearch::editQuery(const QString &text)
{
    ensureSearchViewModel();
    if (!m_viewModel)
        return;
    m_viewModel->setQuery(text);
    setFocused(true);
    scheduleSearch();
}

void ShellSearch::scheduleSearch()
{
    if (m_searchTask)
        m_searchTask->cancel();
    // The source is made from the lifetime's token, so a destroyed shell also cancels the pending
    // wait. The previous source was cancelled above, so its sleep throws and that task returns
    // without searching.
    m_searchTask = std::make_unique<CancellationSource>(m_lifetime.token());
    detach(debounced(m_searchTask->token()));
}

QCoro::Task<void> ShellSearch::debounced(CancellationToken token)
{
    try {
        co_await m_lifetime(m_sleep(debounce, token));
    } catch (...) {
        // The sleep fails only when cancelled: by a newer edit, or because the shell is gone.
        co_return;
    }
    // A cancellation that arrives after the sleep finished still stops the search here.
    if (token.isCancelled() || !m_viewModel)
        co_return;
    co_await m_viewModel->search(token);
}

QCoro::Task<void> ShellSearch::searchNow()
{
    // This uses the lifetime's token rather than m_searchTask's, so a later edit's scheduleSearch
    // cannot cancel it.
    if (m_viewModel)
        co_await m_viewModel->search(m_lifetime.token());
}

void ShellSearch::submitSearch()
{
    if (!m_viewModel)
        return;
    // Searches the query as openSearchResult leaves it: the task's first step runs after this
    // action, like a task started from a button.
    QPointer<ShellSearch> self(this);
    // The QPointer makes the queued call do nothing if the shell is destroyed before it runs.
    QMetaObject::invokeMethod(this, [self] {
        if (self)
            detach(self->searchNow());
    }, Qt::QueuedConnection);
    setFocused(true);
    // The row is opened by the highlight as it stood before the search. With no highlight (-1),
    // openSearchResult returns at once.
    openSearchResult(m_viewModel->highlightedIndex());
}

void ShellSearch::openSearchResult(int index)
{
    if (!m_viewModel || !m_navigation || index < 0)
        return;
    const SearchViewModel::Item item = m_viewModel->itemAt(index);
    const int at = item.offset;
    switch (item.kind) {
    case SearchViewModel::Item::Kind::None:
        return;
    case SearchViewModel::Item::Kind::Suggestion:
        // Focus is left on, so the overlay keeps showing while the debounced search for the
        // suggestion runs.
        m_viewModel->setQuery(m_viewModel->suggestions().at(at));
        scheduleSearch();
        return;
    case SearchViewModel::Item::Kind::Track:
        m_navigation->pushTrack(m_viewModel->tracks().at(at).id);
        break;
    case SearchViewModel::Item::Kind::Album:
        m_navigation->pushAlbum(m_viewModel->albumsResults().at(at).id);
        break;
    case SearchViewModel::Item::Kind::Playlist:
        m_navigation->pushPlaylist(m_viewModel->playlistsResults().at(at).id);
        break;
    case SearchViewModel::Item::Kind::Creator:
        // A creator opens no page of its own. Selecting the follows section clears the path, the
        // forward history and the focus, unless that section is already selected.
        m_navigation->selectSection(AppSection::Follows);
        break;
    }
    // A push that leaves the path unchanged, or a section already selected, clears nothing in the
    // navigation, so focus is ended here in every case.
    setFocused(false);
}

void ShellSearch::pickSuggestion(const QString &suggestion, int index)
{
    if (!m_viewModel)
        return;
    m_viewModel->setQuery(suggestion);
    // This keeps the clicked row highlighted while its debounced search is pending.
    m_viewModel->setHighlightedIndex(index);
    scheduleSearch();
}

void ShellSearch::clearSearch()
{
    if (m_viewModel) {
        // The empty query hides the overlay through queryChanged even before focus ends.
        m_viewModel->setQuery(QString());
        m_viewModel->clearResults();
    }
    setFocused(false);
}

void ShellSearch::moveHighlight(int step)
{
    if (m_viewModel)
        m_viewModel->moveHighlight(step);
}

void ShellSearch::hoverRow(int index)
{
    if (m_viewModel)
        m_viewModel->setHighlightedIndex(index);
}

void ShellSearch::endFocus()
{
    setFocused(false);
}

void ShellSearch::focusField()
{
    setFocused(true);
}

void ShellSearch::setFocused(bool focused)
{
    // With no navigation there is nowhere to keep focus, so the request is dropped.
    if (m_navigation)
        m_navigation->setSearchFocused(focused);
}

} // namespace kestro
