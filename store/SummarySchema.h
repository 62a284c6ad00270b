#pragma once

#include "Result.h"
#include "SummaryChangeTracker.h"
#include "SummaryConnection.h"

namespace quorvane {

// The summary's tables beside table data: whether they are all there, making them when they are
// not, and data_minute_state, which says what is left to compute.
class SummarySchema
{
public:
    SummarySchema(SummaryConnection &connection, SummaryChangeTracker &changes)
        : m_connection(connection)
        , m_changes(changes)
    {}

    // Checks that every part of the summary is there and in use, creating it empty with every
    // stored day to build when it is not.
    Status ensure();
    Result<SummaryState> readState();

private:
    // Whatever part is left of an incomplete summary goes: it cannot say which rows it holds.
    Status create();

    SummaryConnection &m_connection;
    SummaryChangeTracker &m_changes;
};

} // namespace quorvane
