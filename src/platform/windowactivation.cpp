#include "windowactivation.h"

#include <QWidget>

namespace Platform {

void bringToFront(QWidget *window)
{
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow(); // placeholder
}

} // namespace Platform
