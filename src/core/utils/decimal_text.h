#pragma once

#include <QStringView>

#include <array>

// An integer's decimal text in a stack buffer: per-server comparisons over the whole marketplace
// list then allocate nothing.
class DecimalText {
public:
    explicit DecimalText(qint64 value)
    {
        std::array<char16_t, 24> reversed {};
        std::size_t n = 0;
        quint64 magnitude
            = value < 0 ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
        do {
            reversed[n++] = static_cast<char16_t>(u'0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0)
            _buffer[_length++] = u'-';
        while (n > 0)
            _buffer[_length++] = reversed[--n];
    }

    QStringView view() const
    {
        return QStringView(_buffer.data(), static_cast<qsizetype>(_length));
    }

private:
    std::array<char16_t, 24> _buffer {};
    std::size_t _length = 0;
};
