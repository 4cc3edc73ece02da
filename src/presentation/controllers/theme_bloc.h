/*
 * Defines a theme holder that takes events through add and reports its state by signal.
 */
#pragma once

#include <QMetaType>
#include <QObject>

#include <variant>

// The application is dark only.
struct ThemeState {
    bool isDark = true;
};

struct LoadThemeEvent { };
using ThemeEvent = std::variant<LoadThemeEvent>;

class ThemeBloc : public QObject {
    Q_OBJECT

public:
    explicit ThemeBloc(QObject* parent = nullptr);

    void add(ThemeEvent event);
    const ThemeState& state() const { return _state; }

Q_SIGNALS:
    // Sent for each load event, even when the state was already dark.
    void stateChanged(const ThemeState& state);

private:
    ThemeState _state;
};

Q_DECLARE_METATYPE(ThemeState)
