// SPDX-License-Identifier: GPL-2.0-or-later
// Two waits of the first window's that need nothing of the window, each started on a
// thread of its own while the toolkit sets itself up, so that they are over when the
// window comes to them: reading the font configuration, which the first text waits for,
// and connecting to the session bus, which the first accessibility event waits for (the
// toolkit's screen-reader bridge asks the bus on the window's thread).
#pragma once

#include <thread>

namespace Platform {

class StartUpWork
{
public:
    StartUpWork() = default;
    StartUpWork(const StartUpWork &) = delete;
    StartUpWork &operator=(const StartUpWork &) = delete;
    ~StartUpWork();

    // Before the toolkit is made: starts reading the font configuration.
    void beforeToolkit();
    // Once the toolkit is made, before the first window: waits until the font
    // configuration is read, and starts connecting to the session bus if the toolkit's
    // platform has the screen-reader bridge.
    void afterToolkit(bool platformHasAccessibilityBridge);
    // Before the toolkit goes: waits for the connection.
    void finish();

private:
    std::thread m_fontConfiguration;
    std::thread m_sessionBus;
};

} // namespace Platform
