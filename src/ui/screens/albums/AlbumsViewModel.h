#pragma once

#include "ScreenViewModel.h"
#include "models/Album.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestro {

class RowListModel;

// The albums screen: the community's newest public albums, loaded as the page's one load
// (ScreenViewModel). Albums already loaded stay through a reload, a failed one included; a
// cancelled load writes no message. Main thread only.
class AlbumsViewModel : public kestro::ScreenViewModel {
    Q_OBJECT
    QML_ELEMENT
    // One row per album: albumId, albumTitle, albumArt, albumSubtitle (the creator's name, or
    // "不明").
    Q_PROPERTY(kestro::RowListModel *albums READ albumsModel CONSTANT)
    Q_MOC_INCLUDE("RowListModel.h")

public:
    // The most albums the screen shows; there is no paging.
    static constexpr qint64 limit = 60;

    explicit AlbumsViewModel(QObject *parent = nullptr);
    ~AlbumsViewModel() override;

    RowListModel *albumsModel() const { return m_rows.get(); }
    const QList<Album> &albums() const { return m_albums; }

protected:
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    bool isEmpty() const override { return m_albums.isEmpty(); }

private:
    void setAlbums(const QList<Album> &albums);

    std::unique_ptr<RowListModel> m_rows;
    QList<Album> m_albums;
};

} // namespace kestro
