#include "SummaryCatchUp.h"

#include "StoreLog.h"

namespace quorvane {

SummaryCatchUp::SummaryCatchUp(StoreFactory factory)
    : m_factory(std::move(factory))
{}

SummaryCatchUp::~SummaryCatchUp()
{
    stop();
}

void SummaryCatchUp::start()
{
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_finished = false;
    m_thread = std::thread([this] {
        // Made, used and dropped on this thread: a connection belongs to its thread.
        std::unique_ptr<MeasurementStore> store = m_factory ? m_factory() : nullptr;
        QString error;
        bool ok = false;
        if (store && store->open(&error))
            ok = store->catchUpSummary([this](qint64, qint64) { return !m_stop; }, &error);
        if (!ok && !error.isEmpty())
            qCDebug(lcStore) << "minute summary not brought up to date:" << error;
        store.reset();
        m_succeeded = ok;
        m_finished = true;
    });
}

void SummaryCatchUp::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace quorvane
