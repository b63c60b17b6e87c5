#pragma once

#include <QByteArray>
#include <QString>

namespace kestro::test {

// A short PCM WAV (16-bit, mono unless told otherwise) holding a sine tone, for tests that play
// real audio through the media stack or serve it from a fake storage.
struct WavSpec {
    double seconds = 1.0;
    double frequency = 440.0;
    int sampleRate = 22050;
    int channels = 1;
    double amplitude = 0.3; // 0…1 of full scale
};

// The whole file in memory (RIFF header + samples).
QByteArray makeWav(const WavSpec &spec = {});

// Writes makeWav(spec) to `path` (parent folders are created); returns false on an I/O error.
bool writeWav(const QString &path, const WavSpec &spec = {});

} // namespace kestro::test
