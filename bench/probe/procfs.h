// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#ifndef PROCFS_H
#define PROCFS_H

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>
#include <unordered_map>
#include <vector>

// A process as /proc shows it: its memory, its libraries, its CPU time.
namespace probe {

// The sum of the named fields ("VmHWM", or "Private_Clean+Private_Dirty") of
// a "Key: value" file such as /proc/meminfo; -1 when it cannot be read.
double procFile(const QString &path, const QByteArray &keys);
// The same of one of a process's files: "status", "smaps_rollup".
double procField(qint64 pid, const char *file, const QByteArray &keys);

// The shared libraries and plugins a process has mapped.
QSet<QString> libraries(qint64 pid);

// The physical pages behind the resident part of a process's mappings, each
// once, sorted. Needs the right to read page frame numbers (root); empty
// without it.
std::vector<std::uint64_t> residentFrames(qint64 pid);

// How many processes map each of these page frames, the probe not counted,
// so that the libraries it links itself (QtCore, QtGui) do not look shared
// for the toolkit programs alone. Empty where page frames cannot be read.
std::unordered_map<std::uint64_t, std::uint64_t> mappers(const std::vector<std::uint64_t> &frames);

// The process's unshared memory, as Private_Clean + Private_Dirty would put
// it if the probe were not running; -1 where page frames cannot be read.
double unsharedMiB(qint64 pid);

double mib(std::uint64_t pages);

// User + system time so far, in clock ticks; -1 when the process is gone.
double cpuTicks(qint64 pid);

} // namespace probe

#endif // PROCFS_H
