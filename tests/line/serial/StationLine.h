#pragma once

// The serial line set up as the station's start-up does, on the slave side of a pseudo-terminal.

#include "MSComm.h"
#include "PtyPair.h"

#include <memory>

inline std::unique_ptr<quorvane::MSComm> openStationLine(const PtyPair &far,
                                                         const QString &settings = u"1200,e,8,1"_qs)
{
    auto comm = std::make_unique<quorvane::MSComm>();
    comm->setDevice(far.slavePath());
    if (!comm->setSettings(settings))
        return nullptr;
    comm->setInBufferSize(1024);
    comm->setOutBufferSize(1024);
    comm->setInputMode(1);
    comm->setInputLen(50);
    comm->setSThreshold(1);
    comm->setRThreshold(0);
    comm->setInBufferCount(0);
    comm->setOutBufferCount(0);
    if (!comm->setPortOpen(true))
        return nullptr;
    return comm;
}
