#pragma once

// Frame-time statistics shared by the frame benchmarks: run a frame function after a warm-up,
// then print its median and 99th percentile.

#include <QElapsedTimer>
#include <QString>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace kestro::bench {

struct FrameStats {
    double median = 0;
    double p99 = 0;
};

// Times `frames` calls of `frame` (given the call's index) after `warmUp` untimed ones.
inline FrameStats measureFrames(const std::function<void(int)> &frame, int frames = 600, int warmUp = 30)
{
    for (int i = 0; i < warmUp; ++i)
        frame(i);
    std::vector<double> ms;
    ms.reserve(size_t(frames));
    QElapsedTimer timer;
    for (int i = 0; i < frames; ++i) {
        timer.start();
        frame(warmUp + i);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))]};
}

inline void reportFrames(const QString &what, const FrameStats &s)
{
    QTextStream(stdout) << QStringLiteral("%1  median %2 ms  p99 %3 ms\n")
                               .arg(what, -52)
                               .arg(s.median, 0, 'f', 3)
                               .arg(s.p99, 0, 'f', 3);
}

} // namespace kestro::bench
