#pragma once

#include <QObject>

class AuthScreenBloc;
class QWidget;

// The root view that holds the sign-in state holder, as the pages below it see it: a page reaches
// the sign-in state through this without knowing the root view's class.
class AuthBlocHost {
public:
    virtual ~AuthBlocHost() = default;

    // The sign-in state holder, created on the first lookup.
    virtual AuthScreenBloc* authBloc() = 0;

    // The host holding `widget` (or, for an overlay entry, the one in its window); nullptr
    // without one.
    static AuthBlocHost* of(const QWidget* widget);
};

#define AuthBlocHost_iid "tavrino.AuthBlocHost"
Q_DECLARE_INTERFACE(AuthBlocHost, AuthBlocHost_iid)
