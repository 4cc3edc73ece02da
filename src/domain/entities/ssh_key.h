#pragma once

#include <QList>
#include <QString>

#include <optional>

// One public key stored on the account, as the service lists it.
struct SshKey {
    // The key line, trimmed: type, base64 blob and comment separated by blanks.
    QString raw;
    // The comment when there is one, else the type word.
    QString label;

    static SshKey fromRaw(const QString& line);

    // The first word of the line; empty when there is none.
    QString algorithm() const;
    // The blob when it is short, else its first and last 12 characters around "…".
    QString fingerprintPreview() const;
};

struct SshKeysResult {
    QList<SshKey> keys;
    int limit = 0;
};

// Checks a pasted public key before it is sent: nullopt when acceptable, else the message to show.
std::optional<QString> validateSshPublicKey(const QString& input);
