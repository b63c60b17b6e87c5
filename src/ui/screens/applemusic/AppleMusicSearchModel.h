#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "models/AppleMusicSong.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestro {

class AppEnvironment;
class RowListModel;

// The Apple Music search panel's state: the field's text, and a search of the catalog (at most 12
// songs) once typing has paused for 320 ms. Each change of the text cancels the search still
// waiting or running and schedules a new one, so a burst of keystrokes makes one request, for the
// final text. Main thread only.
class AppleMusicSearchModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged
                   REQUIRED)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // The songs of the last completed search, in the order found; rows: song (AppleMusicSong).
    Q_PROPERTY(kestro::RowListModel *results READ resultsModel CONSTANT)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
    // Empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_MOC_INCLUDE("environment/AppEnvironment.h")
    Q_MOC_INCLUDE("RowListModel.h")

public:
    static constexpr int debounceMs = 320;
    static constexpr qint64 resultLimit = 12;

    explicit AppleMusicSearchModel(QObject *parent = nullptr);
    ~AppleMusicSearchModel() override;

    AppEnvironment *environment() const;
    void setEnvironment(AppEnvironment *environment);

    const QString &query() const { return m_query; }
    // A new text schedules a search; the same text schedules nothing.
    void setQuery(const QString &query);

    const QList<AppleMusicSong> &results() const { return m_results; }
    RowListModel *resultsModel() const { return m_resultRows.get(); }
    bool isSearching() const { return m_isSearching; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

signals:
    void environmentChanged();
    void queryChanged();
    void isSearchingChanged();
    void errorMessageChanged();

private:
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    void setResults(const QList<AppleMusicSong> &results);
    void setSearching(bool searching);
    void setErrorMessage(const std::optional<QString> &text);

    QCoro::Task<void> search(CancellationToken token);

    QPointer<AppEnvironment> m_environment;
    QString m_query;
    QList<AppleMusicSong> m_results;
    std::unique_ptr<RowListModel> m_resultRows;
    bool m_isSearching = false;
    std::optional<QString> m_errorMessage;
    // The search waiting or running now.
    std::unique_ptr<CancellationSource> m_searchTask;
    Lifetime m_lifetime;
};

} // namespace kestro
