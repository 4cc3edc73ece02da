/*
 * Lets a test drive the sign-in pages in a real window without a real browser. SignInPages builds
 * the holders and a navigator whose routes create the pages, and ToastRecorder collects the toast
 * texts from the window's overlay layer. A URL opened through QDesktopServices lands in
 * BridgeBrowser, which reads the port and nonce from its query and posts a result back to that
 * port on 127.0.0.1. The page must therefore have been opened before a captcha or identity result
 * can be posted. The free functions at the end build reply bodies for the scripted routes.
 */
#pragma once

#include "infrastructure/core/webapi_dio_client.h"
#include "infrastructure/services/loopback_bridge.h"
#include "platform/ui/navigator.h"
#include "platform/ui/overlay_layer.h"
#include "presentation/controllers/app_bloc.h"
#include "presentation/controllers/auth_screen/auth_screen_bloc.h"
#include "presentation/elements/notification_snackbar.h"
#include "presentation/pages/login_screen.h"
#include "presentation/pages/two_step_auth_screen.h"
#include "support/app_env.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace sign_in_pages_detail {
// Both arguments are taken by value, so the coroutine frame owns them and does not depend on the
// interceptor lambda that started it.
inline QCoro::Task<HttpResponse> countReply(std::shared_ptr<int> count, HttpResponse response)
{
    ++*count;
    co_return response;
}
inline QCoro::Task<HttpError> countError(std::shared_ptr<int> count, HttpError error)
{
    ++*count;
    co_return error;
}
} // namespace sign_in_pages_detail

// The sign-in pages as the root view wires them: the real holders over the real start-up
// registry against a fake service, and a navigator with "/" (a stand-in home view), "/login"
// and "/mfa" in a window.
struct SignInPages {
    // Declared first because app and auth are built from env.factory. Members are destroyed in
    // reverse, so window takes its pages down while auth, app and the environment still exist.
    AppEnv env;
    AppBloc app { env.factory };
    AuthScreenBloc auth { env.factory, &app };
    QWidget window;
    // Has no parent yet. Adding it to the window's layout in the constructor makes the window its
    // parent, which then deletes it.
    Navigator* navigator = new Navigator;
    // Handed to every sign-in page the "/login" route builds.
    RecaptchaFactory recaptchaFactory;
    OAuthFactory oauthFactory;
    // Runs on each login page before the navigator receives it, so it must be set before the
    // navigation that builds the page. When empty it is skipped.
    std::function<void(LoginScreen*)> configureLogin;
    // Web-API answers (success or error) that have come back through the client's interceptors.
    std::shared_ptr<int> webApiAnswers = std::make_shared<int>(0);

    SignInPages()
    {
        // The lambdas capture this copy and not the fixture, so the interceptors hold the count
        // themselves and never reach into a SignInPages that is gone.
        std::shared_ptr<int> answers = webApiAnswers;
        ServiceRegistry::instance().get<WebApiDioClient>()->dio().addInterceptor(
            HttpInterceptor { QStringLiteral("test-answers"), {}, {},
                [answers](HttpResponse response) {
                    return sign_in_pages_detail::countReply(answers, std::move(response));
                },
                [answers](HttpError error) {
                    return sign_in_pages_detail::countError(answers, std::move(error));
                } });
        window.setObjectName(QStringLiteral("signInWindow"));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
        navigator->setRoute(RouteNames::root, [](const QVariant&) {
            auto* home = new QLabel(QStringLiteral("home"));
            home->setObjectName(QStringLiteral("home"));
            return home;
        });
        // The factories and configureLogin are read when the route builds a page, so a test can
        // set them after constructing SignInPages and before navigating.
        navigator->setRoute(RouteNames::login, [this](const QVariant&) {
            auto* page = new LoginScreen(auth, navigator, recaptchaFactory, oauthFactory);
            if (configureLogin)
                configureLogin(page);
            return page;
        });
        navigator->setRoute(RouteNames::mfa, [this](const QVariant& arguments) {
            return new TwoStepAuthScreen(auth, navigator, arguments);
        });
        window.resize(1280, 800);
    }
    // The destructor body runs before any member is destroyed, so app closes while auth, the
    // window and the environment are still there.
    ~SignInPages() { app.close(); }
    SignInPages(const SignInPages&) = delete;
    SignInPages& operator=(const SignInPages&) = delete;

    // Answers false when the window is not exposed within QTest's default time-out, so the result
    // has to be checked.
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    // Null when the current page is of another type, which lets a test wait until the login page
    // is the one on top.
    LoginScreen* login() const { return qobject_cast<LoginScreen*>(navigator->currentPage()); }
    TwoStepAuthScreen* twoStep() const
    {
        return qobject_cast<TwoStepAuthScreen*>(navigator->currentPage());
    }
    QString currentRoute() const
    {
        const QStringList stack = navigator->routeStack();
        return stack.isEmpty() ? QString() : stack.last();
    }

    // The caller scripts the answer on the returned route, for example loginCall().reply(200,
    // signInReply("tok")).
    FakeRoute& loginCall() { return env.fake.on("POST", "/webapi/login"); }
    FakeRoute& twoFactorCall() { return env.fake.on("POST", "/webapi/submit_login_2fa"); }
};

// Every error toast shown in a window while it lives, in order.
class ToastRecorder {
public:
    // Nothing is read here. A toast already in the layer is recorded at the next entriesChanged,
    // because collect() walks the whole list.
    explicit ToastRecorder(QWidget* window)
        : _layer(OverlayLayer::of(window))
    {
        QObject::connect(_layer, &OverlayLayer::entriesChanged, &_context, [this] { collect(); });
    }
    QStringList messages() const { return _messages; }
    // Leaves _seen alone, so a toast still on screen is not recorded again after a clear.
    void clear() { _messages.clear(); }

private:
    // Each change walks all the entries, and _seen keeps a toast from being added twice. The
    // message is read once, when the toast is first met.
    void collect()
    {
        for (QWidget* entry : _layer->entries()) {
            auto* toast = qobject_cast<AnimatedNotification*>(entry);
            if (!toast || _seen.contains(toast))
                continue;
            _seen.append(toast);
            _messages.append(toast->message());
        }
    }

    QPointer<OverlayLayer> _layer;
    // Receiver of the connection: when it is destroyed with the recorder, Qt drops the connection
    // and the lambda can no longer run on a dead object.
    QObject _context;
    // A QPointer turns null when its toast is deleted, so a new toast at the same address is not
    // taken for one already seen.
    QList<QPointer<AnimatedNotification>> _seen;
    QStringList _messages;
};

// Stands in for the user's browser: takes the bridge pages from QDesktopServices and posts the
// result back to the loopback server from the web origin, as the bridge pages do.
class BridgeBrowser : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

    // The handler is process-wide and finds its method by name, so "open" has to stay a slot that
    // takes a QUrl.
    BridgeBrowser()
    {
        for (const QString& scheme : { QStringLiteral("http"), QStringLiteral("https") })
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~BridgeBrowser() override
    {
        for (const QString& scheme : { QStringLiteral("http"), QStringLiteral("https") })
            QDesktopServices::unsetUrlHandler(scheme);
    }

    // With nothing opened the index is -1 and value() gives an empty QUrl; param() is then empty
    // and port() is 0.
    QUrl lastPage() const { return opened.value(opened.size() - 1); }
    QString param(const QString& name) const { return QUrlQuery(lastPage()).queryItemValue(name); }
    quint16 port() const { return static_cast<quint16>(param(QStringLiteral("port")).toUInt()); }

    // What the captcha page posts once solved; answers the HTTP status.
    int solveCaptcha(const QString& token)
    {
        return post(QStringLiteral("/recaptcha"),
            json::Object { { "token", json::fromQString(token) },
                { "nonce", json::fromQString(param(QStringLiteral("nonce"))) } });
    }
    // What the identity page posts after the provider signed the user in.
    int finishIdentitySignIn(const QString& token, bool mfaRequired)
    {
        return post(QStringLiteral("/oauth"),
            json::Object { { "token", json::fromQString(token) },
                { "state", json::fromQString(param(QStringLiteral("desktop_state"))) },
                { "nonce", json::fromQString(param(QStringLiteral("nonce"))) },
                { "mfa_required", mfaRequired } });
    }
    // runTask turns an event loop while it waits, so a loopback server living in the same thread
    // can answer the request.
    int post(const QString& path, const json::Value& body)
    {
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(port());
        url.setPath(path);
        return runTask(send(&_client, url, json::serialize(body)));
    }

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }

private:
    // The URL and body are parameters by value, so they live in the coroutine frame across the
    // co_await.
    static QCoro::Task<int> send(HttpClient* client, QUrl url, QByteArray body)
    {
        HttpRequestOptions options;
        options.method = "POST";
        options.path = url.toString();
        // A browser adds this header by itself; here it has to be set by hand for the request to
        // come from the web origin.
        options.headers.set("Origin", bridgeWebOrigin().toUtf8());
        options.headers.set("Content-Type", "application/json");
        options.body = std::move(body);
        try {
            const HttpResponse response = co_await client->request(options);
            co_return response.statusCode;
        } catch (const HttpError& error) {
            // A refusal that has a response answers its status, so a 403 comes back as 403; 0
            // means that no response arrived.
            co_return error.response() ? error.response()->statusCode : 0;
        }
    }

    HttpClient _client { HttpBaseOptions {} };
};

// Without two-factor the "mfa_required" key is left out and not sent as false: signInReply("tok")
// holds just the status and the token.
inline json::Value signInReply(const char* token, bool mfaRequired = false)
{
    json::Object reply { { "status", "ok" }, { "token", token } };
    if (mfaRequired)
        reply["mfa_required"] = true;
    return reply;
}

inline json::Value refusal(const char* code)
{
    return json::Object { { "status", "error" }, { "error", code } };
}
