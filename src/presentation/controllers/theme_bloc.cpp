/*
 * Answers a load event by setting the dark state and passing it on through stateChanged.
 */
#include "presentation/controllers/theme_bloc.h"

ThemeBloc::ThemeBloc(QObject* parent)
    : QObject(parent)
{
}

void ThemeBloc::add(ThemeEvent event)
{
    std::visit(
        [this](const LoadThemeEvent&) {
            _state = ThemeState { true };
            Q_EMIT stateChanged(_state);
        },
        event);
}
