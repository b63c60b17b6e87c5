#pragma once

#include "DensityBucket.h"

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kestro {

// The painted body of KestroHeatmapSeekBar: one bar per 2-second bucket of comment density
// (at most 80), lit up to the playhead, over a thin progress track with a glowing knob.
// Pressing or dragging anywhere emits seek(); the playhead moves only when the caller passes a
// new currentTime.
class HeatmapSeekBarCanvas : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double durationSeconds READ durationSeconds WRITE setDurationSeconds NOTIFY durationSecondsChanged)
    Q_PROPERTY(double currentTime READ currentTime WRITE setCurrentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(QList<double> atSeconds READ atSeconds WRITE setAtSeconds NOTIFY atSecondsChanged)
    Q_PROPERTY(double barHeight READ barHeight WRITE setBarHeight NOTIFY barHeightChanged)
    Q_PROPERTY(QString timeLabel READ timeLabel NOTIFY timeLabelChanged)
    Q_PROPERTY(int barCount READ barCount NOTIFY barCountChanged)
public:
    explicit HeatmapSeekBarCanvas(QQuickItem *parent = nullptr);

    double durationSeconds() const { return m_duration; }
    void setDurationSeconds(double seconds);
    double currentTime() const { return m_currentTime; }
    void setCurrentTime(double seconds);
    QList<double> atSeconds() const { return m_atSeconds; }
    void setAtSeconds(const QList<double> &seconds);
    double barHeight() const { return m_barHeight; }
    void setBarHeight(double height);
    QString timeLabel() const { return timeLabel(m_currentTime, m_duration); }
    int barCount() const { return int(m_buckets.size()); }
    const QList<DensityBucket> &buckets() const { return m_buckets; }

    // "m:ss / m:ss", whole seconds rounded half away from zero; minutes are not padded.
    static QString timeLabel(double currentTime, double duration);
    static QColor barColor(bool played, double intensity);
    // How far the playhead is along the track, 0 ... 1; 0 without a positive duration.
    static double progress(double currentTime, double duration);
    // The time a press at `x` on a bar `width` wide seeks to, or nothing when it cannot seek.
    static std::optional<double> seekTime(double x, double width, double duration);

    void paint(QPainter *painter) override;

signals:
    void durationSecondsChanged();
    void currentTimeChanged();
    void atSecondsChanged();
    void barHeightChanged();
    void timeLabelChanged();
    void barCountChanged();
    void seek(double seconds);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void rebuild();
    void seekTo(double x);

    double m_duration = 0;
    double m_currentTime = 0;
    QList<double> m_atSeconds;
    double m_barHeight = 40;
    QList<DensityBucket> m_buckets;
};

} // namespace kestro
