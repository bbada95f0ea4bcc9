#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

// A failure with a message for people: what went wrong, in one sentence.
struct Error {
    std::string message;
};

// A value or the error that kept it from being made.
template <class T>
class Expected {
public:
    Expected(T value) : m_content(std::move(value)) {}      // NOLINT: implicit, like a plain return
    Expected(Error error) : m_content(std::move(error)) {}  // NOLINT

    bool hasValue() const { return std::holds_alternative<T>(m_content); }
    explicit operator bool() const { return hasValue(); }

    T& value() & { return std::get<T>(m_content); }
    const T& value() const& { return std::get<T>(m_content); }
    T&& value() && { return std::get<T>(std::move(m_content)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<Error>(m_content); }

private:
    std::variant<T, Error> m_content;
};

// The outcome of an operation that yields nothing but can fail.
using Status = Expected<std::monostate>;
inline Status success() {
    return std::monostate{};
}
