/*
 * Reads at most `limit` public albums from the albums service as the screen's load, then keeps the
 * list and its display rows in step. `loadBody` is the only writer, and it writes only after the
 * read passes through `current(ticket, …)`.
 */
#include "AlbumsViewModel.h"

#include "RowListModel.h"

#include "environment/AppEnvironment.h"
#include "services/albums/AlbumsService.h"

namespace kestro {

AlbumsViewModel::AlbumsViewModel(QObject *parent)
    : ScreenViewModel(parent)
    , m_rows(std::make_unique<RowListModel>(QByteArrayList{"albumId", "albumTitle", "albumArt", "albumSubtitle"}))
{
}

AlbumsViewModel::~AlbumsViewModel() = default;

void AlbumsViewModel::setAlbums(const QList<Album> &albums)
{
    m_albums = albums;
    QList<RowListModel::Row> rows;
    rows.reserve(albums.size());
    for (const Album &album : albums) {
        // An empty creator name shows the same fixed fallback text that the album page uses.
        const QString subtitle = album.creatorName.isEmpty() ? QStringLiteral("不明") : album.creatorName;
        rows.append({{"albumId", album.id},
                     {"albumTitle", album.title},
                     {"albumArt", album.art},
                     {"albumSubtitle", subtitle}});
    }
    m_rows->setRows(rows);
    // This runs on every write, even when the list is equal to the old one; `isEmpty` reads
    // `m_albums`, which is already updated by this point.
    contentChanged();
}

QCoro::Task<void> AlbumsViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    AlbumsService &service = environment()->albumsService();
    // If the read throws, `setAlbums` is never reached, so the albums and rows from an earlier
    // load stay.
    setAlbums(co_await current(ticket, service.publicAlbums(limit, token)));
}

} // namespace kestro
