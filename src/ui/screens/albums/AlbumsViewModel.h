#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "base/ScreenLoad.h"
#include "models/Album.h"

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

// The albums screen: the community's newest public albums with the screen's loading and error
// state. Albums already loaded stay through a reload, a failed one included; a cancelled load
// writes no message. Every property notifies only when its value changes. Main thread only.
class AlbumsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    // One row per album: albumId, albumTitle, albumArt, albumSubtitle (the creator's name, or
    // "不明").
    Q_PROPERTY(kestro::RowListModel *albums READ albumsModel CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_MOC_INCLUDE("app/AppEnvironment.h")
    Q_MOC_INCLUDE("RowListModel.h")

public:
    // The most albums the screen shows; there is no paging.
    static constexpr qint64 limit = 60;

    explicit AlbumsViewModel(QObject *parent = nullptr);
    ~AlbumsViewModel() override;

    AppEnvironment *environment() const;
    void setEnvironment(AppEnvironment *environment);
    RowListModel *albumsModel() const { return m_rows.get(); }
    const QList<Album> &albums() const { return m_albums; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    // Reads the newest public albums. Never throws; nothing without an environment.
    QCoro::Task<void> load(CancellationToken token = {});

    // For QML: the screen loads each time it comes on display and cancels when it leaves.
    Q_INVOKABLE void startLoad();
    Q_INVOKABLE void cancelLoad();

signals:
    void environmentChanged();
    void isLoadingChanged();
    void errorMessageChanged();

private:
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    void setAlbums(const QList<Album> &albums);
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString> &message);

    QPointer<AppEnvironment> m_environment;
    std::unique_ptr<RowListModel> m_rows;
    QList<Album> m_albums;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    ScreenLoad m_load;
    Lifetime m_lifetime;
};

} // namespace kestro
