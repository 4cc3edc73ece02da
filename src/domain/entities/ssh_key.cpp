/*
 * Splits stored SSH public key lines into parts for display and checks a newly pasted key. The two
 * sides differ in strictness: SshKey accepts any line, even an empty one, and re-splits raw on
 * each call, while validateSshPublicKey() demands exactly three parts and returns the message for
 * the first rule broken.
 */
#include "domain/entities/ssh_key.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

QStringList words(const QString& text)
{
    static const QRegularExpression space(
        QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return text.split(space, Qt::SkipEmptyParts);
}

constexpr int maxKeyLength = 1536;

bool isSshBase64(const QString& blob)
{
    // "\z" is used because "$" would also match before a trailing line break.
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9+/]+={0,2}\\z"));
    return pattern.match(blob).hasMatch();
}

} // namespace

SshKey SshKey::fromRaw(const QString& line)
{
    SshKey key;
    key.raw = line.trimmed();
    const QStringList parts = words(key.raw);
    // Everything after the blob is the comment, rejoined with single blanks: "ssh-rsa AAAA me  at
    // home" is labelled "me at home".
    if (parts.size() > 2)
        key.label = parts.mid(2).join(QLatin1Char(' '));
    if (key.label.isEmpty())
        key.label = parts.isEmpty() ? QStringLiteral("Unknown key") : parts.first();
    return key;
}

QString SshKey::algorithm() const
{
    const QStringList parts = words(raw);
    return parts.isEmpty() ? QString() : parts.first();
}

QString SshKey::fingerprintPreview() const
{
    const QStringList parts = words(raw);
    if (parts.size() < 2)
        return raw;
    const QString& blob = parts.at(1);
    if (blob.size() <= 24)
        return blob;
    // Always 25 characters, so blobs of up to 24 are shown whole above.
    return blob.left(12) + QChar(0x2026) + blob.right(12);
}

std::optional<QString> validateSshPublicKey(const QString& input)
{
    const QString key = input.trimmed();
    if (key.isEmpty())
        return QStringLiteral("Please paste a public key.");
    if (key.size() > maxKeyLength)
        return QStringLiteral("SSH key is too long.");
    static const QStringList types { QStringLiteral("ssh-rsa"), QStringLiteral("ssh-ed25519"),
        QStringLiteral("ssh-dss"), QStringLiteral("ecdsa-sha2") };
    // A prefix test, which lets "ecdsa-sha2" stand for longer type names such as
    // "ecdsa-sha2-nistp256".
    const bool knownType = std::any_of(
        types.begin(), types.end(), [&key](const QString& type) { return key.startsWith(type); });
    if (!knownType)
        return QStringLiteral("Key must start with ssh-rsa, ssh-ed25519, ecdsa-sha2 or ssh-dss.");
    static const QRegularExpression allowed(QStringLiteral("\\A[a-zA-Z0-9\\s\\-=._@+/]+\\z"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (!allowed.match(key).hasMatch())
        return QStringLiteral("SSH key contains unsupported characters.");
    // Splits at each single blank, unlike words(): a doubled blank yields an empty part and is
    // refused. A comment of several words also fails, since "ssh-rsa AAAA me at home" has five
    // parts.
    const QStringList parts = key.split(QLatin1Char(' '));
    const bool emptyPart = std::any_of(
        parts.begin(), parts.end(), [](const QString& part) { return part.isEmpty(); });
    if (parts.size() != 3 || emptyPart)
        return QStringLiteral("Key must have exactly 3 parts: type, key, and comment (e.g. "
                              "ssh-ed25519 AAAA... user@host).");
    if (!isSshBase64(parts.at(1)))
        return QStringLiteral("Invalid SSH key format.");
    return std::nullopt;
}
