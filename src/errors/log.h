// SPDX-License-Identifier: GPL-2.0-or-later
// The program's one logging category, "arcolino", for what it tells a developer on the
// standard error; QT_LOGGING_RULES switches it as any of Qt's own. The "Application Error"
// line of an error outside event handling is not a log message but the program's own
// report of why it ends (start/applicationerror.h), which no logging rule may silence.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(arcolinoLog)
