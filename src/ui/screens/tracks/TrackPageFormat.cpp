#include "TrackPageFormat.h"

#include "KestroFormat.h"

#include <algorithm>
#include <cmath>

namespace kestro::tracks {

namespace {

constexpr double kSideShare = 0.34;
constexpr double kSideMinimum = 360;
constexpr double kSideMaximum = 440;

} // namespace

double sideColumnWidth(double pageWidth)
{
    if (!std::isfinite(pageWidth))
        return kSideMinimum;
    return std::clamp(pageWidth * kSideShare, kSideMinimum, kSideMaximum);
}

QString commentTimeLabel(double seconds)
{
    // std::round takes halves away from zero; the duration text then counts whole seconds.
    return design::format::durationText(std::round(seconds));
}

QString compactCount(qint64 count)
{
    // The same steps as a play count.
    return design::format::playCountText(count);
}

} // namespace kestro::tracks
