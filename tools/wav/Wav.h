#pragma once

// Generated sine-tone WAV audio: the local backend's sample tracks and previews, the tests that
// play real audio, and the player benchmark all use it.

#include <QByteArray>
#include <QString>

namespace kestro::audio {

// A short PCM WAV (16-bit, mono unless told otherwise) holding a sine tone.
struct WavSpec {
    double seconds = 1.0;
    double frequency = 440.0;
    int sampleRate = 22050;
    int channels = 1;
    double amplitude = 0.3; // 0…1 of full scale
    double fadeSeconds = 0; // fade in and out, so a player's start and end do not click
};

// The whole file in memory (RIFF header + samples).
QByteArray makeWav(const WavSpec &spec = {});

// Writes makeWav(spec) to `path` (parent folders are created); returns false on an I/O error.
bool writeWav(const QString &path, const WavSpec &spec = {});

} // namespace kestro::audio
