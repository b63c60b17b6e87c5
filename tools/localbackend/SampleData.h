#pragma once

// The schema of the hosted project as the app uses it, and the sample content the
// `kestro-localbackend --sample-data` tool serves. Later areas extend both here.

#include <QByteArray>
#include <QString>

namespace kestro::localbackend {

class LocalBackend;

// Declares the tables, keys, defaults and buckets. Tests may call it to get the real shapes.
void defineSampleSchema(LocalBackend &backend);

// defineSampleSchema plus a demo user ("demo@kestro.app" / "kestro-demo"), two creators and a
// handful of public tracks with generated audio in the "tracks" bucket.
void loadSampleData(LocalBackend &backend);

// A mono 16-bit PCM WAV file of a sine tone with short fades, for audio that players can open.
QByteArray toneWav(double frequencyHz, double seconds, int sampleRate = 22050);

} // namespace kestro::localbackend
