// SPDX-License-Identifier: GPL-2.0-or-later
// The size of the frame that the window manager will put around a window that has not
// been shown yet, so that the window can be placed by its outer edges before it appears.
#pragma once

#include <QMargins>

#include <optional>

class QWidget;

namespace Platform {

// Asks the window manager (X11 only) and waits briefly for the answer; nothing where
// there is no such window manager or it does not answer.
std::optional<QMargins> frameExtentsBeforeShowing(QWidget *window);

} // namespace Platform
