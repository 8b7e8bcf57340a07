// SPDX-License-Identifier: GPL-2.0-or-later
// TForm, a top-level window of fixed size with a single border and the minimise and close
// boxes, carrying the application's icon. At its first showing it is centred on the
// desktop, outer frame included; later showings put it back where it last was.
// ShowModal() shows it over the whole program until a modal result is set: 1 (OK) by a
// button, 2 (Cancel) by closing it or by the program ending.
#pragma once

#include <QAccessible>
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QEventLoop;

namespace Desktop {
class FrameExtentsQuestion;
}

namespace Platform {

// The sender passed to every event handler, which the handlers ignore.
using TObject = QObject;

class TButton;

// The program icon, for windows and pictures, and the OK button's check-mark glyph. Both are
// pixel art, with enlargements that repeat their pixels, so that the toolkit never blurs
// them on a dense screen.
QIcon programIcon();
QIcon checkMarkGlyph();

// Places window, about to be shown at its final size, so that its outer frame, title bar
// included, is centred on area (its top-left corner kept inside area), as the forms are.
void centreByFrame(QWidget *window, const QRect &area);

enum ModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

class TForm : public QWidget
{
    Q_OBJECT

public:
    TForm(const QString &caption, QSize clientSize);
    ~TForm() override;

    // Runs handler, through the event guard, each time the form is about to be shown.
    void setShowHandler(std::function<void()> handler);
    // Called instead of hiding when the user closes the form outside ShowModal().
    void setCloseRequestHandler(std::function<void()> handler);
    // Makes the form a window of owner's (a transient of it): the window manager keeps it
    // above its owner, and it has no task-bar entry of its own.
    void setOwner(TForm *owner);

    // Raises InvalidOperationError when the form is visible, disabled or already modal.
    int ShowModal();
    void setModalResult(int result);

    // The windowed controls in keyboard order, for the arrow keys on buttons.
    void setTabOrderList(std::vector<QWidget *> controls);
    enum class Neighbour { Previous, Next };
    // Moves the focus to the previous or next visible control after from; false when
    // there is none.
    bool focusNeighbour(QWidget *from, Neighbour direction);
    TButton *buttonWithAccessKey(QChar letter) const;

    // Makes the form's window and lays out and draws its contents once, unseen, so that a
    // later first showing costs little more than the mapping of the window. Once is enough:
    // later calls do nothing.
    void prepareToShow();

    void setVisible(bool visible) override;

    // What a screen reader hears the form as: a window unless set otherwise.
    QAccessible::Role accessibleRole() const { return m_accessibleRole; }
    void setAccessibleRole(QAccessible::Role role) { m_accessibleRole = role; }
    // While a modal window of the program is up, the form takes no input, and a screen
    // reader hears it as not enabled; its controls keep their look.
    bool isBlockedByModalWindow() const { return m_blocked; }

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void standFreeOfOwner();
    void runModalLoop();
    void placeForShowing();
    void centreOnceFramed(const QRect &placed);
    QRect centredOnDesktop(const QMargins &frame);
    std::optional<QMargins> frameForPlacing();

    std::function<void()> m_showHandler;
    std::function<void()> m_closeRequestHandler;
    std::vector<QPointer<QWidget>> m_tabOrder;
    std::optional<QRect> m_lastGeometry;
    std::unique_ptr<Desktop::FrameExtentsQuestion> m_frameQuestion;
    QEventLoop *m_modalLoop = nullptr;
    int m_modalResult = mrNone;
    QAccessible::Role m_accessibleRole = QAccessible::Window;
    bool m_prepared = false;
    bool m_blocked = false;
};

} // namespace Platform
