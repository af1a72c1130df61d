// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#ifndef E2ETEST_H
#define E2ETEST_H

#include <QtTest>

// The fixture's steps return why they failed, or an empty string.
#define VERIFY_EMPTY(why)                                                                          \
    do {                                                                                           \
        const QString reason = (why);                                                              \
        QVERIFY2(reason.isEmpty(), qPrintable(reason));                                            \
    } while (false)

// A window bigger than the screen cannot be captured whole. On the person's
// display the test is skipped with the size it needs; on a server of the
// test's own the screen was meant to fit, so it fails.
#define REQUIRE_ROOM(program, size)                                                                \
    do {                                                                                           \
        const QString lacking = (program).roomFor(size);                                           \
        if (!lacking.isEmpty() && (program).onOwnDisplay())                                        \
            QFAIL(qPrintable(lacking));                                                            \
        if (!lacking.isEmpty())                                                                    \
            QSKIP(qPrintable(lacking));                                                            \
    } while (false)

#endif // E2ETEST_H
