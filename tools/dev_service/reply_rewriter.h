#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

struct DevReply;

// A relay's worth of damage done to the service's replies, to see what the client tells the user
// when the service answers badly. Each kind spoils every reply the same way; the envelope's
// "status" stays as it was (except for the kinds that spoil the whole body), so the client reads
// past it into the damaged fields.
enum class ReplyDamage {
    // The body cut in half.
    truncated,
    // Every value of another kind: texts become numbers, numbers texts, lists objects and back.
    wrongTypes,
    // Every value null.
    nulls,
    // Numbers huge, tiny, negative or at the ends of 64 bits.
    extremeNumbers,
    // The first texts of a reply 10 MB long, the following ones 100 KiB, up to 64 MB a reply.
    longTexts,
    // Every value nested 200 lists deep.
    deepNesting,
    // An HTML page in place of the JSON body, with a success status.
    html,
    // Control, direction and markup characters around every text.
    controlCharacters,
};

std::optional<ReplyDamage> replyDamageOf(const QString& name);
QStringList replyDamageNames();

// `reply` damaged, when it is JSON; other replies as they are.
DevReply damagedReply(ReplyDamage damage, DevReply reply);
// A live-log snapshot frame damaged the same way.
QString damagedLogFrame(ReplyDamage damage, const QString& frame);
