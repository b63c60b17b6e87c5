#pragma once

#include "DanmakuOverlayLayout.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kestro {

class DanmakuCommentListModel;

// The painted layer of DanmakuOverlayView: every comment visible at the frame's media time,
// flying from the right edge to the left. Positions follow from the clock alone: while playing
// the media time runs on from the last anchor (the player's last reported position) at
// wall-clock speed; while paused it is the reported position. Takes no clicks.
class DanmakuOverlayCanvas : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::DanmakuCommentListModel *comments READ comments WRITE setComments NOTIFY commentsChanged)
    Q_PROPERTY(double currentTime READ currentTime WRITE setCurrentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying WRITE setIsPlaying NOTIFY isPlayingChanged)

public:
    // A monotonic clock in nanoseconds.
    using Clock = std::function<qint64()>;

    explicit DanmakuOverlayCanvas(QQuickItem *parent = nullptr);
    ~DanmakuOverlayCanvas() override;

    DanmakuCommentListModel *comments() const { return m_comments; }
    void setComments(DanmakuCommentListModel *comments);
    double currentTime() const { return m_currentTime; }
    void setCurrentTime(double seconds);
    bool isPlaying() const { return m_isPlaying; }
    void setIsPlaying(bool playing);

    // Called on every frame of the animation driver while playing; redraws at most 30 times a
    // second.
    Q_INVOKABLE void advance();

    // The media time of the frame on screen, and what it shows.
    double frameTime() const;
    QList<DanmakuFlyingItem> frameItems() const;
    // How many frames were painted so far.
    int paintCount() const { return m_paintCount; }

    // Replaces the clock (tests and benchmarks); re-anchors on it.
    void setClock(Clock clock);

    void paint(QPainter *painter) override;

signals:
    void commentsChanged();
    void currentTimeChanged();
    void isPlayingChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    struct Sprite {
        QImage image;
        // Where the text's top-left corner lies inside the image (the shadow's margin).
        QPointF textOrigin;
        quint64 lastFrame = 0;
    };

    void anchor();
    const Sprite &sprite(const DanmakuFlyingItem &item, qreal dpr);
    static Sprite renderSprite(const QString &body, double fontSize, qreal dpr);

    QPointer<DanmakuCommentListModel> m_comments;
    QMetaObject::Connection m_commentsConnection;
    double m_currentTime = 0;
    bool m_isPlaying = false;
    Clock m_clock;
    // Media time and clock reading of the last anchor, and the clock reading of the frame.
    double m_anchoredTime = 0;
    qint64 m_anchoredAt = 0;
    qint64 m_frameAt = 0;
    // When the next frame of the 30-a-second grid is due.
    qint64 m_nextFrameDue = 0;
    int m_paintCount = 0;
    // The drawn text of each body at each size, shadow included; kept while it is drawn.
    QHash<QPair<QString, int>, Sprite> m_sprites;
    qreal m_spriteDpr = 0;
};

} // namespace kestro
