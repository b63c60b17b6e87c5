/*
 * Keeps one view's image in step with its URL and drawn size through the shared loader: setUrl and
 * setPixels record what is wanted and call request, which asks for a side bucket only when neither
 * the shown image nor the load in flight covers it, and the callback ignores any result for a URL
 * or bucket no longer wanted.
 */
#include "ArtImageSlot.h"

#include "ArtImageLoader.h"

namespace kestro {

ArtImageSlot::ArtImageSlot(QObject *owner, std::function<void(bool)> imageChanged)
    : m_owner(owner)
    , m_imageChanged(std::move(imageChanged))
{
}

ArtImageSlot::~ArtImageSlot()
{
    // Callbacks are registered under the owner and capture this slot, so they are dropped before
    // the slot goes.
    ArtImageLoader::cancelShared(m_owner);
}

void ArtImageSlot::setUrl(const QUrl &url, bool load)
{
    if (url == m_url)
        return;
    m_url = url;
    ArtImageLoader::shared()->cancel(m_owner);
    m_loadingSide = -1;
    m_shownSide = -1;
    setImage({});
    if (load)
        request();
}

void ArtImageSlot::setPixels(int pixels, bool load)
{
    if (pixels == m_pixels)
        return;
    m_pixels = pixels;
    if (load)
        request();
}

namespace {
// Whether an image decoded for side bucket `have` serves a view wanting bucket `want`.
bool covers(int have, int want)
{
    // Bucket 0 is the largest and covers any request; a numbered bucket covers only numbered ones
    // no larger than itself, so covers(5, 0) is false.
    return have == 0 || (want != 0 && have >= want);
}
} // namespace

void ArtImageSlot::request()
{
    if (m_url.isEmpty())
        return;
    const int side = ArtImageLoader::sideBucket(m_pixels);
    if (!m_image.isNull() && covers(m_shownSide, side))
        return;
    if (m_loadingSide >= 0 && covers(m_loadingSide, side))
        return;
    const QUrl url = m_url;
    m_loadingSide = side;
    ArtImageLoader::shared()->load(url, side, m_owner, [this, url, side](const QImage &image) {
        if (url != m_url || side != m_loadingSide)
            return;
        m_loadingSide = -1;
        // A larger decode that failed leaves the smaller image in place.
        if (image.isNull() && !m_image.isNull())
            return;
        m_shownSide = side;
        setImage(image);
    });
}

void ArtImageSlot::setImage(const QImage &image)
{
    const bool wasShown = isShown();
    const bool replaced = !m_image.isNull() && !image.isNull();
    m_image = image;
    if ((wasShown != isShown() || replaced) && m_imageChanged)
        m_imageChanged(wasShown != isShown());
}

} // namespace kestro
