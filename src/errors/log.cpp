// SPDX-License-Identifier: GPL-2.0-or-later
#include "errors/log.h"

Q_LOGGING_CATEGORY(arcolinoLog, "arcolino")
