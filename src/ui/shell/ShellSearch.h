#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>

namespace kestro {

class AppEnvironment;
class SearchViewModel;
class ShellNavigation;

// The shell's side of the global search: it makes the window's one SearchViewModel, runs its
// search 220 ms after the last edit (or at once on Return), and turns a chosen row of the overlay
// into navigation. Whether the search is active is the navigation's `searchFocused`, which every
// move elsewhere clears. Main thread only.
class ShellSearch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged
                   REQUIRED)
    Q_PROPERTY(kestro::ShellNavigation *navigation READ navigation WRITE setNavigation NOTIFY navigationChanged
                   REQUIRED)
    // Null until ensureSearchViewModel() first runs; then the same one for the shell's life.
    Q_PROPERTY(kestro::SearchViewModel *viewModel READ viewModel NOTIFY viewModelChanged)
    // The text the field shows: the view model's query, or empty before there is one.
    Q_PROPERTY(QString fieldText READ fieldText NOTIFY fieldTextChanged)
    // The overlay shows: there is a view model, the search is focused and the query is not blank.
    Q_PROPERTY(bool isOverlayVisible READ isOverlayVisible NOTIFY isOverlayVisibleChanged)
    Q_MOC_INCLUDE("environment/AppEnvironment.h")
    Q_MOC_INCLUDE("ui/shell/SearchViewModel.h")
    Q_MOC_INCLUDE("ui/shell/ShellNavigation.h")

public:
    // How the debounce waits; tests put a clock of their own here.
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds, CancellationToken)>;
    static constexpr std::chrono::milliseconds debounce{220};

    explicit ShellSearch(QObject *parent = nullptr);
    ~ShellSearch() override;

    AppEnvironment *environment() const;
    void setEnvironment(AppEnvironment *environment);
    ShellNavigation *navigation() const;
    void setNavigation(ShellNavigation *navigation);
    SearchViewModel *viewModel() const { return m_viewModel; }
    QString fieldText() const;
    bool isOverlayVisible() const;

    void setSleep(Sleep sleep) { m_sleep = std::move(sleep); }

    // Makes the view model on the environment when there is none.
    Q_INVOKABLE void ensureSearchViewModel();
    // An edit in the field: the new query, the search focused, and a search after the debounce.
    Q_INVOKABLE void editQuery(const QString &text);
    // Cancels the pending debounced search and schedules a new one.
    Q_INVOKABLE void scheduleSearch();
    // Return in the field: a search at once (never cancelled by typing), the search focused, and
    // the highlighted row opened.
    Q_INVOKABLE void submitSearch();
    // Opens the row at a flat index: a suggestion becomes the query; a track, album or playlist is
    // pushed; a creator switches to the follows section. Anything else opens nothing.
    Q_INVOKABLE void openSearchResult(int index);
    // A click on a suggestion row.
    Q_INVOKABLE void pickSuggestion(const QString &suggestion, int index);
    // The clear button: empty query, no results, the search no longer focused. A pending debounced
    // search still runs and finds the query empty.
    Q_INVOKABLE void clearSearch();
    // The arrow keys (the field consumes them either way).
    Q_INVOKABLE void moveHighlight(int step);
    // The pointer entered the row at a flat index.
    Q_INVOKABLE void hoverRow(int index);
    // Escape in the field, or the window's Escape while the overlay shows.
    Q_INVOKABLE void endFocus();
    // A click into the field.
    Q_INVOKABLE void focusField();

signals:
    void environmentChanged();
    void navigationChanged();
    void viewModelChanged();
    void fieldTextChanged();
    void isOverlayVisibleChanged();

private:
    QCoro::Task<void> debounced(CancellationToken token);
    QCoro::Task<void> searchNow();
    void setFocused(bool focused);
    void updateOverlayVisible();

    QPointer<AppEnvironment> m_environment;
    QPointer<ShellNavigation> m_navigation;
    SearchViewModel *m_viewModel = nullptr;
    Sleep m_sleep;
    // The pending debounced search; replaced (after a cancellation) by each new one.
    std::unique_ptr<CancellationSource> m_searchTask;
    bool m_overlayVisible = false;
    Lifetime m_lifetime;
};

} // namespace kestro
