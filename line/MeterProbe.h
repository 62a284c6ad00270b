#pragma once

#include "MeterFrames.h"
#include "Result.h"

#include <QList>
#include <QString>
#include <QStringList>

// Finds the address and the edition of the one DL/T 645 meter on a line: the read-address request
// of DL/T 645-1997 (identifier C032h to 99..99), then that of 2007 (control 13h to AA..AA), each
// at the meters' 1200 baud 8E1 and tried again when nothing comes back. Both editions are always
// asked, since a meter of one edition stays silent to the other's request: a 1997 meter that
// answers says nothing of a 2007 meter beside it. A meter answers these only when it is alone on
// the pair: two meters answer the same broadcast together, and their frames, laid over each other
// on the pair, reach the receiver damaged.

namespace quorvane {

// How long each read-address request is listened to.
struct MeterProbeTiming
{
    int replyWaitMs = 1500; // from the request to the first reply byte and a complete reply
    int quietMs = 300;      // after a reply, silence that says no other meter is still sending
    int attempts = 2;       // requests per edition
};

struct MeterProbeOutcome
{
    enum class Verdict
    {
        Found,    // one meter gave its address, undamaged
        NoAnswer, // no frame and no more than a stray byte or two came back under either edition
        Refused,  // a meter answered with an error reply: it does not read its address out
        Garbled,  // damaged frames, bytes that made no frame, or replies from several addresses
        Several   // clean replies from more than one address, to the requests of the two editions
    };

    Verdict verdict = Verdict::NoAnswer;
    QString address;                                     // Found: the 12 digits of the nameplate
    MeterProtocol protocol = MeterProtocol::Dlt645_1997; // Found, Refused: the edition of the reply
    QStringList addressesHeard;         // the address fields of the replies, each once, in the order heard
    QList<MeterProtocol> editionsHeard; // the edition of the request each of them first answered
    int bytesHeard = 0;                 // of every request together
    int damagedFrames = 0;              // MeterFrameReader's faults, every request together
};

// Opens the device at 1200,e,8,1, asks as above and closes it again. A device that cannot be
// opened, or that goes away meanwhile, fails with the reason; every answer, even none, is an
// outcome. Runs a local event loop while it waits, bounded by the timing.
Result<MeterProbeOutcome> probeMeter(const QString &device, const MeterProbeTiming &timing = {});

} // namespace quorvane
