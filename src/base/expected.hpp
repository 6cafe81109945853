// Error values and a value-or-error result, shared by the generic layers.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace velmo {

// An error value: what went wrong, as a text a user can read.
struct Error {
    std::string message;
};

// Either a value or the error that prevented it.
template <class T>
class Expected {
public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Expected(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

}  // namespace velmo
