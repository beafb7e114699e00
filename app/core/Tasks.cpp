#include "core/Tasks.h"

namespace vantrel::app {

QThreadPool* blockingPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(64);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

} // namespace vantrel::app
