#include "DanmakuOverlayCanvas.h"

#include "DanmakuCommentListModel.h"
#include "KestroTokens.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {

// Frames keep to a 30-a-second grid; one that comes a little early for its slot still takes it,
// so every second frame of a 60 Hz display is drawn despite jitter.
constexpr qint64 kFrameInterval = 1'000'000'000 / 30;
constexpr qint64 kFrameTolerance = 2'000'000;
constexpr double kTextOpacity = 0.92;
constexpr double kShadowOpacity = 0.7;
constexpr double kShadowRadius = 2;
constexpr double kShadowOffsetY = 1;
constexpr double kPausedOpacity = 0.9;
// Room around the text for the shadow's blur and offset, in points.
constexpr double kSpriteMargin = kShadowRadius + kShadowOffsetY + 1;
// More sprites than this and the ones not drawn in the last frame go.
constexpr qsizetype kSpriteBudget = 1024;

qint64 monotonicNow()
{
    static const QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.nsecsElapsed();
}

// The bold face at one of the overlay's few sizes, resolved once: the app's text face, then the
// colour emoji face (without it, fallback picks whichever face has a glyph first and emoji among
// text come out as monochrome outlines).
const QFont &textFont(int pixelSize)
{
    // Per thread: each window may paint on a render thread of its own.
    thread_local QHash<int, QFont> fonts;
    auto it = fonts.find(pixelSize);
    if (it == fonts.end()) {
        QFont font;
        font.setFamilies({KestroTokens().fontFamily(), QStringLiteral("Noto Color Emoji")});
        font.setPixelSize(pixelSize);
        font.setWeight(QFont::Bold);
        it = fonts.insert(pixelSize, font);
    }
    return *it;
}

// One pass of a box blur of `radius` pixels over an 8-bit alpha image, along rows or columns.
void boxBlur(QImage &alpha, int radius, bool horizontal)
{
    const int lines = horizontal ? alpha.height() : alpha.width();
    const int length = horizontal ? alpha.width() : alpha.height();
    const qsizetype stride = horizontal ? 1 : alpha.bytesPerLine();
    const qsizetype lineStep = horizontal ? alpha.bytesPerLine() : 1;
    const int window = 2 * radius + 1;
    uchar *bits = alpha.bits();
    std::vector<uchar> source(static_cast<size_t>(length));
    for (int line = 0; line < lines; ++line) {
        uchar *at = bits + line * lineStep;
        for (int i = 0; i < length; ++i)
            source[size_t(i)] = at[i * stride];
        int sum = 0;
        for (int i = 0; i <= std::min(radius, length - 1); ++i)
            sum += source[size_t(i)];
        for (int i = 0; i < length; ++i) {
            at[i * stride] = uchar(sum / window);
            if (i - radius >= 0)
                sum -= source[size_t(i - radius)];
            if (i + radius + 1 < length)
                sum += source[size_t(i + radius + 1)];
        }
    }
}

} // namespace

DanmakuOverlayCanvas::DanmakuOverlayCanvas(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , m_clock(monotonicNow)
{
    // A passive layer: clicks and hovering reach the views beneath.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    setClip(true);
    m_anchoredAt = m_clock();
}

DanmakuOverlayCanvas::~DanmakuOverlayCanvas() = default;

void DanmakuOverlayCanvas::setComments(DanmakuCommentListModel *comments)
{
    if (comments == m_comments)
        return;
    disconnect(m_commentsConnection);
    m_comments = comments;
    if (comments)
        m_commentsConnection = connect(comments, &DanmakuCommentListModel::commentsChanged, this, [this] { update(); });
    emit commentsChanged();
    update();
}

void DanmakuOverlayCanvas::setCurrentTime(double seconds)
{
    if (seconds == m_currentTime)
        return;
    m_currentTime = seconds;
    emit currentTimeChanged();
    anchor();
    // While playing, the next frame of the animation shows it.
    if (!m_isPlaying)
        update();
}

void DanmakuOverlayCanvas::setIsPlaying(bool playing)
{
    if (playing == m_isPlaying)
        return;
    m_isPlaying = playing;
    emit isPlayingChanged();
    if (playing)
        anchor();
    update();
}

void DanmakuOverlayCanvas::setClock(Clock clock)
{
    m_clock = std::move(clock);
    anchor();
    m_frameAt = m_anchoredAt;
    m_nextFrameDue = m_anchoredAt + kFrameInterval;
}

void DanmakuOverlayCanvas::anchor()
{
    m_anchoredTime = m_currentTime;
    m_anchoredAt = m_clock();
}

void DanmakuOverlayCanvas::advance()
{
    if (!m_isPlaying)
        return;
    const qint64 now = m_clock();
    if (now < m_nextFrameDue - kFrameTolerance)
        return;
    m_frameAt = now;
    // After a stall the grid starts again from this frame.
    m_nextFrameDue = now - m_nextFrameDue > kFrameInterval ? now + kFrameInterval : m_nextFrameDue + kFrameInterval;
    update();
}

double DanmakuOverlayCanvas::frameTime() const
{
    if (!m_isPlaying)
        return m_currentTime;
    // A frame requested before the last anchor shows the anchor itself.
    const qint64 sinceAnchor = std::max<qint64>(0, m_frameAt - m_anchoredAt);
    return m_anchoredTime + double(sinceAnchor) / 1e9;
}

QList<DanmakuFlyingItem> DanmakuOverlayCanvas::frameItems() const
{
    if (!m_comments)
        return {};
    return danmaku::layoutOverlay(m_comments->comments(), frameTime(), width(), height());
}

void DanmakuOverlayCanvas::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    anchor();
}

void DanmakuOverlayCanvas::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    // Coming on screen anchors the clock at the reported position.
    if ((change == ItemVisibleHasChanged && value.boolValue) || (change == ItemSceneChange && value.window))
        anchor();
}

void DanmakuOverlayCanvas::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

DanmakuOverlayCanvas::Sprite DanmakuOverlayCanvas::renderSprite(const QString &body, double fontSize, qreal dpr)
{
    const QFont &font = textFont(int(fontSize));
    const QFontMetricsF metrics(font);
    const QSizeF textSize(metrics.horizontalAdvance(body), metrics.height());
    const QSize pixels(int(std::ceil((textSize.width() + 2 * kSpriteMargin) * dpr)),
                       int(std::ceil((textSize.height() + 2 * kSpriteMargin) * dpr)));
    const QPointF origin(kSpriteMargin, kSpriteMargin);

    QImage text(pixels, QImage::Format_ARGB32_Premultiplied);
    text.setDevicePixelRatio(dpr);
    text.fill(Qt::transparent);
    {
        QPainter painter(&text);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        QColor colour(Qt::white);
        colour.setAlphaF(float(kTextOpacity));
        painter.setPen(colour);
        painter.drawText(origin + QPointF(0, metrics.ascent()), body);
    }

    // The shadow is the drawn text's own coverage (colour emoji included), blurred; an alpha image
    // draws as black.
    QImage shadow = text.convertToFormat(QImage::Format_Alpha8);
    const int radius = std::max(1, int(std::lround(kShadowRadius * dpr / 2)));
    for (int pass = 0; pass < 2; ++pass) {
        boxBlur(shadow, radius, true);
        boxBlur(shadow, radius, false);
    }
    shadow.setDevicePixelRatio(dpr);

    Sprite sprite;
    sprite.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    sprite.image.setDevicePixelRatio(dpr);
    sprite.image.fill(Qt::transparent);
    sprite.textOrigin = origin;
    QPainter painter(&sprite.image);
    painter.setOpacity(kShadowOpacity);
    painter.drawImage(QPointF(0, kShadowOffsetY), shadow);
    painter.setOpacity(1);
    painter.drawImage(QPointF(0, 0), text);
    return sprite;
}

const DanmakuOverlayCanvas::Sprite &DanmakuOverlayCanvas::sprite(const DanmakuFlyingItem &item, qreal dpr)
{
    const QPair<QString, int> key(item.body, int(item.fontSize));
    auto it = m_sprites.find(key);
    if (it == m_sprites.end())
        it = m_sprites.insert(key, renderSprite(item.body, item.fontSize, dpr));
    it->lastFrame = quint64(m_paintCount);
    return *it;
}

void DanmakuOverlayCanvas::paint(QPainter *painter)
{
    ++m_paintCount;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    if (dpr != m_spriteDpr) {
        m_sprites.clear();
        m_spriteDpr = dpr;
    }
    const QList<DanmakuFlyingItem> items = frameItems();
    painter->save();
    painter->setOpacity(m_isPlaying ? 1.0 : kPausedOpacity);
    for (const DanmakuFlyingItem &item : items) {
        const Sprite &drawn = sprite(item, dpr);
        painter->drawImage(item.position - drawn.textOrigin, drawn.image);
    }
    painter->restore();
    if (m_sprites.size() > kSpriteBudget) {
        const auto frame = quint64(m_paintCount);
        for (auto it = m_sprites.begin(); it != m_sprites.end();)
            it = it->lastFrame == frame ? std::next(it) : m_sprites.erase(it);
    }
}

} // namespace kestro
