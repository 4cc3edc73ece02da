#pragma once

#include <QString>

class QObject;
class QThread;
class QThreadPool;

// A pool of one thread for one kind of task, apart from the global pool, where paints hand their
// fills to one helper thread and would wait behind a long task. Never destroyed: a task may still
// be running while statics go. Its thread ends once idle for `expiryMs`; never when negative.
QThreadPool* newOneThreadPool(int expiryMs);

// A thread of its own for one kind of job, started on first use; jobs are posted to its context
// object. It is quit before the application object goes, with a wait of two seconds at most: a
// job caught in a blocking call must not hold the exit up, and that thread is then left to the
// process's end. A later application starts it anew.
class WorkerThread {
public:
    explicit WorkerThread(QString name);
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Lives on the thread. Starts the thread when it is not running.
    QObject* context();

private:
    static void stopAll();

    QString _name;
    QThread* _thread = nullptr;
    QObject* _context = nullptr;
};
