#pragma once

#include "platform/secure_store.h"
#include "support/gate.h"

#include <optional>

// An in-memory secure store whose operations can be held at a gate, and which counts them:
// shows what happens while a keychain call is still pending.
class GatedSecureStore final : public SecureStore {
public:
    MemorySecureStore inner;
    // Each operation waits for its gate when one is set.
    std::optional<Gate> readGate;
    std::optional<Gate> writeGate;
    std::optional<Gate> removeGate;
    int reads = 0;
    int writes = 0;
    int removes = 0;
    // Removal fails like a locked keyring (after its gate).
    bool failRemove = false;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        ++reads;
        if (readGate)
            co_await readGate->wait();
        co_return co_await inner.read(std::move(key));
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        ++writes;
        if (writeGate)
            co_await writeGate->wait();
        co_await inner.write(std::move(key), std::move(value));
    }
    QCoro::Task<void> remove(QString key) override
    {
        ++removes;
        if (removeGate)
            co_await removeGate->wait();
        if (failRemove)
            throw SecureStoreException("Secure store delete failed: store is locked");
        co_await inner.remove(std::move(key));
    }
};
