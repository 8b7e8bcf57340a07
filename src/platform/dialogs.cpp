// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dialogs.h"

#include "desktop/titlebar.h"
#include "desktop/windowactivation.h"
#include "errors/errors.h"
#include "platform/forms.h"
#include "start/applicationerror.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <typeinfo>

using namespace Qt::StringLiterals;

namespace Platform {

namespace {

QString &dialogCaption()
{
    static QString caption = u"Arcolino"_s;
    return caption;
}

bool errorBoxOpen = false;

QByteArray typeNameOf(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const Errors::Exception *>(&error))
        return QByteArray(own->typeName());
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), &std::free);
    return QByteArray(status == 0 ? demangled.get() : typeid(error).name());
}

const void *raisedAt(const std::exception &error)
{
    const auto *own = dynamic_cast<const Errors::Exception *>(&error);
    return own ? own->address() : nullptr;
}

// The error as the "Application Error" text describes it; the texts it points to are the
// arguments'.
Start::ApplicationError describe(const std::exception &error, const QByteArray &kind,
    const QByteArray &module, const QByteArray &message)
{
    return {kind.constData(), module.constData(), raisedAt(error), message.constData(),
        size_t(message.size())};
}

// A pressed button would otherwise stay down behind the modal box.
void cancelMouseCapture()
{
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    const auto buttons = qApp->allWidgets();
    for (QWidget *widget : buttons) {
        if (auto *button = qobject_cast<QAbstractButton *>(widget); button && button->isDown())
            button->setDown(false);
    }
}

// The monitor that shows the active window, where the user is looking.
QRect monitorOfActiveWindow()
{
    const QWidget *active = QApplication::activeWindow();
    const QScreen *screen = active ? active->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

// QMessageBox works out its size only as it is shown, and then centres itself by its
// client area alone, without the frame and title bar. Once its size is known, and before
// it is mapped, this box is centred on its monitor by its outer frame instead.
// Once closed, the box gives the keyboard focus back to the window that had it before.
class CentredMessageBox : public QMessageBox
{
public:
    CentredMessageBox(Icon icon, const QString &caption, const QString &text)
        : QMessageBox(icon, caption, text, QMessageBox::Ok)
        , m_monitor(monitorOfActiveWindow())
        , m_previouslyActive(QApplication::activeWindow())
    { }

    void handFocusBack()
    {
        if (m_handOff && m_previouslyActive && !m_previouslyActive->isMinimized())
            m_handOff->giveTo(m_previouslyActive);
    }

    // The compositor's window is made as the box is shown; marked before the box's first
    // frame, it is placed as a dialog.
    void setVisible(bool visible) override
    {
        QMessageBox::setVisible(visible);
        if (visible)
            Desktop::markModalDialog(this);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        if (!event->spontaneous() && m_monitor.isValid())
            centreByFrame(this, m_monitor);
    }

    // Every way of closing the box comes here, while it still has the focus.
    void done(int result) override
    {
        m_handOff.emplace(this);
        QMessageBox::done(result);
    }

private:
    QRect m_monitor;
    QPointer<QWidget> m_previouslyActive;
    std::optional<Desktop::FocusHandOff> m_handOff;
};

int runBox(QMessageBox::Icon icon, const QString &caption, const QString &text,
    Qt::WindowModality modality)
{
    CentredMessageBox box(icon, caption, text);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(modality);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    if (Desktop::ownTitleBars())
        Desktop::putOwnTitleBar(&box, Desktop::TitleBarKind::MessageBox);
    const int result = box.exec();
    box.handFocusBack();
    return result;
}

} // namespace

QString errorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

QString messageOf(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const Errors::Exception *>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}

void showErrorBox(const std::exception &error)
{
    if (errorBoxOpen || !qApp)
        return;
    errorBoxOpen = true;
    cancelMouseCapture();
    runBox(QMessageBox::Critical, dialogCaption(), errorBoxText(messageOf(error)),
        Qt::ApplicationModal);
    errorBoxOpen = false;
}

QString applicationErrorText(const std::exception &error, const QString &module)
{
    QString text;
    const QByteArray kind = typeNameOf(error);
    const QByteArray moduleName = module.toUtf8();
    const QByteArray message = messageOf(error).toUtf8();
    Start::writeApplicationError(describe(error, kind, moduleName, message),
        Start::ErrorLayout::Box, [&text](const char *piece, size_t length) {
            text += QString::fromUtf8(piece, qsizetype(length));
        });
    return text;
}

void showApplicationError(const std::exception &error, const QString &module)
{
    if (!qApp) {
        const QByteArray kind = typeNameOf(error);
        const QByteArray moduleName = module.toLocal8Bit();
        const QByteArray message = messageOf(error).toLocal8Bit();
        Start::reportApplicationError(describe(error, kind, moduleName, message));
        return;
    }
    runBox(QMessageBox::Critical, u"Application Error"_s, applicationErrorText(error, module),
        Qt::ApplicationModal);
}

void ShowMessage(const QString &text)
{
    runBox(QMessageBox::NoIcon, dialogCaption(), text, Qt::ApplicationModal);
}

void setDialogCaption(const QString &caption)
{
    dialogCaption() = caption;
}

} // namespace Platform
