#pragma once

#include <QString>

#include <utility>
#include <variant>

// What the sign-in path shows the user when a call failed.
struct Failure {
    QString message;

    bool operator==(const Failure&) const = default;
};

// Holds either a failure-side value L or a success-side value R, never both.
template <typename L, typename R> class Either {
public:
    static Either left(L value) { return Either(std::in_place_index<0>, std::move(value)); }
    static Either right(R value) { return Either(std::in_place_index<1>, std::move(value)); }

    bool isLeft() const { return _value.index() == 0; }
    bool isRight() const { return _value.index() == 1; }
    const L& leftValue() const { return std::get<0>(_value); }
    const R& rightValue() const { return std::get<1>(_value); }

    // Calls the handler of the side that is held and returns what it returns.
    template <typename OnLeft, typename OnRight> auto fold(OnLeft&& onLeft, OnRight&& onRight) const
    {
        if (isLeft())
            return std::forward<OnLeft>(onLeft)(leftValue());
        return std::forward<OnRight>(onRight)(rightValue());
    }

private:
    template <std::size_t I, typename T>
    Either(std::in_place_index_t<I> index, T&& value)
        : _value(index, std::forward<T>(value))
    {
    }
    std::variant<L, R> _value;
};

// The sign-in path's result: a Failure or a value.
template <typename T> using Result = Either<Failure, T>;
