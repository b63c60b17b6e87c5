#pragma once

// Frame-time statistics shared by the frame benchmarks: run a frame function after a warm-up,
// then print its median and 99th percentile, in wall time and in the calling thread's CPU time.
// On a busy machine the wall-time tail is mostly waiting for a core; the CPU time is the frame's
// own cost (the software renderer draws on the calling thread).

#include <QElapsedTimer>
#include <QPair>
#include <QString>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

namespace kestro::bench {

struct FrameStats {
    double median = 0;
    double p99 = 0;
    double cpuMedian = 0;
    double cpuP99 = 0;
};

inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

inline QPair<double, double> medianAndP99(std::vector<double> &values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values[std::min(values.size() - 1, size_t(double(values.size()) * 0.99))]};
}

// Times `frames` calls of `frame` (given the call's index) after `warmUp` untimed ones.
inline FrameStats measureFrames(const std::function<void(int)> &frame, int frames = 600, int warmUp = 30)
{
    for (int i = 0; i < warmUp; ++i)
        frame(i);
    std::vector<double> ms;
    std::vector<double> cpu;
    ms.reserve(size_t(frames));
    cpu.reserve(size_t(frames));
    QElapsedTimer timer;
    for (int i = 0; i < frames; ++i) {
        const double cpuStart = threadCpuMs();
        timer.start();
        frame(warmUp + i);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMs() - cpuStart);
    }
    const auto [median, p99] = medianAndP99(ms);
    const auto [cpuMedian, cpuP99] = medianAndP99(cpu);
    return {median, p99, cpuMedian, cpuP99};
}

inline void reportFrames(const QString &what, const FrameStats &s)
{
    QTextStream(stdout) << QStringLiteral("%1  median %2 ms  p99 %3 ms  (thread CPU: median %4 ms  p99 %5 ms)\n")
                               .arg(what, -52)
                               .arg(s.median, 0, 'f', 3)
                               .arg(s.p99, 0, 'f', 3)
                               .arg(s.cpuMedian, 0, 'f', 3)
                               .arg(s.cpuP99, 0, 'f', 3);
}

} // namespace kestro::bench
