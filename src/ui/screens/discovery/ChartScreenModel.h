#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "base/ScreenLoad.h"
#include "models/AmChartEntry.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqml.h>

namespace kestro {

class AppEnvironment;
class ChartViewModel;
class MixedFeedListModel;

// The weekly chart screen's state: its chart view model, the numbered list that mixes the own
// chart with songs of the Apple Music chart, and the two side lists worked out from the own chart.
// Each showing loads the own chart and then, one after the other, the Apple Music chart; the list
// is written once both have answered, and only by the newest load. Main thread only.
class ChartScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Where the services come from: the page gives its environment once (a later one is ignored).
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    Q_MOC_INCLUDE("app/AppEnvironment.h")
    Q_PROPERTY(kestro::ChartViewModel *viewModel READ viewModel CONSTANT)
    Q_MOC_INCLUDE("ChartViewModel.h")
    // The numbered list: at most 20 own tracks with one chart song after every second.
    Q_PROPERTY(kestro::MixedFeedListModel *mixed READ mixed CONSTANT)
    Q_MOC_INCLUDE("MixedFeedListModel.h")
    // Track values: the own chart in order, the queue of a row's play button.
    Q_PROPERTY(QVariantList tracks READ tracksList NOTIFY chartChanged)
    // NameCount values: the chart's creators and genres with the most tracks in it.
    Q_PROPERTY(QVariantList risingCreators READ risingCreators NOTIFY chartChanged)
    Q_PROPERTY(QVariantList genreLeaders READ genreLeaders NOTIFY chartChanged)

public:
    static constexpr int shownCreators = 5;
    static constexpr int shownGenres = 6;

    explicit ChartScreenModel(QObject *parent = nullptr);
    ~ChartScreenModel() override;

    AppEnvironment *environment() const { return m_environment; }
    void setEnvironment(AppEnvironment *environment);
    ChartViewModel *viewModel() const { return m_viewModel; }
    MixedFeedListModel *mixed() const { return m_mixed; }

    // The own chart, then the Apple Music chart (a failure of it leaves its songs out, quietly),
    // then the list. Never throws.
    QCoro::Task<void> load(CancellationToken token = {});

    // For QML. A page's load runs while the page is on screen; hiding it cancels the load.
    Q_INVOKABLE void startLoad();
    Q_INVOKABLE void cancelLoad();

signals:
    void environmentChanged();
    void chartChanged();

private:
    QVariantList tracksList() const;
    QVariantList risingCreators() const;
    QVariantList genreLeaders() const;

    AppEnvironment *m_environment = nullptr;
    ChartViewModel *m_viewModel;
    MixedFeedListModel *m_mixed;

    ScreenLoad m_load;
    Lifetime m_lifetime;
};

} // namespace kestro
