#include "presentation/widgets/flag_images.h"

#include "platform/worker_thread.h"
#include "presentation/styles/tavrino_colors.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <cmath>
#include <utility>
#include <vector>

using flag_images::Flag;

namespace {

// Flags of a list run to a few dozen; a bound keeps a hostile list from growing it for ever.
constexpr qsizetype maxHeld = 512;

QString keyOf(const QString& flag, const QFont& font, qreal ratio)
{
    return flag + QLatin1Char('|') + font.key() + QLatin1Char('|') + QString::number(ratio);
}

QHash<QString, Flag>& heldFlags()
{
    static QHash<QString, Flag> flags;
    return flags;
}

QSet<QString>& pending()
{
    static QSet<QString> keys;
    return keys;
}

void holdFlag(const QString& key, const Flag& flag)
{
    QHash<QString, Flag>& flags = heldFlags();
    if (flags.size() >= maxHeld)
        flags.clear();
    flags.insert(key, flag);
}

// Off the global pool. Its thread ends as soon as the flags are drawn, rather than half a minute
// later, at rest.
QThreadPool& drawers()
{
    static QThreadPool* const pool = newOneThreadPool(0);
    return *pool;
}

} // namespace

Flag flag_images::draw(const QString& text, const QFont& font, qreal ratio)
{
    const QFontMetricsF metrics(font);
    Flag flag;
    flag.advance = metrics.horizontalAdvance(text);
    flag.margin = int(std::ceil(metrics.height() / 4));
    const QSize size(
        int(std::ceil(flag.advance)), int(std::ceil(metrics.height())) + 2 * flag.margin);
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter glyphs(&image);
    glyphs.setFont(font);
    glyphs.setPen(TavrinoColors::white());
    glyphs.drawText(QPointF(0, flag.margin + metrics.ascent()), text);
    glyphs.end();
    flag.image = std::move(image);
    return flag;
}

const Flag& flag_images::flag(const QString& text, const QFont& font, qreal ratio)
{
    const QString key = keyOf(text, font, ratio);
    const auto found = heldFlags().constFind(key);
    if (found != heldFlags().constEnd())
        return *found;
    // One on the way is drawn again here rather than waited for; the late one is dropped.
    holdFlag(key, draw(text, font, ratio));
    return *heldFlags().constFind(key);
}

void flag_images::prepare(const QStringList& flags, const QFont& font, qreal ratio)
{
    std::vector<std::pair<QString, QString>> wanted;
    for (const QString& text : flags) {
        QString key = keyOf(text, font, ratio);
        if (heldFlags().contains(key) || pending().contains(key))
            continue;
        pending().insert(key);
        wanted.emplace_back(std::move(key), text);
    }
    if (wanted.empty())
        return;
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    // A copy of a font shares what it has resolved with the original, which the GUI thread
    // goes on using: the worker builds one of its own from the description.
    drawers().start([app, wanted = std::move(wanted), description = font.toString(),
                        hinting = font.hintingPreference(), ratio] {
        QFont own;
        own.fromString(description);
        own.setHintingPreference(hinting);
        for (const auto& [key, text] : wanted) {
            Flag drawn = draw(text, own, ratio);
            if (!app)
                return;
            QMetaObject::invokeMethod(
                app,
                [key = key, drawn = std::move(drawn)] {
                    pending().remove(key);
                    if (!heldFlags().contains(key))
                        holdFlag(key, drawn);
                },
                Qt::QueuedConnection);
        }
    });
}

bool flag_images::isHeld(const QString& flag, const QFont& font, qreal ratio)
{
    return heldFlags().contains(keyOf(flag, font, ratio));
}

qsizetype flag_images::heldOrPending() { return heldFlags().size() + pending().size(); }
