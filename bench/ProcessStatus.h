#pragma once

// What the kernel says of this process (/proc/self/status), for the benchmarks' memory figures.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

// A "kB" field of /proc/self/status, such as "VmHWM:" (peak RSS) or "VmRSS:"; -1 when unreadable.
inline qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

inline qint64 peakRssKb()
{
    return statusKb("VmHWM:");
}

inline qint64 rssKb()
{
    return statusKb("VmRSS:");
}
