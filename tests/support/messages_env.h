#pragma once

#include "support/fake_service.h"
#include "support/temp_preferences.h"

#include <QByteArray>

#include <memory>

class DioClient;
class MessagesRepository;

// The seven messaging calls over the fake service: a session token stored and every route
// answering with success (two conversations, one messageable order, a thread of two messages,
// templates in two categories). Tests change single routes afterwards.
struct MessagesEnv {
    static inline const QString sessionToken = QStringLiteral("tok-MSG-1");

    TempStores stores;
    FakeService fake;
    std::shared_ptr<DioClient> dio;
    std::shared_ptr<MessagesRepository> repository;

    MessagesEnv();
    ~MessagesEnv();
    MessagesEnv(const MessagesEnv&) = delete;
    MessagesEnv& operator=(const MessagesEnv&) = delete;

    // Scripts one call ("conversations", "messageable_orders", "thread", "templates", "read",
    // "send", "unread_count") with a JSON reply written with single quotes.
    FakeRoute& serve(const char* call, const char* reply, int status = 200);
    // "/webapi/messages/<call>"
    static QString pathOf(const char* call);
    // The raw body of the last request to a call.
    QByteArray sent(const char* call) const;
    int count(const char* call) const;
};
