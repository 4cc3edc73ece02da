/*
 * Starts worker threads on demand and stops them when the application object is destroyed. Each
 * worker joins a shared list as its thread starts; the stop routine empties that list and clears
 * the workers' pointers, so the next request for a context starts a new thread.
 */
#include "platform/worker_thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QThread>
#include <QThreadPool>

#include <utility>

namespace {

QList<WorkerThread*>& started()
{
    static QList<WorkerThread*> threads;
    return threads;
}

} // namespace

WorkerThread::WorkerThread(QString name)
    : _name(std::move(name))
{
}

QObject* WorkerThread::context()
{
    if (!_thread) {
        _thread = new QThread;
        _thread->setObjectName(_name);
        _context = new QObject;
        _context->moveToThread(_thread);
        QObject::connect(_thread, &QThread::finished, _context, &QObject::deleteLater);
        _thread->start();
        // The stop routine runs once per registration, so it is registered again when the list has
        // been emptied.
        if (started().isEmpty())
            qAddPostRoutine(&WorkerThread::stopAll);
        started().append(this);
    }
    return _context;
}

void WorkerThread::stopAll()
{
    for (WorkerThread* worker : std::exchange(started(), {})) {
        worker->_thread->quit();
        // Deleting a QThread that is still running aborts the process, so only one that ended in
        // time is deleted.
        if (worker->_thread->wait(QDeadlineTimer(2000)))
            delete worker->_thread;
        worker->_thread = nullptr;
        worker->_context = nullptr;
    }
}

QThreadPool* newOneThreadPool(int expiryMs)
{
    auto* threads = new QThreadPool;
    threads->setMaxThreadCount(1);
    threads->setExpiryTimeout(expiryMs);
    return threads;
}
