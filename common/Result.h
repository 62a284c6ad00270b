#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

// Why a call failed, in the words the operator or the log reads.
struct Failure
{
    QString reason;
};

inline Failure fail(QString reason)
{
    return Failure{std::move(reason)};
}

// A value, or the reason there is none. Every call that can fail returns one, so no caller can
// drop the reason by passing nothing to write it into.
template <typename T> class [[nodiscard]] Result
{
public:
    Result(T value)
        : m_value(std::move(value))
    {}
    Result(Failure failure)
        : m_reason(std::move(failure.reason))
    {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    // Only when ok(): a debug build stops at a caller that reaches for the value of a failure.
    const T &value() const &
    {
        Q_ASSERT(ok());
        return *m_value;
    }
    T &value() &
    {
        Q_ASSERT(ok());
        return *m_value;
    }
    T &&value() &&
    {
        Q_ASSERT(ok());
        return std::move(*m_value);
    }
    const T *operator->() const
    {
        Q_ASSERT(ok());
        return &*m_value;
    }
    T *operator->()
    {
        Q_ASSERT(ok());
        return &*m_value;
    }
    const T &operator*() const & { return value(); }
    T &operator*() & { return value(); }

    T valueOr(T fallback) const & { return m_value ? *m_value : std::move(fallback); }

    // Empty when ok().
    const QString &error() const { return m_reason; }
    // Hands the reason on to a caller of another result type.
    Failure failure() const { return Failure{m_reason}; }

private:
    std::optional<T> m_value;
    QString m_reason;
};

template <> class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Failure failure)
        : m_failed(true)
        , m_reason(std::move(failure.reason))
    {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const QString &error() const { return m_reason; }
    Failure failure() const { return Failure{m_reason}; }

private:
    bool m_failed = false;
    QString m_reason;
};

using Status = Result<void>;
