/*
 * Paints the comment-density seek bar and turns presses and drags into seek requests. The setters
 * store the duration, comment timestamps, playhead and bar height; a change of timestamps or
 * duration rebuilds the bucket list through DensityBucket::buckets, while a playhead change only
 * repaints, so the buckets stay cached across playback ticks. paint lays out one bar per bucket
 * above a progress track and knob, draws a single blurred accent glow under the bright played
 * bars, the fill and the knob, then draws those shapes on top. timeLabel, barColor, progress and
 * seekTime are static, so their results depend only on their arguments.
 */
#include "HeatmapSeekBarCanvas.h"

#include "ArtPainting.h"
#include "DesignColours.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <cmath>

namespace kestro {

namespace {

// Horizontal gap between neighbouring bars, in points.
constexpr double kBarGap = 1;
// Vertical gap between the bar row and the track row.
constexpr double kRowSpacing = 6;
// Height of the row the track and the knob are centred in; the 11-point knob fits inside it.
constexpr double kTrackRowHeight = 14;
constexpr double kTrackHeight = 3;
constexpr double kKnob = 11;
constexpr double kBarRadius = 2;
// Glows of radius 4 to 5 points: a Gaussian of about 2 points, reaching about 7.
constexpr double kGlowSigma = 2.0;
// Margin kept around glowing shapes so the blur's tail is not cut off at the mask's edge; about
// three and a half sigmas.
constexpr double kGlowReach = 7.0;

// Whole seconds, halves away from zero; values that cannot be a time read as 0.
qint64 wholeSeconds(double seconds)
{
    // Zero, negative, NaN and infinite values all give 0; the 1e12 cap keeps the rounded value
    // inside qint64. For example, 59.5 rounds to 60.
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    return qint64(std::round(std::min(seconds, 1e12)));
}

QString clock(qint64 seconds)
{
    // For example, 125 gives "2:05"; minutes are not padded, so 3725 gives "62:05".
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QPainterPath roundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    // The radius is capped at half the shorter side, so a 1-point-wide bar with radius 2 is drawn
    // with radius 0.5.
    const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

} // namespace

HeatmapSeekBarCanvas::HeatmapSeekBarCanvas(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    // The 20 points below the bars hold the 6-point spacing and the 14-point track row.
    setImplicitHeight(m_barHeight + 20);
}

void HeatmapSeekBarCanvas::setDurationSeconds(double seconds)
{
    if (seconds == m_duration)
        return;
    // The label is read before the change so timeLabelChanged fires only when the rounded text
    // differs, not on every sub-second tick.
    const QString label = timeLabel();
    m_duration = seconds;
    emit durationSecondsChanged();
    if (label != timeLabel())
        emit timeLabelChanged();
    // The bucket count depends on the duration, so a new duration rebuilds the bars.
    rebuild();
}

void HeatmapSeekBarCanvas::setCurrentTime(double seconds)
{
    if (seconds == m_currentTime)
        return;
    const QString label = timeLabel();
    m_currentTime = seconds;
    emit currentTimeChanged();
    if (label != timeLabel())
        emit timeLabelChanged();
    // Only a repaint is needed; the playhead moves which bars count as played but leaves the
    // buckets unchanged.
    update();
}

void HeatmapSeekBarCanvas::setAtSeconds(const QList<double> &seconds)
{
    // QList compares element by element, so assigning an equal list does not rebuild.
    if (seconds == m_atSeconds)
        return;
    m_atSeconds = seconds;
    rebuild();
    emit atSecondsChanged();
}

void HeatmapSeekBarCanvas::setBarHeight(double height)
{
    if (height == m_barHeight)
        return;
    m_barHeight = height;
    // A negative height counts as 0 here, matching the clamp in paint.
    setImplicitHeight(std::max(0.0, height) + 20);
    emit barHeightChanged();
    update();
}

void HeatmapSeekBarCanvas::rebuild()
{
    // Buckets depend on the comments and the duration only, so playback ticks reuse them.
    const qsizetype before = m_buckets.size();
    m_buckets = DensityBucket::buckets(m_atSeconds, m_duration, DensityBucket::defaultBucketSeconds);
    // For example, a duration going from 60 to 61 seconds makes 30 and then 31 buckets, so
    // barCountChanged fires.
    if (m_buckets.size() != before)
        emit barCountChanged();
    update();
}

QString HeatmapSeekBarCanvas::timeLabel(double currentTime, double duration)
{
    return clock(wholeSeconds(currentTime)) + QStringLiteral(" / ") + clock(wholeSeconds(duration));
}

QColor HeatmapSeekBarCanvas::barColor(bool played, double intensity)
{
    using namespace design::colours;
    // Four intensity bands: played bars are the accent at rising opacity, unplayed bars in the top
    // two bands a dim accent, and the lower bands faint white.
    if (intensity > 0.7)
        return played ? rgb(accent()) : rgb(accent(), 0.38);
    if (intensity > 0.4)
        return played ? rgb(accent(), 0.85) : rgb(accent(), 0.22);
    if (intensity > 0.15)
        return played ? rgb(accent(), 0.55) : rgb(0xFFFFFF, 0.16);
    return played ? rgb(accent(), 0.32) : rgb(0xFFFFFF, 0.08);
}

double HeatmapSeekBarCanvas::progress(double currentTime, double duration)
{
    // The negated test also rejects NaN. A NaN or negative ratio gives 0; for example 30 of 120
    // seconds gives 0.25, and 200 of 120 is capped at 1.
    if (!(duration > 0))
        return 0;
    const double ratio = currentTime / duration;
    if (!(ratio >= 0))
        return 0;
    return std::min(ratio, 1.0);
}

std::optional<double> HeatmapSeekBarCanvas::seekTime(double x, double width, double duration)
{
    if (!(duration > 0) || !std::isfinite(duration))
        return std::nullopt;
    // The width is floored at 1 so a zero width cannot divide by zero. x past either edge is
    // clamped: x = -5 seeks to 0, and x = 300 on a 200-wide bar seeks to the full duration; a NaN
    // ratio seeks to 0.
    const double ratio = x / std::max(width, 1.0);
    return duration * std::clamp(std::isnan(ratio) ? 0.0 : ratio, 0.0, 1.0);
}

void HeatmapSeekBarCanvas::seekTo(double x)
{
    if (const auto time = seekTime(x, width(), m_duration))
        emit seek(*time);
}

void HeatmapSeekBarCanvas::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps the following move events coming here, and each move seeks again,
    // which gives scrubbing.
    event->accept();
    seekTo(event->position().x());
}

void HeatmapSeekBarCanvas::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    seekTo(event->position().x());
}

void HeatmapSeekBarCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void HeatmapSeekBarCanvas::paint(QPainter *painter)
{
    using namespace design::colours;
    const double w = std::max(width(), 1.0);
    const double barHeight = std::max(m_barHeight, 0.0);
    // Centres the block of bars, spacing and track row vertically in the item.
    const double top = (height() - (barHeight + kRowSpacing + kTrackRowHeight)) / 2;
    const double f = progress(m_currentTime, m_duration);

    // Layout of the bar row: bars fill the width, or overflow it evenly on both sides once
    // they are down to 1 point each.
    const qsizetype count = m_buckets.size();
    // n is at least 1 so the division below stays defined with no buckets; rowWidth is then 0.
    const double n = double(std::max<qsizetype>(count, 1));
    // At width 400 with 80 buckets, each bar is (400 - 79) / 80, about 4 points. At width 100 the
    // value falls below 1, so bars are 1 point, the row is 159 wide and rowLeft is -29.5,
    // overflowing both sides evenly.
    const double barWidth = std::max((w - (n - 1) * kBarGap) / n, 1.0);
    const double rowWidth = count * barWidth + std::max<qsizetype>(count - 1, 0) * kBarGap;
    const double rowLeft = (w - rowWidth) / 2;

    struct Bar {
        QRectF rect;
        QColor colour;
        bool glows;
    };
    QList<Bar> bars;
    bars.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const DensityBucket &b = m_buckets.at(i);
        // A bar counts as played once the playhead reaches its midpoint.
        const bool played = (b.start + b.end) / 2 <= m_currentTime;
        // Bars span 12% to 100% of barHeight and never drop below 2 points, so empty buckets still
        // show a stub; intensity 0.5 at a height of 40 gives 22.4.
        const double h = std::max((0.12 + 0.88 * b.intensity) * barHeight, 2.0);
        const QRectF rect(rowLeft + i * (barWidth + kBarGap), top + barHeight - h, barWidth, h);
        // Only played bars with an intensity above 0.45 glow.
        bars.append({rect, barColor(played, b.intensity), played && b.intensity > 0.45});
    }

    const double trackTop = top + barHeight + kRowSpacing;
    const QRectF track(0, trackTop + (kTrackRowHeight - kTrackHeight) / 2, w, kTrackHeight);
    const QRectF fill(0, track.top(), w * f, kTrackHeight);
    // The knob is centred on the fill's end but held at the left edge at the start of the track.
    const QRectF knob(std::max(w * f - kKnob / 2, 0.0), trackTop + (kTrackRowHeight - kKnob) / 2, kKnob, kKnob);

    painter->setRenderHint(QPainter::Antialiasing);

    // Glows: every glowing shape goes into one alpha mask at its glow's opacity, blurred once
    // and tinted with the accent, beneath the shapes themselves. The mask covers only the
    // glowing shapes and the reach of their blur.
    QRectF glowing = knob;
    if (fill.width() > 0)
        glowing |= fill;
    for (const Bar &bar : bars) {
        if (bar.glows)
            glowing |= bar.rect;
    }
    // The mask is made in device pixels, so the blur sigma and the mask size are scaled by the
    // ratio.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QRect area = QRectF(glowing.adjusted(-kGlowReach, -kGlowReach, kGlowReach, kGlowReach))
                           .intersected(QRectF(0, 0, width(), height()))
                           .toAlignedRect();
    const QSize pixels = (QSizeF(area.size()) * dpr).toSize();
    // Empty when the glow area lies wholly outside the item.
    if (!pixels.isEmpty()) {
        QImage mask(pixels, QImage::Format_Alpha8);
        mask.fill(0);
        {
            QPainter p(&mask);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(dpr, dpr);
            p.translate(-area.topLeft());
            for (const Bar &bar : bars) {
                if (bar.glows)
                    p.fillPath(roundedRect(bar.rect, kBarRadius), QColor(0, 0, 0, qRound(255 * 0.45)));
            }
            if (fill.width() > 0)
                p.fillPath(roundedRect(fill, kTrackHeight / 2), QColor(0, 0, 0, qRound(255 * 0.55)));
            p.setBrush(QColor(0, 0, 0, qRound(255 * 0.85)));
            p.setPen(Qt::NoPen);
            p.drawEllipse(knob);
        }
        artpaint::blurAlpha(mask, kGlowSigma * dpr);
        QImage glow(pixels, QImage::Format_ARGB32_Premultiplied);
        glow.fill(rgb(accent()));
        {
            QPainter p(&glow);
            // DestinationIn keeps the accent only where the blurred mask has alpha, scaled by it.
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.drawImage(0, 0, mask);
        }
        // With the ratio set, the image is drawn at its logical size at the area's top-left.
        glow.setDevicePixelRatio(dpr);
        painter->drawImage(QPointF(area.topLeft()), glow);
    }

    // The shapes are drawn after the glow so the glow sits beneath them.
    for (const Bar &bar : bars)
        painter->fillPath(roundedRect(bar.rect, kBarRadius), bar.colour);

    painter->fillPath(roundedRect(track, kTrackHeight / 2), rgb(0xFFFFFF, 0.10));
    if (fill.width() > 0)
        painter->fillPath(roundedRect(fill, kTrackHeight / 2), rgb(accent()));
    painter->setPen(Qt::NoPen);
    painter->setBrush(rgb(textPrimary()));
    // The knob is drawn last, over the fill.
    painter->drawEllipse(knob);
}

} // namespace kestro
