#include "platform/ui/paint_threads.h"

#include <QThreadPool>

void paintWithOneHelperThread() { QThreadPool::globalInstance()->setMaxThreadCount(1); }
