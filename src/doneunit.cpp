// SPDX-License-Identifier: GPL-2.0-or-later
#include "doneunit.h"

using namespace Qt::StringLiterals;
using namespace Platform;

TFinished *Finished = nullptr;

TFinished::TFinished() : TForm(u"All Done!"_s, QSize(416, 244))
{
    // An alert, as the message boxes are, so that a screen reader reads its text as it
    // comes up, not only its title and the focused button: of a dialog, screen readers read
    // only texts of three words or more.
    setAccessibleRole(QAccessible::AlertMessage);
    setFont(layoutFont(u"MS Sans Serif"_s, 11));

    Label1 = new TLabel(u"Time's up!"_s, this);
    Label1->setFont(layoutFont(u"Impact"_s, 96));
    Label1->move(8, 2);

    Image1 = new QLabel(this);
    Image1->setPixmap(programIcon().pixmap(32, 32));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setGeometry(192, 123, 32, 32);
    Image1->setAccessibleName(u"Arcolino"_s);

    BitBtn1 = new TButton(u"OK"_s, this);
    BitBtn1->setIcon(checkMarkGlyph());
    BitBtn1->setIconSize(QSize(18, 18));
    BitBtn1->setModalResult(mrOk);
    // Drawn with the default frame and announced as the default button; Enter presses it
    // as the focused button.
    BitBtn1->setDefault(true);
    BitBtn1->setGeometry(165, 176, 87, 41);
    setTabOrderList({BitBtn1});
    BitBtn1->setFocus();
}
