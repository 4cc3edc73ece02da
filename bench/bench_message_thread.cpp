// A message thread of 10,000 messages (or the count given): reading the reply, the page from its
// first load to the first painted frame at the thread's end (the first screenful) and to every
// message laid out, a poll that brings one new message (load, the page's update and the next
// painted frame), a poll that changes one message above the view, and painted frames while
// scrolling (with the worst frame of each pass). The thread comes over loopback HTTP from the
// tests' fake service. Thread CPU time, medians and ranges; runs under offscreen.
#include "bench_timing.h"

#include "infrastructure/repositories/messages_repository_impl.h"
#include "platform/async.h"
#include "platform/ui/paint_threads.h"
#include "presentation/controllers/messages_controller.h"
#include "presentation/pages/message_list_view.h"
#include "presentation/pages/message_thread_screen.h"
#include "presentation/styles/tavrino_theme.h"
#include "support/messages_env.h"
#include "support/task_runner.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QScrollBar>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const char* const texts[] = {
    "Hello",
    "The server is up and running.",
    "Could you check the GPU? The training job stopped after an hour with a driver error and "
    "restarting the container did not help.",
    "Thank you!",
    "Back in 15 minutes",
    "Please open port 8888 for the notebook; I would also need a larger shared memory size for "
    "the data loader, 16 GB would do.",
};

json::Value threadReply(int count, qint64 firstMs)
{
    json::Array messages;
    messages.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const bool mine = i % 3 != 1;
        messages.emplace_back(
            json::Object { { "text", texts[i % 6] }, { "sender_role", mine ? "renter" : "hoster" },
                { "created_at", firstMs + i * 60000 }, { "is_mine", mine } });
    }
    return json::Object { { "status", "ok" },
        { "order",
            json::Object { { "order_id", 77 }, { "server_id", 9 }, { "status", "active" },
                { "messaging_enabled", true } } },
        { "messages", std::move(messages) } };
}

FakeRoute& serveThread(MessagesEnv& env, int count, qint64 firstMs)
{
    return env.fake.on("POST", MessagesEnv::pathOf("thread"))
        .reply(200, threadReply(count, firstMs));
}

QCoro::Task<void> poll(MessageThreadController* controller, bool* done)
{
    co_await controller->_loadData(false, false);
    *done = true;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the client paints.
    paintWithOneHelperThread();
    TavrinoTheme::apply(app);
    QTextStream out(stdout);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const qint64 firstMs = QDateTime::currentMSecsSinceEpoch() - qint64(count) * 60000;

    // (a) reading the reply.
    const QByteArray body = json::serialize(threadReply(count, firstMs));
    std::vector<double> reads;
    for (int run = 0; run < 31; ++run) {
        const double start = threadCpuMs();
        const json::Value reply = json::parse(body);
        const MessageThread thread = MessagesRepository::readThread(reply.as_object());
        reads.push_back(threadCpuMs() - start);
        if (thread.messages.size() != count)
            return 1;
    }
    out << count << " messages (" << body.size() / 1024
        << " KiB); thread CPU time, median (range)\n";
    out << "read the reply: " << medianAndRange(reads, 2) << " ms over " << reads.size()
        << " runs; " << loadAverages() << '\n';
    out.flush();

    // (b) the page from its first load: to the first painted frame, scrolled to the end, and to
    // every message laid out. A fresh page and service each run; the last one stays.
    std::vector<double> firstScreens, allLaidOut;
    std::unique_ptr<MessagesEnv> envHolder;
    std::unique_ptr<MessageThreadScreen> held;
    for (int run = 0; run < 7; ++run) {
        held.reset();
        // One service at a time: the one going points the client's hosts back elsewhere.
        envHolder.reset();
        envHolder = std::make_unique<MessagesEnv>();
        serveThread(*envHolder, count, firstMs);
        held = std::make_unique<MessageThreadScreen>(77, 9, envHolder->dio);
        held->resize(900, 900);
        const double shownAt = threadCpuMs();
        held->show();
        while (!held->controller()->thread() || held->controller()->isLoadInFlight())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents();
        auto* list = held->findChild<QAbstractScrollArea*>(QStringLiteral("messageList"));
        if (!list)
            return 1;
        QImage first(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        list->viewport()->render(&first);
        firstScreens.push_back(threadCpuMs() - shownAt);
        while (held->messageList()->laidOutRows() < count)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents();
        allLaidOut.push_back(threadCpuMs() - shownAt);
    }
    MessagesEnv& env = *envHolder;
    MessageThreadScreen& screen = *held;
    auto* area = screen.findChild<QAbstractScrollArea*>(QStringLiteral("messageList"));
    QImage image(area->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    out << "first load to the first painted frame: " << medianAndRange(firstScreens, 1)
        << " ms; to every message laid out: " << medianAndRange(allLaidOut, 1) << " ms; over "
        << firstScreens.size() << " runs (HTTP and read included); " << loadAverages() << '\n';
    out.flush();

    // A poll bringing one new message each time: from the thread reply's arrival (held by the
    // fake service until then) to the view updated and to the next painted frame. Reading the reply
    // is included.
    // Polls once against the held reply; answers the CPU time from its release to the view
    // updated.
    const auto pollHeld = [&] {
        bool done = false;
        runDetached(poll(screen.controller(), &done));
        while (env.fake.heldCount() == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double start = threadCpuMs();
        env.fake.releaseHeld();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents();
        return start;
    };
    std::vector<double> polls, laidOut;
    for (int round = 1; round <= 15; ++round) {
        serveThread(env, count + round, firstMs).held();
        const double start = pollHeld();
        laidOut.push_back(threadCpuMs() - start);
        area->viewport()->render(&image);
        polls.push_back(threadCpuMs() - start);
    }
    out << "poll with one new message, reply to the view updated: " << medianAndRange(laidOut, 2)
        << " ms; to the next painted frame " << medianAndRange(polls, 2) << " ms; over "
        << polls.size() << " polls; " << loadAverages() << '\n';
    out.flush();

    // A poll in which one message far above the view changed (and one new message came), the
    // list scrolled to its middle: from the reply's arrival to the next painted frame.
    QScrollBar* middle = area->verticalScrollBar();
    std::vector<double> edits;
    for (int round = 1; round <= 15; ++round) {
        middle->setValue(middle->maximum() / 2);
        json::Value reply = threadReply(count + 15 + round, firstMs);
        json::Object& changed
            = reply.as_object()["messages"].as_array()[std::size_t(count / 10)].as_object();
        changed["text"] = json::fromQString(u"Edited " + QString::number(round));
        env.fake.on("POST", MessagesEnv::pathOf("thread")).reply(200, reply).held();
        const double start = pollHeld();
        area->viewport()->render(&image);
        edits.push_back(threadCpuMs() - start);
    }
    out << "poll with one message changed above the view and one new: " << medianAndRange(edits, 2)
        << " ms to the next painted frame over " << edits.size() << " polls; " << loadAverages()
        << '\n';
    out.flush();

    // (c) painted frames while scrolling from the top and from the end, 40 px steps; five passes,
    // each with its worst frame.
    const QScrollBar* bar = area->verticalScrollBar();
    std::vector<double> frames, worst;
    for (int pass = 0; pass < 5; ++pass) {
        const std::vector<double> passFrames
            = scrollFrameTimes(area, image, { 0, std::max(0, bar->maximum() - 40 * 300) }, 300);
        frames.insert(frames.end(), passFrames.begin(), passFrames.end());
        worst.push_back(*std::max_element(passFrames.begin(), passFrames.end()));
    }
    out << "scroll frame (" << area->viewport()->width() << "x" << area->viewport()->height()
        << " viewport, " << frames.size() << " frames): " << medianAndRange(frames, 2)
        << " ms; worst frame of each pass " << medianAndRange(worst, 2) << " ms; " << loadAverages()
        << '\n';
    out.flush();
    return 0;
}
