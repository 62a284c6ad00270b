#pragma once

// What the bus suites start from: a simulated bus holding fixed values on a pseudo-terminal of
// its own, and the station's end opened on it at the meters' settings. A suite derives from this,
// builds in init() and takes down in cleanup(), so each test function meets a fresh bus.

#include "BusSimulator.h"
#include "StationSide.h"

#include <QObject>
#include <QTest>

#include <memory>

class BusOnLine : public QObject
{
protected:
    // A bus whose values stay as set, not started yet.
    void buildBus()
    {
        m_sim = std::make_unique<quorvane::sim::BusSimulator>();
        m_sim->setMoving(false);
    }

    // Starts the bus and opens the station's end on the path it serves.
    void startBus()
    {
        const Status started = m_sim->start();
        QVERIFY2(started.ok(), qPrintable(started.error()));
        QVERIFY(m_station.open(m_sim->devicePath()));
    }

    // Both, for the suites whose devices keep the values they start with.
    void openBus()
    {
        buildBus();
        startBus();
    }

    void takeDown()
    {
        m_station.close();
        m_sim.reset();
    }

    std::unique_ptr<quorvane::sim::BusSimulator> m_sim;
    StationSide m_station;
};
