<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>Alarms</name>
    <message>
        <source>操作员已确认：%1</source>
        <translation>acknowledged by the operator: %1</translation>
    </message>
    <message>
        <source>%1 为 %2%3，已恢复正常</source>
        <translation>%1 is %2%3, back to normal</translation>
    </message>
    <message>
        <source>%1 为 %2%3，高于上限 %4%3</source>
        <translation>%1 is %2%3, above the upper limit %4%3</translation>
    </message>
    <message>
        <source>%1 为 %2%3，低于下限 %4%3</source>
        <translation>%1 is %2%3, below the lower limit %4%3</translation>
    </message>
    <message>
        <source>设备 %1 已 %2 没有正常读数</source>
        <translation>device %1 has given no good reading for %2</translation>
    </message>
    <message>
        <source>设备 %1 恢复应答</source>
        <translation>device %1 answers again</translation>
    </message>
    <message>
        <source>线路 %1 的串口不可用：%2</source>
        <translation>the port of line %1 cannot be used: %2</translation>
    </message>
    <message>
        <source>线路 %1 的串口已恢复</source>
        <translation>the port of line %1 is back</translation>
    </message>
    <message>
        <source>存储拒绝写入：%1</source>
        <translation>the store refuses rows: %1</translation>
    </message>
    <message>
        <source>存储恢复写入</source>
        <translation>the store takes rows again</translation>
    </message>
    <message>
        <source>%1 行等待写入存储，超过 %2</source>
        <translation>%1 rows wait for the store, more than %2</translation>
    </message>
    <message>
        <source>等待写入存储的行数回落到 %1</source>
        <translation>the rows waiting for the store are down to %1</translation>
    </message>
</context>
<context>
    <name>Dlt645Meter</name>
    <message>
        <source>答复来自另一块电表 %1，应为 %2</source>
        <translation>the reply comes from another meter, %1, not %2</translation>
    </message>
    <message>
        <source>电表 %1 对 %2 回复异常应答，错误字节 %3h</source>
        <translation>meter %1 answered the read of %2 with an error reply, error byte %3h</translation>
    </message>
    <message>
        <source>答复的控制码 %1h 不是读数据的应答（应为 %2h）</source>
        <translation>the reply&apos;s control code %1h is not the answer to a read (%2h)</translation>
    </message>
    <message>
        <source>答复的数据标识为 %1，应为 %2</source>
        <translation>the reply carries identifier %1, not %2</translation>
    </message>
    <message>
        <source>答复的数据长度不符</source>
        <translation>the reply&apos;s data length does not fit</translation>
    </message>
    <message>
        <source>答复中有大于 9 的 BCD 数字</source>
        <translation>the reply holds a BCD digit above 9</translation>
    </message>
    <message>
        <source>答复帧已损坏：校验和不符</source>
        <translation>the reply frame is damaged: its checksum does not match</translation>
    </message>
    <message>
        <source>答复帧已损坏：没有结束符 16h</source>
        <translation>the reply frame is damaged: no end byte 16h</translation>
    </message>
    <message>
        <source>%1 字节中没有完整的答复帧</source>
        <translation>no complete reply frame in %1 bytes</translation>
    </message>
    <message>
        <source>：电表没有这一数据标识</source>
        <translation>: the meter has no such identifier</translation>
    </message>
</context>
<context>
    <name>Energy</name>
    <message>
        <source>完整</source>
        <translation>Complete</translation>
    </message>
    <message>
        <source>估算</source>
        <translation>Estimated</translation>
    </message>
    <message>
        <source>异常</source>
        <translation>Glitch</translation>
    </message>
    <message>
        <source>缺失</source>
        <translation>Missing</translation>
    </message>
    <message>
        <source>峰</source>
        <translation>Peak</translation>
    </message>
    <message>
        <source>平</source>
        <translation>Flat</translation>
    </message>
    <message>
        <source>谷</source>
        <translation>Valley</translation>
    </message>
    <message>
        <source>能耗报表</source>
        <translation>Energy report</translation>
    </message>
    <message>
        <source>表计</source>
        <translation>Meter</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>日期</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>电量（kWh）</source>
        <translation>Energy (kWh)</translation>
    </message>
    <message>
        <source>%1（kWh）</source>
        <translation>%1 (kWh)</translation>
    </message>
    <message>
        <source>费用</source>
        <translation>Cost</translation>
    </message>
    <message>
        <source>费用（%1）</source>
        <translation>Cost (%1)</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>各表计合计</source>
        <translation>Totals per meter</translation>
    </message>
    <message>
        <source>表计 %1</source>
        <translation>Meter %1</translation>
    </message>
    <message>
        <source>%1（续）</source>
        <translation>%1 (continued)</translation>
    </message>
    <message>
        <source>合计</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>逐时用电量（kWh）</source>
        <translation>Hourly consumption (kWh)</translation>
    </message>
    <message>
        <source>日用电量（kWh）</source>
        <translation>Daily consumption (kWh)</translation>
    </message>
    <message>
        <source>用电量</source>
        <translation>Consumption</translation>
    </message>
    <message>
        <source>站点：%1</source>
        <translation>Station: %1</translation>
    </message>
    <message>
        <source>期间：%1</source>
        <translation>Period: %1</translation>
    </message>
    <message>
        <source>表计：%1</source>
        <translation>Meters: %1</translation>
    </message>
    <message>
        <source>第 %1 页 共 %2 页</source>
        <translation>Page %1 of %2</translation>
    </message>
    <message>
        <source>无法写入文件 %1</source>
        <translation>Cannot write the file %1</translation>
    </message>
</context>
<context>
    <name>History</name>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>报表的明细节放不进一页</source>
        <translation>The report&apos;s detail section does not fit on a page</translation>
    </message>
    <message>
        <source>报表控件 %1 绑定的字段“%2”不在数据源中</source>
        <translation>Report control %1 is bound to the field &quot;%2&quot;, which the data source lacks</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>写入失败：%1</source>
        <translation>Writing failed: %1</translation>
    </message>
    <message>
        <source>数据报表</source>
        <translation>Data report</translation>
    </message>
    <message>
        <source> 日期</source>
        <translation> Date</translation>
    </message>
    <message>
        <source> 时间</source>
        <translation> Time</translation>
    </message>
    <message>
        <source>智能表电能Kwh</source>
        <translation>Smart meter kWh</translation>
    </message>
    <message>
        <source>数字表电能Kwh</source>
        <translation>Digital meter kWh</translation>
    </message>
    <message>
        <source>ModBus-RTU温度℃</source>
        <translation>ModBus-RTU °C</translation>
    </message>
    <message>
        <source>报表中没有控件 %1</source>
        <translation>The report has no control %1</translation>
    </message>
    <message>
        <source>报表中没有节 Section1</source>
        <translation>The report has no section Section1</translation>
    </message>
    <message>
        <source>无法写入文件 %1</source>
        <translation>Cannot write the file %1</translation>
    </message>
    <message>
        <source>报表没有数据源</source>
        <translation>The report has no data source</translation>
    </message>
    <message>
        <source>读取数据失败：%1</source>
        <translation>Reading the rows failed: %1</translation>
    </message>
    <message>
        <source>导出PDF</source>
        <translation>Export PDF</translation>
    </message>
    <message>
        <source>正在导出PDF…</source>
        <translation>Exporting the PDF…</translation>
    </message>
    <message>
        <source>数据库</source>
        <translation>Database</translation>
    </message>
    <message>
        <source>查询</source>
        <translation>Query</translation>
    </message>
    <message>
        <source>打印预览</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>曲线</source>
        <translation>Chart</translation>
    </message>
    <message>
        <source>没有查询结果</source>
        <translation>No query result</translation>
    </message>
    <message>
        <source>查询尚未完成</source>
        <translation>The query has not finished yet</translation>
    </message>
    <message>
        <source>导出CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <source>导出CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>正在导出CSV…</source>
        <translation>Exporting the CSV…</translation>
    </message>
    <message>
        <source>智能表电能</source>
        <translation>Smart kWh</translation>
    </message>
    <message>
        <source>数字表电能</source>
        <translation>Digital kWh</translation>
    </message>
    <message>
        <source>温度℃</source>
        <translation>Temperature °C</translation>
    </message>
    <message>
        <source>温度</source>
        <translation>Temp. °C</translation>
    </message>
    <message>
        <source>复位</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>数据对应折线图</source>
        <translation>Readings chart</translation>
    </message>
    <message>
        <source>正在读取数据…</source>
        <translation>Reading the rows…</translation>
    </message>
    <message>
        <source>没有数据库连接</source>
        <translation>No database connection</translation>
    </message>
    <message>
        <source>%1失败：%2</source>
        <translation>%1 failed: %2</translation>
    </message>
    <message>
        <source>%1 %2：%3</source>
        <translation>%1 %2: %3</translation>
    </message>
    <message>
        <source>无法写入文件</source>
        <translation>Cannot write the file</translation>
    </message>
    <message>
        <source>%1 %2：这是数据库自身的文件</source>
        <translation>%1 %2: it is one of the database&apos;s own files</translation>
    </message>
    <message>
        <source>%1 %2：未打开</source>
        <translation>%1 %2: not open</translation>
    </message>
    <message>
        <source>日期</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>智能表电能kwh</source>
        <translation>Smart kWh</translation>
    </message>
    <message>
        <source>数字表电能kwh</source>
        <translation>Digital kWh</translation>
    </message>
    <message>
        <source>无法打印</source>
        <translation>Cannot print</translation>
    </message>
    <message>
        <source>正在打印报表…</source>
        <translation>Printing the report…</translation>
    </message>
    <message>
        <source>首页</source>
        <translation>First</translation>
    </message>
    <message>
        <source>上一页</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>下一页</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>末页</source>
        <translation>Last</translation>
    </message>
    <message>
        <source>缩小</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>放大</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>适合宽度</source>
        <translation>Fit width</translation>
    </message>
    <message>
        <source>整页</source>
        <translation>Whole page</translation>
    </message>
    <message>
        <source>打印…</source>
        <translation>Print…</translation>
    </message>
    <message>
        <source>第 %1 页 / 共 %2 页</source>
        <translation>Page %1 of %2</translation>
    </message>
    <message>
        <source>CSV (Excel, UTF-8 带 BOM)</source>
        <translation>CSV (Excel, UTF-8 with BOM)</translation>
    </message>
    <message>
        <source>CSV (UTF-8)</source>
        <translation>CSV (UTF-8)</translation>
    </message>
    <message>
        <source>%1完成：%2</source>
        <translation>%1 finished: %2</translation>
    </message>
    <message>
        <source>该时间范围内没有数据</source>
        <translation>No rows in this range</translation>
    </message>
    <message>
        <source>没有数据库连接：%1</source>
        <translation>No database connection: %1</translation>
    </message>
    <message>
        <source>%1 %2：不是普通文件</source>
        <translation>%1 %2: it is not a regular file</translation>
    </message>
    <message>
        <source>无法写入 XLSX：%1</source>
        <translation>Cannot write the XLSX: %1</translation>
    </message>
    <message>
        <source>超过一张工作表的 %1 行：XLSX 只写一张工作表，请缩短时间范围或导出 CSV</source>
        <translation>More than the %1 rows of a sheet: an XLSX export writes one sheet; choose a shorter range or export CSV</translation>
    </message>
    <message>
        <source>无法写入文件 %1：%2</source>
        <translation>Cannot write the file %1: %2</translation>
    </message>
    <message>
        <source>无法创建工作簿</source>
        <translation>the workbook cannot be made</translation>
    </message>
    <message>
        <source>正在导出XLSX…</source>
        <translation>Exporting the XLSX…</translation>
    </message>
    <message>
        <source>测点历史</source>
        <translation>Point history</translation>
    </message>
    <message>
        <source>筛选测点</source>
        <translation>Filter points</translation>
    </message>
    <message>
        <source>今天</source>
        <translation>Today</translation>
    </message>
    <message>
        <source>昨天</source>
        <translation>Yesterday</translation>
    </message>
    <message>
        <source>最近7天</source>
        <translation>Last 7 days</translation>
    </message>
    <message>
        <source>本月</source>
        <translation>This month</translation>
    </message>
    <message>
        <source>导出XLSX…</source>
        <translation>Export XLSX…</translation>
    </message>
    <message>
        <source>导出XLSX</source>
        <translation>Export XLSX</translation>
    </message>
    <message>
        <source>测点</source>
        <translation>Point</translation>
    </message>
    <message>
        <source>单位</source>
        <translation>Unit</translation>
    </message>
    <message>
        <source>请选择测点</source>
        <translation>Choose one or more points</translation>
    </message>
    <message>
        <source>电量</source>
        <translation>Energy</translation>
    </message>
    <message>
        <source>合计</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>全部表计</source>
        <translation>All meters</translation>
    </message>
    <message>
        <source>表计</source>
        <translation>Meter</translation>
    </message>
    <message>
        <source>电量(kWh)</source>
        <translation>Energy (kWh)</translation>
    </message>
    <message>
        <source>%1(kWh)</source>
        <translation>%1 (kWh)</translation>
    </message>
    <message>
        <source>费用</source>
        <translation>Cost</translation>
    </message>
    <message>
        <source>费用(%1)</source>
        <translation>Cost (%1)</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>表内T%1(kWh)</source>
        <translation>Meter T%1 (kWh)</translation>
    </message>
    <message>
        <source>能耗统计</source>
        <translation>Energy</translation>
    </message>
    <message>
        <source>月份</source>
        <translation>Month</translation>
    </message>
    <message>
        <source>日期范围</source>
        <translation>Range of days</translation>
    </message>
    <message>
        <source>至</source>
        <translation>to</translation>
    </message>
    <message>
        <source>步长</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>按日</source>
        <translation>By day</translation>
    </message>
    <message>
        <source>按时</source>
        <translation>By hour</translation>
    </message>
    <message>
        <source>请选择表计</source>
        <translation>Choose a meter</translation>
    </message>
    <message>
        <source>起始日期晚于结束日期</source>
        <translation>The first day is after the last day</translation>
    </message>
    <message>
        <source>按时统计最多%1天</source>
        <translation>By hour, at most %1 days</translation>
    </message>
</context>
<context>
    <name>LineSettings</name>
    <message>
        <source>串口设置 &quot;%1&quot; 无效：%2</source>
        <translation>Line settings &quot;%1&quot; are not valid: %2</translation>
    </message>
    <message>
        <source>应为以逗号分隔的四项（波特率,校验位,数据位,停止位），实际为 %1 项</source>
        <translation>four items separated by commas are expected (baud rate,parity,data bits,stop bits), found %1</translation>
    </message>
    <message>
        <source>波特率 &quot;%1&quot; 不是正整数</source>
        <translation>baud rate &quot;%1&quot; is not a positive whole number</translation>
    </message>
    <message>
        <source>校验位 &quot;%1&quot; 应为 n、e、o、m 或 s 之一</source>
        <translation>parity &quot;%1&quot; must be one of n, e, o, m or s</translation>
    </message>
    <message>
        <source>数据位 &quot;%1&quot; 应为 5 到 8</source>
        <translation>data bits &quot;%1&quot; must be 5 to 8</translation>
    </message>
    <message>
        <source>停止位 &quot;%1&quot; 应为 1、1.5 或 2</source>
        <translation>stop bits &quot;%1&quot; must be 1, 1.5 or 2</translation>
    </message>
</context>
<context>
    <name>MeterFrames</name>
    <message>
        <source>表地址 &quot;%1&quot; 的第 %2 个字符 &quot;%3&quot; 不是数字 0-9</source>
        <translation>meter address &quot;%1&quot;: character %2 &quot;%3&quot; is not a digit 0-9</translation>
    </message>
    <message>
        <source>表地址 &quot;%1&quot; 应为 12 位数字，实际为 %2 位</source>
        <translation>meter address &quot;%1&quot; must have 12 digits, it has %2</translation>
    </message>
    <message>
        <source>Modbus 从站地址 %1 无效：应为 1 至 247</source>
        <translation>Modbus slave address %1 is invalid: it must be 1 to 247</translation>
    </message>
</context>
<context>
    <name>MeterQuantities</name>
    <message>
        <source>数据格式为空：应为 X 与至多一个小数点，如 &quot;XX.XXXX&quot;</source>
        <translation>the data format is empty: it is X digits with at most one point, such as &quot;XX.XXXX&quot;</translation>
    </message>
    <message>
        <source>数据格式 &quot;%1&quot; 有不止一个小数点</source>
        <translation>data format &quot;%1&quot; has more than one point</translation>
    </message>
    <message>
        <source>数据格式 &quot;%1&quot; 的第 %2 个字符 &quot;%3&quot; 不是 X 或小数点</source>
        <translation>data format &quot;%1&quot;: character %2 &quot;%3&quot; is neither X nor a point</translation>
    </message>
    <message>
        <source>数据格式 &quot;%1&quot; 多于 %2 位数字：更长的数值无法精确保存</source>
        <translation>data format &quot;%1&quot; has more than %2 digits: a longer value is not held exactly</translation>
    </message>
    <message>
        <source>数据格式 &quot;%1&quot; 的小数点前后都应有 X</source>
        <translation>data format &quot;%1&quot; needs an X on either side of its point</translation>
    </message>
    <message>
        <source>数据长度为 %1 字节（%2），格式 %3 应为 %4 字节</source>
        <translation>the data is %1 bytes (%2), format %3 takes %4</translation>
    </message>
    <message>
        <source>数据 %1 中有大于 9 的 BCD 数字</source>
        <translation>data %1 holds a BCD digit above 9</translation>
    </message>
    <message>
        <source>数据 %1 的位数多于格式 %2</source>
        <translation>data %1 has more digits than format %2</translation>
    </message>
    <message>
        <source>未知的电量 &quot;%1&quot;：可读 %2，其他数据标识用 di.名称=标识 格式 单位</source>
        <translation>unknown quantity &quot;%1&quot;: the named ones are %2; any other identifier is read with di.NAME=IDENTIFIER FORMAT UNIT</translation>
    </message>
    <message>
        <source>电量 &quot;%1&quot; 在 %2 中没有：只有 %3 的电表能读</source>
        <translation>quantity &quot;%1&quot; is not in %2: only a %3 meter has it</translation>
    </message>
    <message>
        <source>数据标识的名称 &quot;%1&quot; 应为 1 至 %2 个字符</source>
        <translation>identifier name &quot;%1&quot; must be 1 to %2 characters</translation>
    </message>
    <message>
        <source>数据标识的名称 &quot;%1&quot; 的第 %2 个字符 &quot;%3&quot; 不是字母、数字、_ 或 -</source>
        <translation>identifier name &quot;%1&quot;: character %2 &quot;%3&quot; is not a letter, a digit, _ or -</translation>
    </message>
    <message>
        <source>数据标识的名称 &quot;%1&quot; 已是一个命名电量</source>
        <translation>identifier name &quot;%1&quot; is already a named quantity</translation>
    </message>
    <message>
        <source>数据标识 &quot;%1…&quot; 长于 %2 个字符</source>
        <translation>identifier &quot;%1…&quot; is longer than %2 characters</translation>
    </message>
    <message>
        <source>数据标识 &quot;%1&quot; 应为 &quot;标识 格式 单位&quot;，如 &quot;01010000 XX.XXXX kW&quot;</source>
        <translation>identifier &quot;%1&quot; must be &quot;IDENTIFIER FORMAT UNIT&quot;, such as &quot;01010000 XX.XXXX kW&quot;</translation>
    </message>
    <message>
        <source>数据标识 &quot;%1&quot; 的第 %2 个字符 &quot;%3&quot; 不是十六进制数字</source>
        <translation>identifier &quot;%1&quot;: character %2 &quot;%3&quot; is not a hex digit</translation>
    </message>
    <message>
        <source>数据标识 &quot;%1&quot; 应为 %2 位十六进制数字（%3），实际为 %4 位</source>
        <translation>identifier &quot;%1&quot; must have %2 hex digits (%3), it has %4</translation>
    </message>
    <message>
        <source>单位 &quot;%1&quot; 长于 %2 个字符</source>
        <translation>unit &quot;%1&quot; is longer than %2 characters</translation>
    </message>
    <message>
        <source>单位 &quot;%1&quot; 的第 %2 个字符是控制字符</source>
        <translation>unit &quot;%1&quot;: character %2 is a control character</translation>
    </message>
</context>
<context>
    <name>OperatorTexts</name>
    <message>
        <source>Quorvane通讯</source>
        <translation>Quorvane Station</translation>
    </message>
    <message>
        <source>打开串口</source>
        <translation>Open port</translation>
    </message>
    <message>
        <source>关闭串口</source>
        <translation>Close port</translation>
    </message>
    <message>
        <source>数据库</source>
        <translation>Database</translation>
    </message>
    <message>
        <source>串口已打开</source>
        <translation>Port open</translation>
    </message>
    <message>
        <source>串口已关闭</source>
        <translation>Port closed</translation>
    </message>
    <message>
        <source>串口打开失败</source>
        <translation>Open failed</translation>
    </message>
    <message>
        <source>串口已断开</source>
        <translation>Port lost</translation>
    </message>
    <message>
        <source>触发器：%1</source>
        <translation>Cycle: %1</translation>
    </message>
    <message>
        <source>缓冲区没有数据</source>
        <translation>No data in the buffer</translation>
    </message>
    <message>
        <source>缓冲区没有数据,请检查线路是否短线!</source>
        <translation>No data in the buffer, check whether the line is broken!</translation>
    </message>
    <message>
        <source>截取智能电表有效字符</source>
        <translation>Smart meter digits </translation>
    </message>
    <message>
        <source>截取数字电表有效字符</source>
        <translation>Digital meter digits </translation>
    </message>
    <message>
        <source>截取温度RTU有效字符:</source>
        <translation>Temperature RTU digits: </translation>
    </message>
    <message>
        <source>智能表</source>
        <translation>smart-meter</translation>
    </message>
    <message>
        <source>数字表</source>
        <translation>digital-meter</translation>
    </message>
    <message>
        <source>温度</source>
        <translation>temperature</translation>
    </message>
    <message>
        <source>串口 %1：%2</source>
        <translation>Port %1: %2</translation>
    </message>
    <message>
        <source>
检查线路后可用“打开串口”重试。</source>
        <translation>
Check the line, then try again with &quot;Open port&quot;.</translation>
    </message>
    <message>
        <source>%1：%2
每隔 %3 秒重试。</source>
        <translation>%1: %2
Retrying every %3 s.</translation>
    </message>
    <message>
        <source>
正在每隔几秒重新打开串口。</source>
        <translation>
Reopening the port every few seconds.</translation>
    </message>
    <message>
        <source>
检查线路后可用“打开串口”重新打开。</source>
        <translation>
Check the line, then reopen it with &quot;Open port&quot;.</translation>
    </message>
    <message>
        <source>串口 %1 已重新打开。</source>
        <translation>Port %1 is open again.</translation>
    </message>
    <message>
        <source>发送内容的第 %1 个字符“%2”不是十六进制数字，没有发送。</source>
        <translation>Character %1 (&quot;%2&quot;) of the request is not a hex digit; nothing was sent.</translation>
    </message>
    <message>
        <source>串口已关闭，无法发送。请先打开串口。</source>
        <translation>The port is closed, nothing can be sent. Open the port first.</translation>
    </message>
    <message>
        <source>串口已关闭，无法接收。请先打开串口。</source>
        <translation>The port is closed, nothing can be received. Open the port first.</translation>
    </message>
    <message>
        <source>发送失败：%1</source>
        <translation>Sending failed: %1</translation>
    </message>
    <message>
        <source>串口设置失败：%1</source>
        <translation>Line settings failed: %1</translation>
    </message>
    <message>
        <source>数据库写入失败（%1）：%2
数据恢复写入后另行提示。</source>
        <translation>Writing to the database failed (%1): %2
You will be told when writing resumes.</translation>
    </message>
    <message>
        <source>数据库写入已恢复。</source>
        <translation>Writing to the database has resumed.</translation>
    </message>
    <message>
        <source>等待的数据保存在缓存文件 %1 中。</source>
        <translation>Waiting rows are kept in the spool file %1.</translation>
    </message>
    <message>
        <source>内存中等待的数据已满一天，最早的 %1 行已丢弃</source>
        <translation>A day of rows waits in memory; the oldest %1 rows have been dropped</translation>
    </message>
    <message>
        <source>缓存文件 %1 无法写入（%2），等待的数据只在内存中，停止或断电即丢失</source>
        <translation>The spool file %1 cannot be written (%2): waiting rows are in memory only and are lost on a stop or a power cut</translation>
    </message>
    <message>
        <source>停止前有 %1 行未能写入数据库，其中 %2 行保存在缓存文件 %3 中，下次启动时写入。</source>
        <translation>%1 rows could not be written to the database before the stop; %2 of them are kept in the spool file %3 and are written at the next start.</translation>
    </message>
    <message>
        <source>标准输出已关闭：不再打印读数，记录照常进行。</source>
        <translation>Standard output is closed: readings are no longer printed, logging goes on.</translation>
    </message>
    <message>
        <source>请为每只电表设置地址：逐只接入电表，
用 quorvane-station --probe-meter --port 串口 读出其地址和规约，
写入配置文件的 [smart_meter] 和 [digital_meter]（address=、protocol=），
再用 --config 启动。</source>
        <translation>Give each meter its address: connect the meters one at a time,
read each one&apos;s address and protocol with quorvane-station --probe-meter --port DEVICE,
write them into [smart_meter] and [digital_meter] of the configuration file (address=, protocol=)
and start with --config.</translation>
    </message>
    <message>
        <source>两只电表同时应答广播读数，应答帧相互干扰（校验和错误），
电表读数无法显示。</source>
        <translation>Both meters answer the broadcast read at the same time and garble each other&apos;s replies
(checksum errors): no meter reading can be shown.</translation>
    </message>
    <message>
        <source>线路上只有一只电表应答广播读数，广播读数要两只电表依次应答，
电表读数无法显示。</source>
        <translation>Only one meter on the line answers the broadcast read, which needs both meters answering
in turn: no meter reading can be shown.</translation>
    </message>
    <message>
        <source>串口：%1</source>
        <translation>Serial device: %1</translation>
    </message>
    <message>
        <source>自动发送：开</source>
        <translation>Automatic: on</translation>
    </message>
    <message>
        <source>自动发送：关</source>
        <translation>Automatic: off</translation>
    </message>
    <message>
        <source>最近读数：%1</source>
        <translation>Last reading: %1</translation>
    </message>
    <message>
        <source>最近读数：无</source>
        <translation>Last reading: none</translation>
    </message>
    <message>
        <source>两只电表同时应答广播读数，应答帧相互干扰（校验和错误），
未设地址的电表读数无法显示。</source>
        <translation>Two meters answer the broadcast read at the same time and garble each other&apos;s replies
(checksum errors): the reading of a meter without an address cannot be shown.</translation>
    </message>
    <message>
        <source>线路上只有一只电表应答广播读数，它的读数只记为一只电表的，
另一只电表没有读数。</source>
        <translation>Only one meter on the line answers the broadcast read: its reading is logged as one meter&apos;s,
the other meter gets none.</translation>
    </message>
    <message>
        <source>串口 %1 已被另一个程序占用，请先关闭该程序。</source>
        <translation>The serial port %1 is in use by another program: close that program first.</translation>
    </message>
    <message>
        <source>串口 %1 已被另一个程序（进程 %2）占用，请先关闭该程序。</source>
        <translation>The serial port %1 is in use by another program (process %2): close that program first.</translation>
    </message>
    <message>
        <source>串口 %1 已被另一个程序（进程 %2，%3）占用，请先关闭该程序。</source>
        <translation>The serial port %1 is in use by another program (process %2, %3): close that program first.</translation>
    </message>
    <message>
        <source>缓存文件 %1 也无法写入：等待的数据只在内存中，停止或断电即丢失。</source>
        <translation>The spool file %1 cannot be written either: waiting rows are in memory only and are lost on a stop or a power cut.</translation>
    </message>
    <message>
        <source>读数距今：%1（过时）</source>
        <translation>Age: %1, stale</translation>
    </message>
    <message>
        <source>读数距今：%1</source>
        <translation>Age: %1</translation>
    </message>
    <message>
        <source>报警</source>
        <translation>alarm</translation>
    </message>
    <message>
        <source>数据库备份 %1 失败：%2</source>
        <translation>Backup %1 of the store failed: %2</translation>
    </message>
    <message>
        <source>数据库已备份到 %1</source>
        <translation>Store backed up to %1</translation>
    </message>
</context>
<context>
    <name>QAbstractFileIconProvider</name>
    <message>
        <source>Drive</source>
        <translation>Drive</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>File</source>
        <translation>File</translation>
    </message>
</context>
<context>
    <name>QPrintPreviewDialog</name>
    <message>
        <source>Print</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>Export to PDF</source>
        <translation>Export to PDF</translation>
    </message>
</context>
<context>
    <name>StatusPage</name>
    <message>
        <source>Quorvane Station 运行状态</source>
        <translation>Quorvane Station status</translation>
    </message>
    <message>
        <source>连接中…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>已更新 %1</source>
        <translation>Updated %1</translation>
    </message>
    <message>
        <source>无法连接站点</source>
        <translation>Cannot reach the station</translation>
    </message>
    <message>
        <source>智能电表</source>
        <translation>Smart meter</translation>
    </message>
    <message>
        <source>数字电表</source>
        <translation>Digital meter</translation>
    </message>
    <message>
        <source>温度</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <source>温度模块</source>
        <translation>Temperature module</translation>
    </message>
    <message>
        <source>读数时间 %1</source>
        <translation>Read at %1</translation>
    </message>
    <message>
        <source>尚无读数</source>
        <translation>No reading yet</translation>
    </message>
    <message>
        <source>今日曲线</source>
        <translation>Today&apos;s chart</translation>
    </message>
    <message>
        <source>曲线</source>
        <translation>Series</translation>
    </message>
    <message>
        <source>曲线无法读取：%1</source>
        <translation>The chart cannot be read: %1</translation>
    </message>
    <message>
        <source>%1 行，每点 %2 分钟</source>
        <translation>%1 rows, %2 min a point</translation>
    </message>
    <message>
        <source>今日尚无记录</source>
        <translation>No rows logged today</translation>
    </message>
    <message>
        <source>通讯诊断</source>
        <translation>Communication diagnostics</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>请求</source>
        <translation>Requests</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>坏帧</source>
        <translation>Bad frames</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Errors</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No reply</translation>
    </message>
    <message>
        <source>最后正常</source>
        <translation>Last good</translation>
    </message>
    <message>
        <source>存储与串口</source>
        <translation>Store and serial port</translation>
    </message>
    <message>
        <source>存储位置</source>
        <translation>Store</translation>
    </message>
    <message>
        <source>存储状态</source>
        <translation>Store state</translation>
    </message>
    <message>
        <source>写入失败</source>
        <translation>Writing fails</translation>
    </message>
    <message>
        <source>待写入行数</source>
        <translation>Rows waiting</translation>
    </message>
    <message>
        <source>已写入行数</source>
        <translation>Rows written</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>%1（已打开）</source>
        <translation>%1 (open)</translation>
    </message>
    <message>
        <source>%1（未打开）</source>
        <translation>%1 (not open)</translation>
    </message>
    <message>
        <source>自动模式</source>
        <translation>Automatic mode</translation>
    </message>
    <message>
        <source>是</source>
        <translation>yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>no</translation>
    </message>
    <message>
        <source>全部测点</source>
        <translation>All points</translation>
    </message>
    <message>
        <source>筛选设备或测点</source>
        <translation>Filter devices or points</translation>
    </message>
    <message>
        <source>显示 %1 / %2 个测点</source>
        <translation>%1 of %2 points shown</translation>
    </message>
    <message>
        <source>没有配置测点</source>
        <translation>No points configured</translation>
    </message>
    <message>
        <source>测点</source>
        <translation>Point</translation>
    </message>
    <message>
        <source>数值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>单位</source>
        <translation>Unit</translation>
    </message>
    <message>
        <source>读数时间</source>
        <translation>Read at</translation>
    </message>
    <message>
        <source>距今</source>
        <translation>Age</translation>
    </message>
    <message>
        <source>线路 %1</source>
        <translation>line %1</translation>
    </message>
    <message>
        <source>地址 %1</source>
        <translation>address %1</translation>
    </message>
    <message>
        <source>广播地址</source>
        <translation>broadcast address</translation>
    </message>
    <message>
        <source>从站 %1</source>
        <translation>slave %1</translation>
    </message>
    <message>
        <source>过时</source>
        <translation>stale</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 分钟</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>%1 小时</source>
        <translation>%1 h</translation>
    </message>
    <message>
        <source>%1 天</source>
        <translation>%1 d</translation>
    </message>
    <message>
        <source>测点今日曲线</source>
        <translation>Today&apos;s chart of a point</translation>
    </message>
    <message>
        <source>在上表中点选一个测点</source>
        <translation>Choose a point in the table above</translation>
    </message>
    <message>
        <source>%1 个读数</source>
        <translation>%1 readings</translation>
    </message>
    <message>
        <source>每分钟的最小、最大与最后读数</source>
        <translation>lowest, highest and last reading of each minute</translation>
    </message>
    <message>
        <source>每小时的最小、最大与最后读数</source>
        <translation>lowest, highest and last reading of each hour</translation>
    </message>
    <message>
        <source>今日尚无读数</source>
        <translation>No readings today</translation>
    </message>
    <message>
        <source>今日与本月用电</source>
        <translation>Energy today and this month</translation>
    </message>
    <message>
        <source>电表</source>
        <translation>Meter</translation>
    </message>
    <message>
        <source>今日 (kWh)</source>
        <translation>Today (kWh)</translation>
    </message>
    <message>
        <source>今日电费</source>
        <translation>Cost today</translation>
    </message>
    <message>
        <source>今日状态</source>
        <translation>State today</translation>
    </message>
    <message>
        <source>本月 (kWh)</source>
        <translation>This month (kWh)</translation>
    </message>
    <message>
        <source>本月电费</source>
        <translation>Cost this month</translation>
    </message>
    <message>
        <source>本月状态</source>
        <translation>State this month</translation>
    </message>
    <message>
        <source>完整</source>
        <translation>Complete</translation>
    </message>
    <message>
        <source>估算</source>
        <translation>Estimated</translation>
    </message>
    <message>
        <source>异常</source>
        <translation>Glitch</translation>
    </message>
    <message>
        <source>缺失</source>
        <translation>Missing</translation>
    </message>
    <message>
        <source>计至 %1</source>
        <translation>Up to %1</translation>
    </message>
    <message>
        <source>计算于 %1</source>
        <translation>Computed at %1</translation>
    </message>
    <message>
        <source>用电量计算中…</source>
        <translation>Computing the energy…</translation>
    </message>
    <message>
        <source>用电量无法读取：%1</source>
        <translation>The energy cannot be read: %1</translation>
    </message>
    <message>
        <source>文件 %1</source>
        <translation>file %1</translation>
    </message>
    <message>
        <source>服务器 %1</source>
        <translation>server %1</translation>
    </message>
    <message>
        <source>报警</source>
        <translation>Alarms</translation>
    </message>
    <message>
        <source>没有活动的报警</source>
        <translation>No active alarms</translation>
    </message>
    <message>
        <source>%1 个活动报警</source>
        <translation>%1 active</translation>
    </message>
    <message>
        <source>报警名称</source>
        <translation>Alarm</translation>
    </message>
    <message>
        <source>发生时间</source>
        <translation>Since</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>已确认</source>
        <translation>Acknowledged</translation>
    </message>
</context>
<context>
    <name>Store</name>
    <message>
        <source>默认数据库 text.db 无处可放：程序所在的文件夹 %1 不可写，用户也没有数据文件夹</source>
        <translation>The default database text.db has no place: the program&apos;s folder %1 is not writable and the user has no data folder</translation>
    </message>
    <message>
        <source>无法创建数据文件夹 %1（程序所在的文件夹 %2 不可写，默认数据库 text.db 放在那里）</source>
        <translation>Cannot make the data folder %1 (the program&apos;s folder %2 is not writable, so the default database text.db goes there)</translation>
    </message>
    <message>
        <source>不支持的数据库地址：%1（可用 SQLite 文件路径或 postgresql://用户@主机:端口/数据库名）</source>
        <translation>Unsupported database address: %1 (use an SQLite file path or postgresql://user@host:port/dbname)</translation>
    </message>
    <message>
        <source>数据库路径是一个文件夹，不是文件：%1</source>
        <translation>The database path is a folder, not a file: %1</translation>
    </message>
    <message>
        <source>默认数据库 text.db 在程序所在的文件夹，程序对象创建之前无从得知</source>
        <translation>The default database text.db is in the program&apos;s folder, which is not known before the application object exists</translation>
    </message>
    <message>
        <source>%1: 无法建立文件夹 %2</source>
        <translation>%1: cannot make the folder %2</translation>
    </message>
    <message>
        <source>数据库地址中不能写密码：请用环境变量 PGPASSWORD 或文件 ~/.pgpass 提供密码</source>
        <translation>A database address may not hold a password: give it in the environment variable PGPASSWORD or the file ~/.pgpass</translation>
    </message>
    <message>
        <source>不是 postgresql:// 地址：%1</source>
        <translation>Not a postgresql:// address: %1</translation>
    </message>
    <message>
        <source>数据库地址的主机部分不完整：%1</source>
        <translation>The host part of the database address is incomplete: %1</translation>
    </message>
    <message>
        <source>数据库地址中的参数无效：%1</source>
        <translation>A parameter of the database address is not valid: %1</translation>
    </message>
    <message>
        <source>数据库地址中的端口无效：%1</source>
        <translation>The port of the database address is not valid: %1</translation>
    </message>
    <message>
        <source>数据库地址缺少数据库名：postgresql://用户@主机:端口/数据库名</source>
        <translation>The database address lacks the database name: postgresql://user@host:port/dbname</translation>
    </message>
    <message>
        <source>数据库文件不存在：%1</source>
        <translation>The database file does not exist: %1</translation>
    </message>
    <message>
        <source>数据库路径不是一个文件：%1</source>
        <translation>The database path is not a file: %1</translation>
    </message>
    <message>
        <source>数据库文件是空的，没有表 data：%1</source>
        <translation>The database file is empty and has no table data: %1</translation>
    </message>
    <message>
        <source>Qt 数据库驱动 %1 不可用</source>
        <translation>The Qt database driver %1 is not available</translation>
    </message>
    <message>
        <source>数据库中没有表 data：%1</source>
        <translation>The database has no table data: %1</translation>
    </message>
    <message>
        <source>表 data 的列与记录的列不符，未作改动：现有 %1；应为 %2</source>
        <translation>The columns of table data do not match the logged columns, nothing was changed: found %1; expected %2</translation>
    </message>
    <message>
        <source>只读取的连接不整理分钟汇总</source>
        <translation>A reading connection does not bring the summary per minute and hour up to date</translation>
    </message>
    <message>
        <source>读取快照中不能整理分钟汇总</source>
        <translation>The summary per minute and hour cannot be brought up to date inside a reading snapshot</translation>
    </message>
    <message>
        <source>没有读到 %1 的结果</source>
        <translation>No result read from %1</translation>
    </message>
    <message>
        <source>没有读到 data 的最新行号</source>
        <translation>The newest row number of data was not read</translation>
    </message>
    <message>
        <source>没有读到 data 的日期范围</source>
        <translation>The date range of data was not read</translation>
    </message>
    <message>
        <source>没有读到 %1 的行数</source>
        <translation>The row count of %1 was not read</translation>
    </message>
    <message>
        <source>data_minute_state 没有记录</source>
        <translation>data_minute_state holds no record</translation>
    </message>
    <message>
        <source>分钟汇总不可用</source>
        <translation>The summary per minute and hour is not available</translation>
    </message>
    <message>
        <source>服务器连接中断</source>
        <translation>The connection to the server was lost</translation>
    </message>
    <message>
        <source>事务已回滚</source>
        <translation>The transaction was rolled back</translation>
    </message>
    <message>
        <source>无法打开数据库 %1：它处于 WAL 模式（记录它的工作站仍在运行，或上次被强行结束），读取它也要在它的文件夹中写入，而你对文件夹 %2 没有写权限。请让数据库的所有者运行一次工作站或打开一次该数据库，或把数据库文件（连同 -wal 文件）复制到你能写入的文件夹再读取。（%3）</source>
        <translation>Cannot open the database %1: it is in WAL mode (the station logging to it is still running, or was killed last time), and reading it needs to write in its folder, but you may not write to the folder %2. Ask the database&apos;s owner to run the station once or open the database once, or copy the database file (with its -wal file) to a folder you can write to and read it there. (%3)</translation>
    </message>
    <message>
        <source>数据库地址 %1 像是没有写协议的服务器地址：服务器地址以 postgresql:// 开头（postgresql://用户@主机:端口/数据库名，密码由 PGPASSWORD 或 ~/.pgpass 提供）</source>
        <translation>The database address %1 looks like a server address without its scheme: a server address starts with postgresql:// (postgresql://user@host:port/dbname, the password from PGPASSWORD or ~/.pgpass)</translation>
    </message>
    <message>
        <source>服务器的 COPY 送来的一行不是所要的 4 个字段</source>
        <translation>The server&apos;s COPY sent a row that is not the 4 fields asked for</translation>
    </message>
    <message>
        <source>%1 不保存读数</source>
        <translation>%1 keeps no readings</translation>
    </message>
    <message>
        <source>为读取打开的数据库不能写入：%1</source>
        <translation>A store opened for reading cannot be written: %1</translation>
    </message>
    <message>
        <source>SQLite 连接不可用：%1</source>
        <translation>The SQLite connection is not available: %1</translation>
    </message>
    <message>
        <source>PostgreSQL 连接不可用：%1</source>
        <translation>The PostgreSQL connection is not available: %1</translation>
    </message>
    <message>
        <source>reading_summary_state 没有记录</source>
        <translation>reading_summary_state holds no row</translation>
    </message>
    <message>
        <source>只读取的连接不整理读数汇总</source>
        <translation>A reading connection does not bring the readings&apos; summary up to date</translation>
    </message>
    <message>
        <source>读取快照中不能整理读数汇总</source>
        <translation>The readings&apos; summary cannot be brought up to date inside a read snapshot</translation>
    </message>
    <message>
        <source>%1 不保存报警事件</source>
        <translation>%1 keeps no alarm events</translation>
    </message>
    <message>
        <source>无法删除旧的备份</source>
        <translation>Cannot remove the older backup</translation>
    </message>
    <message>
        <source>%1 不接收导入的行</source>
        <translation>%1 takes no imported rows</translation>
    </message>
    <message>
        <source>只读取的连接不接收导入的行</source>
        <translation>A connection that only reads takes no imported rows</translation>
    </message>
    <message>
        <source>无法打开 %1：%2</source>
        <translation>Cannot open %1: %2</translation>
    </message>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <source>无法读取 %1：%2</source>
        <translation>Cannot read %1: %2</translation>
    </message>
    <message>
        <source>备份已中止</source>
        <translation>Backup stopped</translation>
    </message>
    <message>
        <source>备份 %1 无法检查：%2</source>
        <translation>Backup %1 cannot be checked: %2</translation>
    </message>
    <message>
        <source>备份未通过完整性检查：%1</source>
        <translation>The backup failed its integrity check: %1</translation>
    </message>
    <message>
        <source>%1 不是普通文件，不会被替换</source>
        <translation>%1 is not a regular file and is not replaced</translation>
    </message>
    <message>
        <source>%1 就是数据库本身</source>
        <translation>%1 is the store itself</translation>
    </message>
    <message>
        <source>文件夹不存在：%1</source>
        <translation>The folder does not exist: %1</translation>
    </message>
    <message>
        <source>只读取的连接不删除记录</source>
        <translation>A connection that only reads removes no rows</translation>
    </message>
    <message>
        <source>读取快照中不能删除记录</source>
        <translation>Rows cannot be removed inside a read snapshot</translation>
    </message>
</context>
<context>
    <name>quorvane::DiagnosticsWindow</name>
    <message>
        <source>通讯诊断</source>
        <translation>Communication diagnostics</translation>
    </message>
    <message>
        <source>请求</source>
        <translation>Requests</translation>
    </message>
    <message>
        <source>正常应答</source>
        <translation>Good replies</translation>
    </message>
    <message>
        <source>坏帧</source>
        <translation>Bad frames</translation>
    </message>
    <message>
        <source>错误应答</source>
        <translation>Error replies</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No reply</translation>
    </message>
    <message>
        <source>最近正常应答</source>
        <translation>Last good reply</translation>
    </message>
    <message>
        <source>智能电表</source>
        <translation>Smart meter</translation>
    </message>
    <message>
        <source>数字电表</source>
        <translation>Digital meter</translation>
    </message>
    <message>
        <source>温度模块</source>
        <translation>Temperature module</translation>
    </message>
    <message>
        <source>从未</source>
        <translation>never</translation>
    </message>
    <message>
        <source>全部线路</source>
        <translation>All lines</translation>
    </message>
    <message>
        <source>线路：</source>
        <translation>Line:</translation>
    </message>
    <message>
        <source>测点历史</source>
        <translation>Point history</translation>
    </message>
    <message>
        <source>能耗统计</source>
        <translation>Energy</translation>
    </message>
</context>
<context>
    <name>quorvane::Form1</name>
    <message>
        <source>智能表电能Kwh</source>
        <translation>Smart kWh</translation>
    </message>
    <message>
        <source>数字表电能Kwh</source>
        <translation>Digital kWh</translation>
    </message>
    <message>
        <source>Modbus-RTU温度℃</source>
        <translation>Modbus-RTU °C</translation>
    </message>
    <message>
        <source>自由口设置</source>
        <translation>Meter line</translation>
    </message>
    <message>
        <source>数据库</source>
        <translation>Database</translation>
    </message>
    <message>
        <source>ModBus设置</source>
        <translation>ModBus line</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>接收</source>
        <translation>Receive</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>自动发送</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>手动发送</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>通讯诊断…</source>
        <translation>Communication diagnostics…</translation>
    </message>
    <message>
        <source>测点历史…</source>
        <translation>Point history…</translation>
    </message>
    <message>
        <source>能耗统计…</source>
        <translation>Energy…</translation>
    </message>
</context>
<context>
    <name>quorvane::MSComm</name>
    <message>
        <source>无法设置串口 %1 的%2：%3</source>
        <translation>Cannot set the %2 of port %1: %3</translation>
    </message>
    <message>
        <source>无法打开串口：端口号 %1 无效</source>
        <translation>Cannot open the port: port number %1 is not valid</translation>
    </message>
    <message>
        <source>无法打开串口 %1：%2</source>
        <translation>Cannot open port %1: %2</translation>
    </message>
    <message>
        <source>串口 %1 未打开，无法发送</source>
        <translation>Port %1 is not open, nothing can be sent</translation>
    </message>
    <message>
        <source>向串口 %1 发送失败：%2</source>
        <translation>Sending to port %1 failed: %2</translation>
    </message>
    <message>
        <source>串口 %1 已断开：%2</source>
        <translation>Port %1 was lost: %2</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>baud rate</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>stop bits</translation>
    </message>
    <message>
        <source>数据位</source>
        <translation>data bits</translation>
    </message>
    <message>
        <source>校验位</source>
        <translation>parity</translation>
    </message>
</context>
<context>
    <name>quorvane::RangePickers</name>
    <message>
        <source>请输入需要查询的日期时间设定</source>
        <translation>Enter the date and time range to query</translation>
    </message>
</context>
<context>
    <name>quorvane::SiteDevicesModel</name>
    <message>
        <source>广播</source>
        <translation>broadcast</translation>
    </message>
    <message>
        <source>通讯正常</source>
        <translation>answering</translation>
    </message>
    <message>
        <source>无响应</source>
        <translation>not answering</translation>
    </message>
    <message>
        <source>已退避</source>
        <translation>backed off</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>从未</source>
        <translation>never</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>线路</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>协议</source>
        <translation>Protocol</translation>
    </message>
    <message>
        <source>地址/从站</source>
        <translation>Address/slave</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>请求</source>
        <translation>Requests</translation>
    </message>
    <message>
        <source>正常应答</source>
        <translation>Good replies</translation>
    </message>
    <message>
        <source>异常应答</source>
        <translation>Refused</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No reply</translation>
    </message>
    <message>
        <source>最近正常应答</source>
        <translation>Last good reply</translation>
    </message>
    <message>
        <source>最近故障</source>
        <translation>Last failure</translation>
    </message>
</context>
<context>
    <name>quorvane::SitePointsModel</name>
    <message>
        <source>%1 秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 分 %2 秒</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1 时 %2 分</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>从未</source>
        <translation>never</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>测点</source>
        <translation>Point</translation>
    </message>
    <message>
        <source>数值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>单位</source>
        <translation>Unit</translation>
    </message>
    <message>
        <source>读数距今</source>
        <translation>Age</translation>
    </message>
    <message>
        <source>过时</source>
        <translation>stale</translation>
    </message>
</context>
</TS>
