/*
 * Hosts a real settings page in a window, with its network, clipboard clock and sign-out replaced
 * by parts that a test controls. The constructor prepares stores, services and default replies;
 * open() then builds the window and the page and, if asked, waits for the start-up loads. After
 * that, tests look up tiles, fields and dialogs through the finders and read the recorded snack
 * bars and sign-outs. The finders that search the page need open() to have run first.
 */
#pragma once

#include "core/utils/clipboard_secret_guard.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/repositories/rent_repository_impl.h"
#include "infrastructure/services/app_lock_service.h"
#include "infrastructure/services/notification_preferences_service.h"
#include "infrastructure/services/settings_service.h"
#include "platform/ui/navigator.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/pages/settings_page.h"
#include "presentation/pages/settings_page_parts.h"
#include "support/fake_service.h"
#include "support/http_expect.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"
#include "support/waits.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

// One-shot timers on a clock that only moves when the test says so.
class ManualTimers {
public:
    qint64 now() const { return _state->now; }

    // The factory holds the shared state rather than `this`, so it and its timers stay usable even
    // after the ManualTimers object is gone. The state in turn keeps only weak references to the
    // slots, so it does not prolong the life of a timer.
    ClipboardSecretGuard::TimerFactory factory() const
    {
        auto state = _state;
        return [state]() -> std::unique_ptr<ClipboardSecretGuard::Timer> {
            auto timer = std::make_unique<Timer>(state);
            state->timers.push_back(timer->slot);
            return timer;
        };
    }

    // Moves the clock on and fires every timer that has come due.
    void advance(std::chrono::milliseconds step)
    {
        _state->now += step.count();
        // Walks a copy, because a callback may create a timer and so grow the list during the
        // loop; such a timer is first looked at by the next advance(). Due timers fire in order of
        // creation, not of due time.
        for (const std::weak_ptr<Slot>& weak : std::vector(_state->timers)) {
            // The locked pointer keeps the slot alive through its callback even if that destroys
            // the timer; slots of timers already gone give null and are skipped.
            const auto slot = weak.lock();
            // A timer started at 0 for 30000 ms stays quiet at 29999 and fires at 30000. One large
            // step fires it once, with now() already at the end of the step.
            if (slot && slot->active && slot->due <= _state->now) {
                // Cleared before the call, so the callback sees its timer as no longer active.
                slot->active = false;
                slot->callback();
            }
        }
    }

private:
    // What a timer shares with the clock. `due` is a point on the manual clock in milliseconds,
    // not a delay.
    struct Slot {
        bool active = false;
        qint64 due = 0;
        std::function<void()> callback;
    };
    struct State {
        qint64 now = 0;
        std::vector<std::weak_ptr<Slot>> timers;
    };
    class Timer final : public ClipboardSecretGuard::Timer {
    public:
        explicit Timer(std::shared_ptr<State> state)
            : state(std::move(state))
            , slot(std::make_shared<Slot>())
        {
        }
        void start(std::chrono::milliseconds delay, std::function<void()> onTimeout) override
        {
            // Starting a running timer again replaces its due time and callback; the earlier ones
            // never fire.
            slot->active = true;
            slot->due = state->now + delay.count();
            slot->callback = std::move(onTimeout);
        }
        // The callback stays stored, but advance() passes over inactive slots.
        void stop() override { slot->active = false; }
        bool isActive() const override { return slot->active; }

        std::shared_ptr<State> state;
        std::shared_ptr<Slot> slot;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

// What the sign-out seam saw.
struct SignOutRecord {
    int calls = 0;
    // Runs at each call, to look at the stores at that moment.
    std::function<void()> onCall;
};

inline QCoro::Task<void> recordSignOut(std::shared_ptr<SignOutRecord> record)
{
    // Counted before the hook runs, so `onCall` already sees the new number. The record is taken
    // by value, which keeps it alive for as long as the coroutine needs it.
    ++record->calls;
    if (record->onCall)
        record->onCall();
    co_return;
}

// A settings page in a window over the fake service: fresh stores, a stored token, default
// replies for the page's loads, a manual clock for the clipboard and a recorded sign-out.
struct SettingsPageEnv {
    // Declared first and so destroyed last, after the services built over these stores.
    TempStores stores;
    FakeService fake;
    std::shared_ptr<DioClient> dio;
    // The passcode lock has a store of its own, so that it can fail alone.
    std::shared_ptr<MemorySecureStore> lockStore = std::make_shared<MemorySecureStore>();
    SettingsPage::Services services;
    ManualTimers timers;
    std::shared_ptr<SignOutRecord> signOut = std::make_shared<SignOutRecord>();
    QList<SnackBarMessage> snacks;
    std::unique_ptr<QMainWindow> window;
    // Owned by the window as its central widget, so it must not be deleted here and dangles once
    // the window is gone; `page` is a QPointer and turns null instead.
    Navigator* navigator = nullptr;
    QPointer<SettingsPage> page;
    // The default balances reply: 0.1 BTC, 12.3 MEXAL, 5 USD, user 501.
    const json::Value balances = json::Object { { "status", "ok" }, { "user_id", 501 },
        { "wallets",
            json::Array { json::Object { { "name", "bitcoin" }, { "balance", 0.1 } },
                json::Object { { "name", "MEXAL-Blockchain" }, { "balance", 12.3 } },
                json::Object { { "name", "USD-Blockchain" }, { "balance", 5 } } } } };

    SettingsPageEnv()
    {
        // Fast, but not zero: snack bars then still pass one after the other.
        UiTiming::setScale(0.01);
        fake.pointServiceHostsHere();
        runTask(stores.secure->write(u"auth_token"_qs, u"tok-s"_qs));
        dio = std::make_shared<DioClient>();
        services.settings = std::make_shared<SettingsService>(stores.prefs, stores.secure);
        services.workers = std::make_shared<WorkersRepository>(stores.prefs, stores.secure);
        services.rent = std::make_shared<RentRepository>(dio, stores.prefs);
        // The one service given `lockStore`; the others that need secure storage share the store
        // that holds the token.
        services.appLock = std::make_shared<AppLockService>(stores.prefs, lockStore);
        services.notificationPrefs = std::make_shared<NotificationPreferencesService>(stores.prefs);
        services.dio = dio;
        // The routes are scripted before open(), since the page starts its loads there. A test
        // that wants another reply has to script it before opening too.
        fake.on("POST", "/webapi/balances").reply(200, balances);
        fake.on("POST", "/webapi/2fa/status")
            .reply(200, json::Object { { "status", "ok" }, { "mfa_active", false } });
        fake.on("POST", "/webapi/messages/unread_count")
            .reply(200, json::Object { { "status", "ok" }, { "unread_count", 0 } });
    }
    ~SettingsPageEnv()
    {
        // Has to be done by hand: as a plain member the window would go only after this body, too
        // late for the deletions it queues to be run below.
        window.reset();
        // Queued deletions of the page and its dialogs run while the stores still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Builds the page; `settle` waits for its start-up loads.
    void open(QSize size = QSize(1200, 900), bool settle = true)
    {
        window = std::make_unique<QMainWindow>();
        navigator = new Navigator;
        window->setCentralWidget(navigator);
        window->resize(size);
        // Counts are taken before the page exists, so that open() can be called more than once:
        // with one status request already seen, the second opening waits for the count to be 2.
        const int statusBefore = fake.count(u"/webapi/2fa/status"_qs);
        const int unreadBefore = fake.count(u"/webapi/messages/unread_count"_qs);
        page = new SettingsPage(services, timers.factory());
        // The lambda owns a reference to the record and does not touch the environment itself.
        page->setSignOut([record = signOut] { return recordSignOut(record); });
        navigator->push(page);
        window->show();
        // The window is the context object, so the connection, and with it the use of `this`, ends
        // with the window. A null view means that no bar is showing and is not recorded. Messages
        // of earlier openings stay in `snacks`.
        QObject::connect(SnackBarHost::of(page), &SnackBarHost::currentChanged, window.get(),
            [this](SnackBarView* view) {
                if (view)
                    snacks.append(view->message());
            });
        if (settle) {
            QTRY_VERIFY_WITH_TIMEOUT(
                !page->isLoadingAccount() && !page->isLoading2fa(), TestWaits::longMs);
            // The loading flags alone could also be false before a load has begun; the count shows
            // that the request was really made, and exactly once.
            QTRY_COMPARE_WITH_TIMEOUT(
                fake.count(u"/webapi/2fa/status"_qs), statusBefore + 1, TestWaits::longMs);
            fake.waitForRequests(u"/webapi/messages/unread_count"_qs, unreadBefore + 1);
            QCoreApplication::processEvents();
        }
    }

    QStringList snackTexts() const
    {
        QStringList texts;
        for (const SnackBarMessage& message : snacks)
            texts.append(message.text);
        return texts;
    }

    // The open dialog body of type T, or nullptr.
    template <typename T> T* dialog() const
    {
        if (!window)
            return nullptr;
        // A dialog that is closing can still be a child of the window, so its body is passed over;
        // a body outside any overlay dialog does not count either.
        for (T* body : window->findChildren<T*>()) {
            OverlayDialog* holder = OverlayDialog::of(body);
            if (holder && !holder->isClosing())
                return body;
        }
        return nullptr;
    }
    OverlayDialog* overlay() const
    {
        // Gives the first dialog that is not closing, whatever its body. Unlike dialog(), it needs
        // an existing window.
        for (OverlayDialog* dialog : window->findChildren<OverlayDialog*>()) {
            if (!dialog->isClosing())
                return dialog;
        }
        return nullptr;
    }

    template <typename T = QWidget> T* find(const QString& name) const
    {
        // Searches the page only, at any depth; dialogs are reached through dialog() or overlay().
        return page->findChild<T*>(name);
    }
    settings_detail::SettingsNavTile* navTile(const QString& title) const
    {
        // Matches the exact title and takes the first such tile; nullptr means there is none.
        for (auto* tile : page->findChildren<settings_detail::SettingsNavTile*>()) {
            if (tile->title() == title)
                return tile;
        }
        return nullptr;
    }
    settings_detail::InfoTile* infoTile(const QString& label) const
    {
        for (auto* tile : page->findChildren<settings_detail::InfoTile*>()) {
            if (tile->label() == label)
                return tile;
        }
        return nullptr;
    }
    // The badge has to exist, as the search result is used directly.
    QString mfaBadgeText() const { return page->findChild<settings_detail::MfaBadge*>()->text(); }

    // Types `text` into a dialog field, as a user would.
    static void type(QLineEdit* field, const QString& text)
    {
        // Clearing in code does not emit textEdited, while each key click does, so handlers for
        // user edits run once per typed character. The old text is gone before the first key
        // arrives.
        field->clear();
        QTest::keyClicks(field, text);
    }
};
