// SPDX-License-Identifier: GPL-2.0-or-later
// This copy's place on its desktop, taken over from the front's start record
// (start/programstart.h): the display decided, given to the toolkit as its platform and to
// the desktop's code as the display it works with (display.h); and the claim on the
// single-instance key, listened on for later copies (instancelistener.h) and released at
// the end, also when the toolkit ends the process itself. Made before the toolkit starts,
// ended after the windows.
#pragma once

#include <QString>

#include <functional>
#include <memory>

struct ArcolinoProgramStart;

namespace Desktop {

class InstanceListener;

class Integration
{
public:
    explicit Integration(const ArcolinoProgramStart &start);
    ~Integration();
    Integration(const Integration &) = delete;
    Integration &operator=(const Integration &) = delete;

    // The title the front gave the key.
    QString title() const;

    // Before the toolkit starts: its platform, exactly the entry decided, so that the
    // windows and the key are on one display; a fatal message of the toolkit about its
    // display ends the program as an error outside event handling, on one line.
    void prepareToolkit();
    // Once the toolkit runs: the program's app id, the keyboard kept with modal windows,
    // and the hand-overs of later copies, each offered for the next activation and then
    // passed to comeForward through the handlers' boundary.
    void toolkitStarted(std::function<void()> comeForward);

private:
    const ArcolinoProgramStart &m_start;
    std::unique_ptr<InstanceListener> m_instanceListener;
};

} // namespace Desktop
