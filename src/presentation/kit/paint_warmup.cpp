#include "presentation/kit/paint_warmup.h"

#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/theme_text_style.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <functional>
#include <vector>

namespace {

// Long enough for the shell's own first frames to go first.
constexpr int startDelayMs = 500;
constexpr int iconsPerStep = 8;

// The text sizes lists and cards paint, most used first.
constexpr int bodySizes[] = { 12, 13, 11, 14, 15, 10, 16, 18, 20 };
constexpr int monoSizes[] = { 12, 13, 14, 15 };

// Draws the printable ASCII range and the few signs the pages use, which loads the font engine
// and rasterises the glyphs into its cache. Short lines, so that no glyph falls outside the image.
void warmFont(const QFont& font)
{
    static const QStringList lines { QStringLiteral(" !\"#$%&'()*+,-./0123"),
        QStringLiteral("456789:;<=>?@ABCDEFG"), QStringLiteral("HIJKLMNOPQRSTUVWXYZ["),
        QStringLiteral("\\]^_`abcdefghijklmno"), QStringLiteral("pqrstuvwxyz{|}~"),
        QStringLiteral("\u00b7\u2014\u2013\u2026\u25cf\u25cb\u2022\u00d7") };
    QImage image(480, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::white);
    for (const QString& line : lines)
        painter.drawText(2, 24, line);
}

std::vector<std::function<void()>> buildSteps()
{
    std::vector<std::function<void()>> steps;
    for (const int size : bodySizes) {
        for (const int weight : { 400, 600, 700 })
            steps.emplace_back([size, weight] {
                warmFont(ThemeTextStyle::textB3().withSize(size).withWeight(weight).font());
            });
    }
    for (const int size : monoSizes) {
        for (const int weight : { 400, 700 })
            steps.emplace_back([size, weight] {
                warmFont(ThemeTextStyle::textMono().withSize(size).withWeight(weight).font());
            });
    }
    const QStringList icons = TavrinoIcons::names();
    for (qsizetype first = 0; first < icons.size(); first += iconsPerStep)
        steps.emplace_back([batch = icons.mid(first, iconsPerStep)] {
            for (const QString& name : batch)
                TavrinoIcons::prepare(name);
        });
    return steps;
}

struct State {
    std::vector<std::function<void()>> steps;
    std::size_t next = 0;
    bool built = false;
    bool scheduled = false;
};

State& state()
{
    static State s;
    return s;
}

std::vector<std::function<void()>>& steps()
{
    State& s = state();
    if (!s.built) {
        s.steps = buildSteps();
        s.built = true;
    }
    return s.steps;
}

// Runs one step; false when none was left.
bool runStep()
{
    auto& all = steps();
    State& s = state();
    if (s.next >= all.size())
        return false;
    // Advanced first: a step that throws is not run again.
    const std::size_t index = s.next++;
    all[index]();
    return true;
}

void startStepping()
{
    auto* timer = new QTimer(QCoreApplication::instance());
    // A zero interval runs when the event queue is empty: one step per idle turn.
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        if (!runStep()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

} // namespace

namespace paint_warmup {

void warmUpWhenIdle()
{
    State& s = state();
    if (s.scheduled || !QCoreApplication::instance())
        return;
    s.scheduled = true;
    QTimer::singleShot(startDelayMs, QCoreApplication::instance(), [] { startStepping(); });
}

void warmUpNow()
{
    while (runStep()) { }
}

int stepsLeft() { return int(steps().size() - state().next); }

} // namespace paint_warmup
