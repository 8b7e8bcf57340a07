// SPDX-License-Identifier: GPL-2.0-or-later
#include "startupwork.h"

#include <QDBusConnection>

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <system_error>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace Platform {

namespace {

// A thread that cannot be had leaves the work to the toolkit, which does it when it
// needs it.
template<typename Work>
std::thread startThread(Work work)
{
    try {
        return std::thread(work);
    } catch (const std::system_error &) {
        return {};
    }
}

void join(std::thread &thread)
{
    if (thread.joinable())
        thread.join();
}

} // namespace

StartUpWork::~StartUpWork()
{
    join(m_fontConfiguration);
    finish();
}

void StartUpWork::beforeToolkit()
{
#ifdef __GLIBC__
    // The program's few threads share one heap. A thread of its own would otherwise keep
    // what the configuration's reading used and freed in a heap of its own, out of reach
    // of the toolkit's later allocations.
    mallopt(M_ARENA_MAX, 1);
#endif
    // Fontconfig loads its configuration once per process, safely from any thread.
    m_fontConfiguration = startThread([] { FcInit(); });
}

void StartUpWork::afterToolkit(bool platformHasAccessibilityBridge)
{
    join(m_fontConfiguration);
    // Only a bus that is already running: without an address the connection would start
    // one of its own, which is the toolkit's decision to make.
    if (platformHasAccessibilityBridge && std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        m_sessionBus = startThread([] { QDBusConnection::sessionBus(); });
}

void StartUpWork::finish()
{
    join(m_sessionBus);
}

} // namespace Platform
