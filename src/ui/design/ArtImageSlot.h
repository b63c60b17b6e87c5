#pragma once

#include <QImage>
#include <QUrl>

#include <functional>

class QObject;

namespace kestro {

// The image an art value names, held for one view: loaded once per URL through the shared
// loader, dropped when the URL changes, and never applied to a URL the view no longer shows.
class ArtImageSlot {
public:
    // `owner` is the view that shows the image; `shownChanged` runs when the image appears or goes.
    ArtImageSlot(QObject *owner, std::function<void()> shownChanged);
    ArtImageSlot(const ArtImageSlot &) = delete;
    ArtImageSlot &operator=(const ArtImageSlot &) = delete;
    ~ArtImageSlot();

    const QUrl &url() const { return m_url; }
    const QImage &image() const { return m_image; }
    bool isShown() const { return !m_image.isNull(); }

    // Switches to `url`. A different URL drops the old image and its pending load; with `load`
    // (the view is complete) the new one starts loading at once.
    void setUrl(const QUrl &url, bool load);
    // Loads the current URL unless there is none or its image is already here.
    void request();

private:
    void setImage(const QImage &image);

    QObject *m_owner;
    std::function<void()> m_shownChanged;
    QUrl m_url;
    QImage m_image;
};

} // namespace kestro
