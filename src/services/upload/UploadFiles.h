#pragma once

// The files of an upload on this machine: the private folder that holds the copies of picked
// files and the cover pictures taken out of them, copying into it, size limits and digests.
// Copying and hashing run on the thread pool with only owned values crossing (paths in, a
// result out); the awaiting coroutine resumes on its own thread.

#include "base/Cancellation.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace kestro {

// 200 MiB: the largest audio file a single track may have.
inline constexpr qint64 kMaxAudioFileBytes = 209'715'200;
// 10 MiB: the largest cover image.
inline constexpr qint64 kMaxImageFileBytes = 10'485'760;

// A folder only this user can enter (0700) under the system's temporary folder, with a name
// nobody can guess in advance; files written into it are 0600. Removed with everything in it
// when the last holder lets go, so an upload that still runs keeps its files.
class UploadTempDirectory {
public:
    // None when the folder cannot be made.
    static std::shared_ptr<UploadTempDirectory> create();
    ~UploadTempDirectory();

    UploadTempDirectory(const UploadTempDirectory &) = delete;
    UploadTempDirectory &operator=(const UploadTempDirectory &) = delete;

    const QString &path() const { return m_path; }

private:
    explicit UploadTempDirectory(QString path);
    QString m_path;
};

// One picked file after its copy: where the copy is and the name the user picked.
struct PickedFileCopy {
    QUrl copiedURL;
    QString originalName;

    bool operator==(const PickedFileCopy &) const = default;
};

// The local path of a file URL (a plain path is taken as it is).
QString localFilePath(const QUrl &url);

// Copies `source` into `directory` as "<NEW UUID>.<extension as picked>" (a name without an
// extension ends in "."), readable by this user only. Throws a KestroError whose description is
// the Japanese text a screen shows when the file cannot be read or written.
QCoro::Task<PickedFileCopy> copyIntoDirectory(QUrl source, QString directory);

// Writes `bytes` to a new 0600 file `directory`/`name`; false when it cannot.
bool writePrivateFile(const QString &directory, const QString &name, const QByteArray &bytes);

// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
QString sha256Hex(const QByteArray &bytes);

// The SHA-256 of a file's contents, read in pieces on the thread pool. Throws a KestroError when
// the file cannot be read, CancelledError when `token` is cancelled first.
QCoro::Task<QString> fileSha256Hex(QString path, CancellationToken token = {});

// The size in bytes of the file at `path`; throws a KestroError when it is not a readable file.
qint64 readableFileSize(const QString &path);

} // namespace kestro
