// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "measurements.h"

#include "procfs.h"
#include "programfixture.h"
#include "server.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

namespace probe {

namespace {

// Polls without sleeping longer than a fraction of a millisecond, so that the
// probe's own delay stays small next to what it measures; polls, when given,
// counts the looks taken.
template<typename Condition>
double msUntil(Condition condition, int timeoutMs, int *polls = nullptr)
{
    // The condition is tested before the first sleep, so looks starts at 1 and a condition that
    // already holds returns at once. A timeout gives -1 and leaves polls as it was; success adds
    // to polls, so a caller must set it to zero first.
    QElapsedTimer clock;
    clock.start();
    int looks = 1;
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return -1;
        ::usleep(200);
        ++looks;
    }
    if (polls)
        *polls += looks;
    return double(clock.nsecsElapsed()) / 1e6;
}

// The main table's resizes: sizes from 200x200 to 999x799.
QSize resizeTarget(int i)
{
    // Example: i = 10 gives 200 + 170 by 200 + 10, or 370x210. 97 and 800 share no factor, so no
    // width repeats within 800 steps, and a wait for the new size can't be met by an earlier one.
    return QSize(200 + (i * 97) % 800, 200 + (i * 61) % 600);
}

// Around a size: every other resize back to it, the others a little smaller.
QSize scaledTarget(const QSize &size, int i)
{
    // Example: i = 2 takes off 40x32 and i = 3 returns to the full size. The most taken off is
    // 72x48.
    return i % 2 ? size : size - QSize(24 + 8 * (i % 7), 16 + 8 * (i % 5));
}

// Presses Escape and times the window's going from the server and the
// process's end; pollMs is how often the probe looked.
bool timeExit(ProgramFixture &program, Server &server, double *goneMs, double *endMs,
              double *pollMs)
{
    // The watch is set before the key goes out, so that a window which closes at once doesn't go
    // before the watch begins.
    server.watch(program.window());
    program.sendKey(QStringLiteral("Escape"));
    QElapsedTimer clock;
    clock.start();
    *goneMs = -1;
    *endMs = -1;
    int polls = 0;
    // The window and the process may end in either order, so each time is kept at the first look
    // that finds it. One that hasn't come after 10 s stays -1 and makes the result false.
    while ((*goneMs < 0 || *endMs < 0) && clock.elapsed() < 10000) {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        if (*goneMs < 0 && server.gone())
            *goneMs = now;
        if (*endMs < 0 && !program.isRunning())
            *endMs = now;
        ++polls;
        ::usleep(200);
    }
    *pollMs = double(clock.nsecsElapsed()) / 1e6 / polls;
    return *goneMs >= 0 && *endMs >= 0;
}

// Runs while the program is up, straight after its first frame, so the peak covers the start and
// not the later resizes. The kernel gives these fields in kB, hence the division by 1024.
void measureMemory(ProgramFixture &program, Round &r)
{
    r.peakResidentMiB = procField(program.pid(), "status", "VmHWM") / 1024;
    r.privateMiB = unsharedMiB(program.pid());
    // A negative value means the unshared pages could not be counted; the kernel's own private
    // sums stand in then, and this flag tells the two sources apart.
    r.privateExact = r.privateMiB >= 0;
    if (!r.privateExact)
        r.privateMiB =
                procField(program.pid(), "smaps_rollup", "Private_Clean+Private_Dirty") / 1024;
    r.libraries = libraries(program.pid());
}

// One round of the main table: start, memory, idle, 50 resizes, exit.
Round measure(const Subject &subject, const Session &session, Server &server)
{
    Round r;
    ProgramFixture program;
    program.setBinary(subject.path, subject.title);
    // The environment has to be complete before start(), as a running process doesn't see later
    // changes.
    enter(program.environment(), session);

    QElapsedTimer clock;
    clock.start();
    if (!program.start(subject.argumentsAt(QRect(QPoint(0, 0), firstSize)))) {
        r.error = QStringLiteral("cannot start: ") + program.startError();
        return r;
    }
    // No capture is tried until a window is known, and findWindow() is asked only while there is
    // none.
    const auto shown = [&] {
        return (program.window() || program.findWindow())
                && correct(program.capture(), firstSize, subject.check);
    };
    if (msUntil(shown, 60000) < 0) {
        r.error = QStringLiteral("no first frame");
        return r;
    }
    // Read from the outer clock, because the value of msUntil would leave out the time spent in
    // start().
    r.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    measureMemory(program, r);

    // Start-up work that ends within this half second stays out of the idle figure, which is the
    // tick difference over the next two seconds.
    QThread::msleep(500);
    const double before = cpuTicks(program.pid());
    QThread::msleep(2000);
    r.idleTicks = cpuTicks(program.pid()) - before;

    for (int i = 0; i < resizeCount; ++i) {
        const QSize size = resizeTarget(i);
        program.resize(size);
        const double ms = msUntil(
                [&] {
                    return program.windowSize() == size
                            && correct(program.capture(), size, subject.check);
                },
                5000);
        // A resize that times out adds no time and doesn't fail the round, so resizeMs can hold
        // fewer than resizeCount values.
        if (ms >= 0) {
            r.resizeMs << ms;
            ++r.resizesCorrect;
        }
    }

    if (!timeExit(program, server, &r.windowGoneMs, &r.escapeMs, &r.pollMs)) {
        r.error = QStringLiteral("window or process still there 10 s after Escape");
        return r;
    }
    // Set only here, so a round that returned early is skipped by values().
    r.ok = true;
    return r;
}

// One round at one size: first frame, resizes around it, and frames
// redrawn after the window was covered.
SizedRound measureAt(const Subject &subject, const QSize &size, Server &server)
{
    SizedRound r;
    ProgramFixture program;
    program.setBinary(subject.path, subject.title);
    enter(program.environment(), sessions.first());
    QElapsedTimer clock;
    clock.start();
    if (!program.start(subject.argumentsAt(QRect(QPoint(0, 0), size)))) {
        r.error = QStringLiteral("cannot start: ") + program.startError();
        return r;
    }
    const auto shows = [&](const QSize &s) {
        return (program.window() || program.findWindow())
                && server.shows(program.window(), s, subject.check);
    };
    int polls = 0;
    if (msUntil([&] { return shows(size); }, 60000, &polls) < 0) {
        r.error = QStringLiteral("no first frame");
        return r;
    }
    r.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    // A wait that succeeded took at least one look, so polls isn't zero here.
    r.pollMs = r.firstFrameMs / polls;

    for (int i = 0; i < scaledResizes; ++i) {
        const QSize target = scaledTarget(size, i);
        program.resize(target);
        const double ms = msUntil([&] { return shows(target); }, 5000);
        if (ms >= 0)
            r.resizeMs << ms;
    }
    // The resizes may have ended on a smaller target, and the frames below are checked against the
    // full size.
    program.resize(size);
    msUntil([&] { return shows(size); }, 5000);
    for (int i = 0; i < scaledFrames; ++i) {
        const unsigned long cover = server.cover(server.geometry(program.window()));
        msUntil([&] { return server.shows(program.window(), size, subject.check, true); }, 5000);
        // Timing begins once the cover is taken away; the wait before it isn't counted.
        server.uncover(cover);
        const double ms = msUntil([&] { return shows(size); }, 5000);
        if (ms >= 0)
            r.frameMs << ms;
    }

    // Stricter than the main table: one missing resize or redraw fails the whole round.
    r.ok = r.resizeMs.size() == scaledResizes && r.frameMs.size() == scaledFrames;
    if (!r.ok)
        r.error = QStringLiteral("a resize or a redraw never showed a correct frame");
    // These times are dropped. The exit matters only because a program that stays fails the round.
    double gone = 0;
    double end = 0;
    double poll = 0;
    if (!timeExit(program, server, &gone, &end, &poll)) {
        r.ok = false;
        r.error = QStringLiteral("still running 10 s after Escape");
    }
    return r;
}

// N copies at once, side by side on the screen, each at its first frame.
Copies measureCopies(const Subject &subject, int n, Server &server)
{
    Copies c;
    // Held by pointer, so a fixture keeps its address while the vector grows. They all live until
    // the function returns.
    std::vector<std::unique_ptr<ProgramFixture>> programs;
    for (int i = 0; i < n; ++i) {
        programs.push_back(std::make_unique<ProgramFixture>());
        ProgramFixture &program = *programs.back();
        program.setBinary(subject.path, subject.title);
        enter(program.environment(), sessions.first());
        // Ten copies to a row: copy 12 stands at x 768, y 360.
        const QRect place(QPoint(384 * (i % 10), 360 * (i / 10)), firstSize);
        if (!program.start(subject.argumentsAt(place))) {
            c.error = QStringLiteral("cannot start: ") + program.startError();
            return c;
        }
    }
    // Each look starts again at the first copy, so success means that one pass found them all
    // correct.
    const auto allShown = [&] {
        return std::all_of(programs.begin(), programs.end(), [&](auto &program) {
            return (program->window() || program->findWindow())
                    && server.shows(program->window(), firstSize, subject.check);
        });
    };
    if (msUntil(allShown, 120000) < 0) {
        c.error = QStringLiteral("not every copy came up"); // the fixtures kill them
        return c;
    }
    std::vector<std::uint64_t> all;
    for (auto &program : programs) {
        const std::vector<std::uint64_t> frames = residentFrames(program->pid());
        all.insert(all.end(), frames.begin(), frames.end());
    }
    // A frame shared by several copies is listed once for each of them. Sorting brings the repeats
    // together, which unique() needs in order to drop them.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    const auto counts = mappers(all);
    // A frame with a single mapper belongs to one copy alone. With copies holding frames {7, 9}
    // and {7, 12}, the total is 3 frames and 2 are unshared, if nothing else maps those.
    std::uint64_t unshared = 0;
    for (const auto &[frame, count] : counts)
        unshared += count == 1 ? 1 : 0;
    c.totalMiB = mib(all.size());
    c.privateMiB = mib(unshared);
    c.ok = !counts.empty();
    if (!c.ok)
        c.error = QStringLiteral("page frames cannot be read (not root)");
    // Every copy gets its key before any is waited for, so they shut down side by side.
    for (auto &program : programs)
        program->sendKey(QStringLiteral("Escape"));
    for (auto &program : programs)
        program->waitForExit();
    return c;
}

// An empty error stands for success and prints nothing.
void sayFailure(const QString &what, const QString &error)
{
    if (!error.isEmpty())
        std::fprintf(stderr, "%s: %s\n", qPrintable(what), qPrintable(error));
}

} // namespace

// Rounds are the outermost loop, so the programs take turns and a slow spell of the machine
// doesn't fall on one program alone.
Results measureRounds(const Plan &plan)
{
    Server server;
    // The two lists can differ from plan.subjects and from each other, so an index into sized or
    // copies belongs to its own list.
    const QVector<Subject> scaled = placeable(plan, true);
    const QVector<Subject> copied = placeable(plan);
    Results results;
    results.rounds.fill(QVector<QVector<Round>>(plan.subjects.size()), sessions.size());
    results.sized.fill(QVector<QVector<SizedRound>>(scaled.size()), scaledSizes.size());
    for (int round = 1; round <= plan.rounds; ++round) {
        for (int s = 0; s < sessions.size() && plan.measures("main"); ++s) {
            for (int i = 0; i < plan.subjects.size(); ++i) {
                const Round r = measure(plan.subjects[i], sessions[s], server);
                sayFailure(QStringLiteral("round %1, %2, %3")
                                   .arg(round)
                                   .arg(plan.subjects[i].name, sessions[s].name),
                           r.error);
                // Failed rounds are stored too, which keeps one entry per round.
                results.rounds[s][i] << r;
            }
        }
        for (int z = 0; z < scaledSizes.size() && plan.measures("sizes"); ++z) {
            for (int i = 0; i < scaled.size(); ++i) {
                const SizedRound r = measureAt(scaled[i], scaledSizes[z], server);
                sayFailure(QStringLiteral("round %1, %2 at %3x%4")
                                   .arg(round)
                                   .arg(scaled[i].name)
                                   .arg(scaledSizes[z].width())
                                   .arg(scaledSizes[z].height()),
                           r.error);
                results.sized[z][i] << r;
            }
        }
        std::fprintf(stderr, "round %d of %d done\n", round, plan.rounds);
    }
    // Sized even when copies aren't measured, so each subject then has an empty list. Copies run
    // once, after all the rounds.
    results.copies.resize(copied.size());
    for (int i = 0; i < copied.size() && plan.measures("copies"); ++i) {
        for (const int n : copyCounts) {
            std::fprintf(stderr, "%d copies of %s\n", n, qPrintable(copied[i].name));
            const Copies c = measureCopies(copied[i], n, server);
            sayFailure(QStringLiteral("%1 copies of %2").arg(n).arg(copied[i].name), c.error);
            results.copies[i] << c;
        }
    }
    return results;
}

} // namespace probe
