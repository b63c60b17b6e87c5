#pragma once

#include <QImage>
#include <QUrl>

#include <functional>

class QObject;

namespace kestro {

// The image an art value names, held for one view: loaded once per URL through the shared
// loader at the size the view draws it (again, larger, when the view outgrows it), dropped when
// the URL changes, and never applied to a URL the view no longer shows.
class ArtImageSlot {
public:
    // `owner` is the view that shows the image; `imageChanged` runs when the image appears, goes
    // (`shownChanged` true) or is replaced by a larger decode of itself (false).
    ArtImageSlot(QObject *owner, std::function<void(bool shownChanged)> imageChanged);
    ArtImageSlot(const ArtImageSlot &) = delete;
    ArtImageSlot &operator=(const ArtImageSlot &) = delete;
    ~ArtImageSlot();

    const QUrl &url() const { return m_url; }
    const QImage &image() const { return m_image; }
    bool isShown() const { return !m_image.isNull(); }

    // Switches to `url`. A different URL drops the old image and its pending load; with `load`
    // (the view is complete) the new one starts loading at once.
    void setUrl(const QUrl &url, bool load);
    // The view's longer side in device pixels; with `load`, a larger size than the image was
    // decoded for loads it again at that size (the smaller one shows meanwhile).
    void setPixels(int pixels, bool load);
    bool hasPixels() const { return m_pixels > 0; }
    // Loads the current URL unless there is none or its image is already here at a size that
    // covers the view.
    void request();

private:
    void setImage(const QImage &image);

    QObject *m_owner;
    std::function<void(bool)> m_imageChanged;
    QUrl m_url;
    QImage m_image;
    int m_pixels = 0;
    // The side bucket the shown image, and the one being loaded, were asked at (0: the largest).
    int m_shownSide = -1;
    int m_loadingSide = -1;
};

} // namespace kestro
