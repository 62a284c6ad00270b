#include "CommandLineTool.h"

#include "RangeQuery.h"
#include "SqlMeasurementStore.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>

#include <algorithm>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

extern char **environ;

namespace quorvane::bench {

namespace {

QByteArray quoted(const QVariant &value)
{
    return "'" + value.toString().replace(u"'"_s, u"''"_s).toUtf8() + "'";
}

// psql has no parameters of its own before version 16, so the statement is prepared on the
// server and executed with its values, which is how the Qt driver sends a prepared statement.
QByteArray numberedParameters(const QString &text)
{
    QString numbered;
    int next = 1;
    for (const QChar c : text) {
        if (c == u'?')
            numbered += u'$' + QString::number(next++);
        else
            numbered += c;
    }
    return numbered.toUtf8();
}

double nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Debian's psql on PATH is a Perl wrapper choosing a version, which costs several times the
// client's own start-up: the client itself is taken from the newest server folder when there is one.
QString findPsql()
{
    QStringList folders;
    if (const QString given = qEnvironmentVariable("PG_BINDIR"); !given.isEmpty())
        folders << given;
    QDir versions(u"/usr/lib/postgresql"_s);
    QStringList installed = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(installed.begin(), installed.end(),
              [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &version : installed)
        folders << versions.filePath(version + u"/bin"_s);
    const QString direct = QStandardPaths::findExecutable(u"psql"_s, folders);
    return direct.isEmpty() ? QStandardPaths::findExecutable(u"psql"_s) : direct;
}

} // namespace

std::optional<CommandLineTool> CommandLineTool::forStore(StoreEngine engine, const QString &location)
{
    const QString name = engine == StoreEngine::Sqlite ? u"sqlite3"_s : u"psql"_s;
    const QString program = engine == StoreEngine::Sqlite ? QStandardPaths::findExecutable(name) : findPsql();
    if (program.isEmpty()) {
        std::fprintf(stderr, "%s not found: no reference for the %s reads\n", qPrintable(name),
                     engine == StoreEngine::Sqlite ? "SQLite" : "PostgreSQL");
        return std::nullopt;
    }
    if (engine == StoreEngine::Sqlite)
        return CommandLineTool(engine, name, {program, u"-batch"_s, u"-bail"_s, location});
    return CommandLineTool(
        engine, name,
        {program, u"-X"_s, u"-q"_s, u"-A"_s, u"-t"_s, u"-v"_s, u"ON_ERROR_STOP=1"_s, u"-d"_s, location});
}

CommandLineTool CommandLineTool::csv() const
{
    CommandLineTool copy = *this;
    copy.m_csv = true;
    if (m_engine == StoreEngine::Postgres)
        copy.m_command.append(u"--csv"_s); // after -A, which it overrides
    return copy;
}

QByteArray CommandLineTool::rangeScript(const TimeRange &range, const QDate &firstStored,
                                        const QDate &lastStored) const
{
    const RangeQuery query(SqlDialect::of(m_engine), range);
    QByteArray script;
    script += query.storedDates().text.toUtf8() + ";\n";
    const auto days = query.daysToRead(firstStored, lastStored);
    if (!days)
        return script;
    if (m_engine == StoreEngine::Sqlite) {
        // list mode: each value as text, "|" between them, a line per row. The CLI binds an
        // unnamed "?" from the parameter named "?N", whose value it evaluates as SQL after taking
        // off one level of quotes: a text literal inside double quotes.
        script.prepend(m_csv ? ".mode csv\n" : ".mode list\n");
        for (QDate day = days->first; day <= days->second; day = day.addDays(1)) {
            const BoundStatement statement = query.day(day);
            for (qsizetype i = 0; i < statement.values.size(); ++i)
                script += ".parameter set ?" + QByteArray::number(i + 1) + " \"" +
                          quoted(statement.values[i]) + "\"\n";
            script += statement.text.toUtf8() + ";\n";
        }
    } else {
        script += "PREPARE day_rows AS " + numberedParameters(query.day(days->first).text) + ";\n";
        for (QDate day = days->first; day <= days->second; day = day.addDays(1)) {
            QByteArrayList values;
            for (const QVariant &value : query.day(day).values)
                values << quoted(value);
            script += "EXECUTE day_rows(" + values.join(", ") + ");\n";
        }
    }
    return script;
}

QByteArray CommandLineTool::copyScript(const TimeRange &range, const QDate &firstStored,
                                       const QDate &lastStored) const
{
    const RangeQuery query(SqlDialect::of(m_engine), range);
    const auto days = query.daysToRead(firstStored, lastStored);
    if (!days)
        return startupScript();
    const QString select =
        u"SELECT %1 FROM data WHERE \"日期\" BETWEEN %2 AND %3 AND \"时间\" BETWEEN %4 AND %5 "
        "ORDER BY \"日期\", \"时间\", %6"_s.arg(
            dataColumnList(), QString::fromUtf8(quoted(SqlDialect::dateValue(days->first))),
            QString::fromUtf8(quoted(SqlDialect::dateValue(days->second))),
            QString::fromUtf8(quoted(SqlDialect::timeValue(range.startTime))),
            QString::fromUtf8(quoted(SqlDialect::timeValue(range.endTime))),
            SqlDialect::of(m_engine).insertionOrder);
    return "COPY (" + select.toUtf8() + ") TO STDOUT WITH (FORMAT csv);\n";
}

QByteArray CommandLineTool::startupScript() const
{
    return "SELECT 1 FROM data LIMIT 0;\n";
}

ToolRun CommandLineTool::run(const QString &scriptPath, bool countLines, const QString &outputPath) const
{
    std::vector<QByteArray> arguments;
    for (const QString &argument : m_command)
        arguments.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int out[2] = {-1, -1};
    if (countLines && pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, scriptPath.toLocal8Bit().constData(), O_RDONLY,
                                     0);
    if (countLines) {
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
    } else {
        const QByteArray output = outputPath.isEmpty() ? QByteArray("/dev/null") : outputPath.toLocal8Bit();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }

    ToolRun result;
    const double start = nowMs();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (countLines) {
        close(out[1]);
        if (spawned == 0) {
            char buffer[1 << 16];
            ssize_t n;
            while ((n = read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
                for (ssize_t i = 0; i < n; ++i)
                    result.lines += buffer[i] == '\n';
            }
        }
        close(out[0]);
    }
    if (spawned != 0) {
        std::fprintf(stderr, "%s: %s\n", argv[0], std::strerror(spawned));
        return result;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.milliseconds = nowMs() - start;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!result.ok)
        std::fprintf(stderr, "%s failed on %s\n", qPrintable(m_name), qPrintable(scriptPath));
    return result;
}

std::optional<std::pair<QDate, QDate>> storedDates(SqlMeasurementStore &store)
{
    QSqlQuery query(QSqlDatabase::database(store.connectionName()));
    const BoundStatement statement = RangeQuery(SqlDialect::of(store.engine()), TimeRange{}).storedDates();
    if (!query.exec(statement.text) || !query.next())
        return std::nullopt;
    return std::make_pair(SqlDialect::toDate(query.value(0)), SqlDialect::toDate(query.value(1)));
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace quorvane::bench
