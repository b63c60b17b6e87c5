#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "base/ScreenLoad.h"
#include "services/charts/ChartService.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <optional>

namespace kestro {

class AppEnvironment;

// The weekly chart screen's top 20 own tracks with its loading and error state. A failed load keeps
// the last chart that loaded and shows its message; a cancelled one stores nothing, and a load
// replaced by a newer one writes nothing at all. Main thread only.
class ChartViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Where the services come from: the page gives its environment once (a later one is ignored).
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    Q_MOC_INCLUDE("app/AppEnvironment.h")
    // RankedTrack values.
    Q_PROPERTY(QVariantList entries READ entriesList NOTIFY entriesChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)

public:
    // For QML: the chart service comes with `environment`.
    explicit ChartViewModel(QObject *parent = nullptr);
    explicit ChartViewModel(ChartService chartService, QObject *parent = nullptr);
    ~ChartViewModel() override;

    AppEnvironment *environment() const { return m_environment; }
    // Makes its own chart service from the environment's backend client and catalog.
    void setEnvironment(AppEnvironment *environment);

    const QList<RankedTrack> &entries() const { return m_entries; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    // Reads the top 20. Never throws.
    QCoro::Task<void> load(CancellationToken token = {});

    // For QML. A page's load runs while the page is on screen; hiding it cancels the load.
    Q_INVOKABLE void startLoad();
    Q_INVOKABLE void cancelLoad();

signals:
    void environmentChanged();
    void entriesChanged();
    void isLoadingChanged();
    void errorMessageChanged();

private:
    QVariantList entriesList() const;
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }

    void setEntries(const QList<RankedTrack> &entries);
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString> &text);

    AppEnvironment *m_environment = nullptr;
    // None until given; nothing loads before.
    std::optional<ChartService> m_chartService;
    QList<RankedTrack> m_entries;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;

    // The page's load while it is on screen.
    ScreenLoad m_load;
    Lifetime m_lifetime;
};

} // namespace kestro
