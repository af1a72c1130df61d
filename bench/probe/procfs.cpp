// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "procfs.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <unordered_set>

#include <fcntl.h>
#include <unistd.h>

namespace probe {

// Reads memory, library and CPU figures of a process out of /proc. procFile() sums keyed lines and
// leaves the unit as the file has it; residentFrames() resolves mappings to physical page frames,
// mappers() looks up how often each frame is mapped, and unsharedMiB() joins the two and has mib()
// convert the pages. Nothing is kept between calls, so each figure is a fresh look at a process
// that may be changing or gone.
double procFile(const QString &path, const QByteArray &keys)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    double sum = 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        for (const QByteArray &k : keys.split('+')) {
            // The colon is part of the match, so a key does not pick up a longer one that starts
            // the same.
            if (line.startsWith(k + ':'))
                sum += line.mid(k.size() + 1).trimmed().split(' ').value(0).toDouble();
        }
    }
    return sum;
}

double procField(qint64 pid, const char *file, const QByteArray &keys)
{
    return procFile(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)), keys);
}

QSet<QString> libraries(qint64 pid)
{
    QSet<QString> names;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return names;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        const QByteArray path = slash < 0 ? QByteArray() : line.mid(slash);
        // A file is listed again for each mapped segment; the set keeps its bare name once,
        // libX11.so.6 for /usr/lib/libX11.so.6.
        if (path.endsWith(".so") || path.contains(".so."))
            names << QString::fromLocal8Bit(path.mid(path.lastIndexOf('/') + 1));
    }
    return names;
}

std::vector<std::uint64_t> residentFrames(qint64 pid)
{
    std::vector<std::uint64_t> frames;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    const int pagemap = ::open(qPrintable(QStringLiteral("/proc/%1/pagemap").arg(pid)), O_RDONLY);
    if (pagemap < 0 || !maps.open(QIODevice::ReadOnly)) {
        if (pagemap >= 0)
            ::close(pagemap);
        return frames;
    }
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    std::vector<std::uint64_t> entries;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // The vsyscall page lies outside the user address space that pagemap covers.
        if (line.isEmpty() || line.endsWith("[vsyscall]"))
            continue;
        const QByteArray range = line.left(line.indexOf(' '));
        const std::uint64_t from = range.left(range.indexOf('-')).toULongLong(nullptr, 16);
        const std::uint64_t to = range.mid(range.indexOf('-') + 1).toULongLong(nullptr, 16);
        entries.resize((to - from) / std::uint64_t(pageSize));
        const auto bytes = ssize_t(entries.size() * sizeof(std::uint64_t));
        // pagemap holds one 64-bit entry for each virtual page. With 4096-byte pages the range
        // 400000-403000 (hex) takes 3 entries, 24 bytes, from offset 1024 * 8 = 8192. A mapping
        // that cannot be read in full is skipped, so entries left from the one before are not
        // counted.
        if (::pread(pagemap, entries.data(), size_t(bytes),
                    off_t(from / std::uint64_t(pageSize) * 8))
            != bytes)
            continue;
        for (const std::uint64_t entry : entries) {
            const std::uint64_t frame = entry & ((std::uint64_t(1) << 55) - 1);
            if ((entry >> 63 & 1) != 0 && frame != 0) // present, and the frame is readable
                frames.push_back(frame);
        }
    }
    ::close(pagemap);
    // unique() drops only neighbouring repeats, so the sort has to come first.
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

std::unordered_map<std::uint64_t, std::uint64_t> mappers(const std::vector<std::uint64_t> &frames)
{
    std::unordered_map<std::uint64_t, std::uint64_t> counts;
    const int kpagecount = ::open("/proc/kpagecount", O_RDONLY);
    if (kpagecount < 0)
        return counts;
    const std::vector<std::uint64_t> ownFrames = residentFrames(getpid());
    const std::unordered_set<std::uint64_t> probes(ownFrames.begin(), ownFrames.end());
    for (const std::uint64_t frame : frames) {
        std::uint64_t count = 0;
        // A library page mapped by one program and the probe counts 2 and is stored as 1. A count
        // of 0 or 1 is left alone, so the unsigned value cannot wrap. A frame whose count cannot
        // be read gets no entry.
        if (::pread(kpagecount, &count, sizeof count, off_t(frame * 8)) == sizeof count)
            counts[frame] = count - (probes.count(frame) != 0 && count > 1 ? 1 : 0);
    }
    ::close(kpagecount);
    return counts;
}

double unsharedMiB(qint64 pid)
{
    const std::vector<std::uint64_t> frames = residentFrames(pid);
    const auto counts = mappers(frames);
    if (frames.empty() || counts.empty())
        return -1;
    std::uint64_t pages = 0;
    for (const auto &[frame, count] : counts)
        pages += count == 1 ? 1 : 0;
    return mib(pages);
}

double mib(std::uint64_t pages)
{
    // 256 pages of 4096 bytes make 1 MiB.
    return double(pages) * double(::sysconf(_SC_PAGESIZE)) / 1024 / 1024;
}

double cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // Fields after the command name, which may itself hold spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // Index 0 is the state, field 3 of the file, so 11 and 12 are fields 14 and 15.
    return fields.value(11).toDouble() + fields.value(12).toDouble(); // utime + stime
}

} // namespace probe
