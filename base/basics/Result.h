/*
 * Holds a value or an error in a variant whose index tells which, 0 for the value and 1 for the
 * error. A function can return a plain value or a Failure, as both convert implicitly; callers
 * test ok() before reading either side.
 */
#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace vantrel {

// A value or an error: our small stand-in for C++23 std::expected.
template <class E>
struct Failure
{
    E error;
};

template <class E>
Failure(E) -> Failure<E>;

template <class T, class E>
class [[nodiscard]] Result
{
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    // Building by index keeps the alternatives apart even when T and E are the same type.
    template <class F>
    Result(Failure<F> failure) : m_state(std::in_place_index<1>, std::move(failure.error))
    {
    }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() &
    {
        // Where NDEBUG removes the assert, std::get still throws std::bad_variant_access.
        assert(ok());
        return std::get<0>(m_state);
    }
    const T& value() const&
    {
        assert(ok());
        return std::get<0>(m_state);
    }
    T&& value() &&
    {
        assert(ok());
        return std::get<0>(std::move(m_state));
    }
    const E& error() const
    {
        assert(!ok());
        return std::get<1>(m_state);
    }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, E> m_state;
};

} // namespace vantrel
