#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kestro {

// The painted stage of KestroPlayerVisualizer: coloured lights, a breathing glow, three rings,
// a fading dot grid, 48 bars and a vignette. A pure function of isPlaying, the size and
// frameTime (seconds since 1 January 2001 UTC, the shared wall-clock phase).
class PlayerVisualizerCanvas : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isPlaying READ isPlaying WRITE setIsPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double frameTime READ frameTime WRITE setFrameTime NOTIFY frameTimeChanged)
public:
    explicit PlayerVisualizerCanvas(QQuickItem *parent = nullptr);

    bool isPlaying() const { return m_isPlaying; }
    void setIsPlaying(bool playing);
    double frameTime() const { return m_frameTime; }
    void setFrameTime(double seconds);

    // Seconds since 1 January 2001 00:00:00 UTC, now.
    Q_INVOKABLE static double clockSeconds();

    static constexpr int barCount = 48;
    // Level of bar i (0.2 at rest), its envelope, and the drawn ring diameters on a canvas
    // whose smaller side is `m`.
    static double barLevel(int i, bool playing, double t);
    static double barEnvelope(int i);
    static double ringDiameter(int ring, bool playing, double t, double m);
    static double glowBreath(bool playing, double t);

    // Draws one frame into a canvas of `size`.
    void drawFrame(QPainter &painter, const QSizeF &size);

    void paint(QPainter *painter) override;

signals:
    void isPlayingChanged();
    void frameTimeChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    const QImage &backdrop(const QSizeF &size, qreal dpr);
    const QImage &dots(const QSizeF &size, qreal dpr);

    bool m_isPlaying = false;
    double m_frameTime = 0;
    // Layers that depend on the size only, rendered once per size.
    QImage m_backdrop;
    QImage m_dots;
    QPointF m_dotsOrigin;
};

} // namespace kestro
