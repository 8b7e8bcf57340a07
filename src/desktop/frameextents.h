// SPDX-License-Identifier: GPL-2.0-or-later
// The size of the frame that the window manager will put around a window that has not
// been shown yet, so that the window can be placed by its outer edges before it appears.
// The window manager takes a few milliseconds to answer, so the question can be asked as
// soon as the window exists and the answer read when the window is placed: the program
// builds the rest of the window meanwhile. The answer is awaited on an X connection of the
// question's own, as the notice of the property's change: the toolkit's event thread takes
// every event from the toolkit's connection.
#pragma once

#include <QMargins>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace Desktop {

class FrameExtentsQuestion
{
public:
    // Asks the window manager (X11 only) about window, whose native window it creates, on
    // the toolkit's own connection, where the window manager says it answers such
    // questions; returns without waiting for the answer.
    explicit FrameExtentsQuestion(QWidget *window);
    ~FrameExtentsQuestion();

    // The answer, waiting for it briefly if it has not come yet; nothing where there is no
    // such window manager or it does not answer.
    std::optional<QMargins> answer();

private:
    struct Asked;
    std::unique_ptr<Asked> m_asked;
};

// Asks and waits for the answer in one step.
std::optional<QMargins> frameExtentsBeforeShowing(QWidget *window);

// For a window placed without its frame, where the window manager does not answer the
// question (KWin 5.27 does not): calls framed with the frame's extents once, when the
// window manager first puts them on window as it takes the window in, which comes before
// the window's first picture reaches the screen. Nothing happens where there is no X11
// window manager, or it puts no extents on window within a few seconds.
void whenFramed(QWidget *window, std::function<void(QMargins)> framed);

} // namespace Desktop
