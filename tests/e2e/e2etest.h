#ifndef E2ETEST_H
#define E2ETEST_H

#include <QtTest>

// The fixture's steps return why they failed, or an empty string.
#define VERIFY_EMPTY(why)                                                                          \
  do {                                                                                             \
    const QString reason = (why);                                                                  \
    QVERIFY2(reason.isEmpty(), qPrintable(reason));                                                \
  } while (false)

#endif // E2ETEST_H
