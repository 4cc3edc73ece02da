#pragma once

#include <QString>

#include <exception>
#include <string>

// The base of the client's own failures: one text, also given as what(). A caller that only shows
// the text catches this one type; a caller that tells failures apart catches the subclass.
class AppException : public std::exception {
public:
    explicit AppException(QString text);

    // The failure's text form.
    const QString& text() const { return _text; }
    QString toString() const { return _text; }
    const char* what() const noexcept override { return _what.c_str(); }

private:
    QString _text;
    std::string _what;
};
