// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/mediaplayer.h"

#include "errors/errors.h"
#include "platform/detachedthread.h"
#include "platform/soundloader.h"
#include "platform/soundmodule.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace Qt::StringLiterals;

namespace Platform {

namespace {

// How long Open waits for the sound module and the file together: a share that stops
// answering must not freeze the window.
constexpr std::chrono::milliseconds answerTimeout {2000};

// The preparation, shared by the player and the thread that does it, so that a thread
// that stalls holds nothing the player needs and cleans up after itself.
struct Preparation
{
    void run()
    {
        const Sound::ModuleLoading loading = Sound::loadModule();
        std::unique_ptr<Sound::Output> madeOutput;
        if (loading.module) {
            loading.module->prepareOpening();
            madeOutput = loading.module->createOutput();
            madeOutput->prepare();
        }
        const std::lock_guard lock(mutex);
        module = loading.module;
        output = std::move(madeOutput);
        failure = loading.failure;
        finished = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    Sound::Module *module = nullptr;
    std::unique_ptr<Sound::Output> output;
    QString failure;
};

} // namespace

struct TMediaPlayer::Private
{
    // Takes what the preparation made once it has finished, waiting until deadline at
    // most; false when it has not finished by then.
    bool takePreparation(std::chrono::steady_clock::time_point deadline);
    [[noreturn]] void fail(MediaError error, const QString &message);

    QString fileName;
    MediaError lastError = MediaError::None;
    // Play handed the sound to the output, whose own error then counts.
    bool played = false;
    // Null until a thread has taken the preparation on; then why none could be made is
    // in preparationFailure, and the next prepare() tries again.
    std::shared_ptr<Preparation> preparation;
    QString preparationFailure;
    Sound::Module *module = nullptr;
    QString moduleFailure;
    // Declared before source, which the output plays from until it is stopped.
    std::unique_ptr<Sound::Output> output;
    std::unique_ptr<Sound::Source> source;
};

bool TMediaPlayer::Private::takePreparation(std::chrono::steady_clock::time_point deadline)
{
    if (module || !moduleFailure.isEmpty())
        return true;
    std::unique_lock lock(preparation->mutex);
    if (!preparation->changed.wait_until(lock, deadline, [this] { return preparation->finished; }))
        return false;
    module = preparation->module;
    output = std::move(preparation->output);
    moduleFailure = preparation->failure;
    return true;
}

void TMediaPlayer::Private::fail(MediaError error, const QString &message)
{
    lastError = error;
    throw Errors::EMCIDeviceError(message.isEmpty() ? Errors::unknownErrorCodeMessage() : message);
}

TMediaPlayer::TMediaPlayer(QObject *parent) : QObject(parent), d(std::make_unique<Private>()) { }

TMediaPlayer::~TMediaPlayer()
{
    Close();
}

void TMediaPlayer::setFileName(const QString &fileName)
{
    d->fileName = fileName;
}

void TMediaPlayer::prepare()
{
    if (d->preparation)
        return;
    auto preparation = std::make_shared<Preparation>();
    // The thread holds its own share, so that one which stalls needs nothing of the player.
    if (const int error
        = startDetachedThread("sound output", [preparation] { preparation->run(); })) {
        d->preparationFailure = u"no thread could be made to load it on (%1)"_s.arg(
            QString::fromStdString(threadFailureReason(error)));
        return;
    }
    d->preparation = std::move(preparation);
    d->preparationFailure.clear();
}

bool TMediaPlayer::isPrepared() const
{
    if (!d->preparation)
        return false;
    const std::lock_guard lock(d->preparation->mutex);
    return d->preparation->finished;
}

void TMediaPlayer::Close()
{
    if (!d->source)
        return;
    d->output->stop();
    d->source.reset();
    d->played = false;
    d->lastError = MediaError::None;
}

void TMediaPlayer::Open()
{
    Close();
    d->played = false;
    prepare();
    if (!d->preparation)
        d->fail(MediaError::NoThread,
            u"The sound output cannot be loaded: %1"_s.arg(d->preparationFailure));
    const auto deadline = std::chrono::steady_clock::now() + answerTimeout;
    if (!d->takePreparation(deadline))
        d->fail(MediaError::NoSoundOutput,
            u"The sound output did not answer within %1 seconds"_s.arg(
                std::chrono::duration_cast<std::chrono::seconds>(answerTimeout).count()));
    if (!d->module)
        d->fail(MediaError::NoSoundOutput,
            u"The sound output cannot be loaded: %1"_s.arg(d->moduleFailure));
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    Sound::Opening opening
        = d->module->open(d->fileName, std::max(remaining, std::chrono::milliseconds(0)));
    if (!opening.source)
        d->fail(opening.error, opening.message);
    d->source = std::move(opening.source);
    d->lastError = MediaError::None;
}

void TMediaPlayer::Play()
{
    if (!d->source) {
        d->lastError = MediaError::NotOpen;
        return;
    }
    d->lastError = MediaError::None;
    d->played = true;
    d->output->play(*d->source);
}

bool TMediaPlayer::isOpen() const
{
    return d->source != nullptr;
}

int TMediaPlayer::LastError() const
{
    const MediaError error
        = d->lastError == MediaError::None && d->played ? d->output->error() : d->lastError;
    return static_cast<int>(error);
}

} // namespace Platform
