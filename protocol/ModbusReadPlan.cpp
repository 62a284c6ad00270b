#include "ModbusReadPlan.h"

#include <algorithm>

namespace quorvane {

QList<ModbusRead> planModbusReads(const QList<ModbusPoint> &points, int bridgedGap)
{
    bridgedGap = std::max(bridgedGap, 0);
    QList<ModbusRead> reads;
    for (ModbusRegisterKind kind : {ModbusRegisterKind::Holding, ModbusRegisterKind::Input}) {
        QList<int> order;
        for (int i = 0; i < points.size(); ++i) {
            if (points[i].kind == kind)
                order.append(i);
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return points[a].firstRegister < points[b].firstRegister; });

        int end = -1; // last register of the read being built
        for (const int index : order) {
            const ModbusPoint &point = points[index];
            const bool fits =
                !reads.isEmpty() && reads.last().kind == kind &&
                point.firstRegister <= end + 1 + bridgedGap &&
                std::max(end, point.lastRegister()) - reads.last().firstRegister < kModbusMaxReadRegisters;
            if (!fits) {
                reads.append(ModbusRead{kind, point.firstRegister, 0, {}});
                end = -1;
            }
            ModbusRead &read = reads.last();
            end = std::max(end, point.lastRegister());
            read.count = end - read.firstRegister + 1;
            read.points.append(index);
        }
    }
    return reads;
}

} // namespace quorvane
