#pragma once

#include "Result.h"

#include <QTest>

// Verifies that a call succeeded, and on failure prints the reason it gives.
#define QVERIFY_OK(expression)                                                                               \
    do {                                                                                                     \
        const auto &quorvaneResult_ = (expression);                                                          \
        QVERIFY2(quorvaneResult_.ok(), qPrintable(quorvaneResult_.error()));                                 \
    } while (false)
