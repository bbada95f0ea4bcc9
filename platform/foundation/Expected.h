#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

// A failure with a message for people: what went wrong, in one sentence.
struct Error {
    std::string message;
};

// A value or the error that kept it from being made. E is Error or a type derived from
// it that says more (a code to act on); such an outcome still converts to Expected<T>.
template <class T, class E = Error>
class Expected {
public:
    Expected(T value) : m_content(std::move(value)) {}  // NOLINT: implicit, like a plain return
    Expected(E error) : m_content(std::move(error)) {}  // NOLINT
    template <class Other>
    requires(!std::is_same_v<Other, E> && std::is_convertible_v<const Other&, E>)
        Expected(Expected<T, Other> other)  // NOLINT: a detailed error is still an error
        : m_content(other ? std::variant<T, E>(std::move(other).value())
                          : std::variant<T, E>(E(other.error()))) {}

    bool hasValue() const { return std::holds_alternative<T>(m_content); }
    explicit operator bool() const { return hasValue(); }

    T& value() & { return std::get<T>(m_content); }
    const T& value() const& { return std::get<T>(m_content); }
    T&& value() && { return std::get<T>(std::move(m_content)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const { return std::get<E>(m_content); }

private:
    std::variant<T, E> m_content;
};

// The outcome of an operation that yields nothing but can fail.
using Status = Expected<std::monostate>;
inline Status success() {
    return std::monostate{};
}
