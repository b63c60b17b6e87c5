#include "ArtImageSlot.h"

#include "ArtImageLoader.h"

namespace kestro {

ArtImageSlot::ArtImageSlot(QObject *owner, std::function<void()> shownChanged)
    : m_owner(owner)
    , m_shownChanged(std::move(shownChanged))
{
}

ArtImageSlot::~ArtImageSlot()
{
    ArtImageLoader::cancelShared(m_owner);
}

void ArtImageSlot::setUrl(const QUrl &url, bool load)
{
    if (url == m_url)
        return;
    m_url = url;
    ArtImageLoader::shared()->cancel(m_owner);
    setImage({});
    if (load)
        request();
}

void ArtImageSlot::request()
{
    if (m_url.isEmpty() || !m_image.isNull())
        return;
    const QUrl url = m_url;
    ArtImageLoader::shared()->load(url, m_owner, [this, url](const QImage &image) {
        if (url == m_url)
            setImage(image);
    });
}

void ArtImageSlot::setImage(const QImage &image)
{
    const bool wasShown = isShown();
    m_image = image;
    if (wasShown != isShown() && m_shownChanged)
        m_shownChanged();
}

} // namespace kestro
