#pragma once

// Audio files the upload tests write themselves: a WAV whose ID3v2 chunk holds title, album,
// genre, comment, lyrics and a picture, and a FLAC whose comment and picture block say the same;
// and a hold on the thread pool the reader works on.

#include "support/Wav.h"

#include <QByteArray>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>

namespace kestro::test {

// What a fixture file says about itself; empty values are left out of the file.
struct AudioTags {
    double seconds = 2.5;
    QString title = {};
    QString album = {};
    QString genre = {};
    QString comment = {};
    QStringList lyrics = {};   // one frame or field per text, in order
    QByteArray picture = {};   // a front cover when not empty
};

// A JPEG's first bytes, enough for a picture block (nothing decodes it).
QByteArray jpegBytes(int size = 64);
QByteArray pngBytes(int size = 64);

// A mono 22.05 kHz WAV of `tags.seconds` with an ID3v2.4 chunk. False on an I/O or tag error.
bool writeTaggedWav(const QString &path, const AudioTags &tags);
// A FLAC stream header for `tags.seconds` at 44.1 kHz (no audio frames) with a Vorbis comment
// and a picture block. False on an I/O or tag error.
bool writeTaggedFlac(const QString &path, const AudioTags &tags);

// Keeps every thread of the pool the reader runs on busy until released, so a read started
// meanwhile is still waiting when the test looks: a small file's read could otherwise end
// before its caller first suspends.
class HeldPool {
public:
    HeldPool()
        : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i)
            QThreadPool::globalInstance()->start([release = m_release] { release->acquire(); });
    }
    ~HeldPool() { release(); }
    HeldPool(const HeldPool &) = delete;
    HeldPool &operator=(const HeldPool &) = delete;
    void release() { m_release->release(std::exchange(m_threads, 0)); }

private:
    int m_threads;
    // Shared with the waiting threads, which may still be leaving it when the holder is gone.
    std::shared_ptr<QSemaphore> m_release = std::make_shared<QSemaphore>();
};

} // namespace kestro::test
