/*
 * Builds a 16-bit PCM WAV entirely in memory: a 44-byte RIFF header, then the sine samples, with
 * each frame's one sample repeated for every channel; writeWav saves that buffer to disk.
 */
#include "wav/Wav.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestro::audio {

QByteArray makeWav(const WavSpec &spec)
{
    const int channels = std::max(1, spec.channels);
    const int sampleRate = std::max(1, spec.sampleRate);
    // Channels and rate are at least 1; e.g. 1.0 s at 22050 Hz gives 22050 frames, 44100 data
    // bytes in mono.
    const qint64 frames = std::max<qint64>(0, std::llround(spec.seconds * sampleRate));
    const qint64 dataBytes = frames * channels * 2;
    const double amplitude = std::clamp(spec.amplitude, 0.0, 1.0) * 32767.0;

    QByteArray bytes;
    bytes.reserve(int(44 + dataBytes));
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size counts everything after this field: the 36 remaining header bytes plus the
    // samples.
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVE", 4);
    out.writeRawData("fmt ", 4);
    out << quint32(16) << quint16(1) << quint16(channels) << quint32(sampleRate)
        << quint32(sampleRate * channels * 2) << quint16(channels * 2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(dataBytes);
    const double step = 2.0 * std::numbers::pi * spec.frequency / sampleRate;
    const double fadeFrames = std::max(0.0, spec.fadeSeconds) * sampleRate;
    for (qint64 i = 0; i < frames; ++i) {
        double gain = 1.0;
        if (fadeFrames > 0)
            gain = std::min({1.0, double(i) / fadeFrames, double(frames - i) / fadeFrames});
        const auto sample = qint16(std::lround(gain * amplitude * std::sin(step * double(i))));
        for (int c = 0; c < channels; ++c)
            out << sample;
    }
    return bytes;
}

bool writeWav(const QString &path, const WavSpec &spec)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = makeWav(spec);
    // A short write or failed flush counts as an I/O error.
    return file.write(bytes) == bytes.size() && file.flush();
}

} // namespace kestro::audio
