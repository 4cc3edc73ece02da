#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QString>
#include <QTimer>

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <ctime>
#include <initializer_list>
#include <vector>

// A "VmRSS:" style line of /proc/self/status, in MB; -1 when there is none.
inline double statusMb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wanted(key);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}

// The calling thread's CPU time (user and kernel, page faults included; waits for a busy
// machine left out), in milliseconds.
inline double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The CPU time of all the process's threads, in milliseconds.
inline double processCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Page faults of the whole process so far that found their page in memory or made it there
// (fresh pages among them), not those that waited for a disk.
inline double minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt);
}

// The CPU time one page of fresh memory costs at its first write, in microseconds: a
// machine-wide price (virtual machines differ by an order of magnitude) that every block a
// program takes back from the system pays again.
inline double freshPageMicros()
{
    constexpr std::size_t size = 16 * 1024 * 1024;
    constexpr std::size_t page = 4096;
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return 0;
    auto* bytes = static_cast<volatile char*>(block);
    const double start = threadCpuMs();
    for (std::size_t at = 0; at < size; at += page)
        bytes[at] = 1;
    const double spent = threadCpuMs() - start;
    munmap(block, size);
    return spent * 1000 / double(size / page);
}

// Runs the event loop for `ms`.
inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The middle figure (the upper one of an even count); 0 for none.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A reply as the HTTP client hands it over: in a block reserved from its length with room for
// the list reader to read ahead past its end.
inline QByteArray asReceived(const QByteArray& reply)
{
    QByteArray received;
    received.reserve(reply.size() + 64);
    received.append(reply);
    return received;
}

// "median (min-max)" of the figures.
inline QString medianAndRange(std::vector<double> values, int decimals = 3)
{
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1 (%2-%3)")
        .arg(QString::number(values[values.size() / 2], 'f', decimals),
            QString::number(values.front(), 'f', decimals),
            QString::number(values.back(), 'f', decimals));
}

// The machine's load averages over 1, 5 and 15 minutes, as "load 4.12 5.19 6.77".
inline QString loadAverages()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("load unknown");
    const QList<QByteArray> fields = file.readLine().split(' ');
    return fields.size() < 3
        ? QStringLiteral("load unknown")
        : QStringLiteral("load %1 %2 %3")
              .arg(QString::fromLatin1(fields[0]), QString::fromLatin1(fields[1]),
                  QString::fromLatin1(fields[2]));
}

// CPU per painted frame while scrolling `area` in 40 px steps, `steps` frames from each start.
inline std::vector<double> scrollFrameTimes(
    QAbstractScrollArea* area, QImage& image, std::initializer_list<int> starts, int steps)
{
    QScrollBar* bar = area->verticalScrollBar();
    std::vector<double> frames;
    for (const int from : starts) {
        for (int step = 0; step < steps; ++step) {
            const double start = threadCpuMs();
            bar->setValue(std::min(bar->maximum(), from + 40 * step));
            QCoreApplication::sendPostedEvents();
            area->viewport()->render(&image);
            frames.push_back(threadCpuMs() - start);
        }
    }
    return frames;
}
