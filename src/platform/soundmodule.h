// SPDX-License-Identifier: GPL-2.0-or-later
// The sound module (arcolino-sound, libsndfile and libpulse) as the media player sees it:
// opening a sound file and playing it through the sound server. The module is a shared
// library opened with dlopen() the first time the player is asked to get ready, so that
// nothing of the sound stack is loaded before a run is started. Its one C entry hands out
// the Module; every call below returns within the bound it states and never raises.
#pragma once

#include "platform/audioerrors.h"

#include <QString>

#include <chrono>
#include <memory>

namespace Platform::Sound {

// A sound file opened for playing and read ahead on a thread of its own, so that neither
// the caller nor the sound server's thread ever waits on the file system. Destroying it
// never waits either: a read that does not answer is left to finish and clean up alone.
class Source
{
public:
    virtual ~Source() = default;
};

// The result of Module::open(): the source, or the reason and the message for the user
// (empty when the decoder gives no text).
struct Opening
{
    std::unique_ptr<Source> source;
    MediaError error = MediaError::None;
    QString message;
};

// The connection to the sound server and the playback of one Source at a time. Its
// functions are for one controlling thread at a time and wait for the server only for a
// short bound; failures, also those found while the sound plays, land in error().
class Output
{
public:
    virtual ~Output() = default;
    // Connects to the server ahead of playing, so that play() starts at once.
    virtual void prepare() = 0;
    // Plays source from its start; source must stay alive until stop() or the destructor.
    virtual void play(Source &source) = 0;
    // Stops the sound, if any, and waits until the server has dropped it.
    virtual void stop() = 0;
    // MediaError::None, or the failure of the last play() so far.
    virtual MediaError error() const = 0;
};

class Module
{
public:
    // Makes ready ahead of need what open() takes, so that an opening costs little.
    virtual void prepareOpening() = 0;
    // Opens fileName (backslashes count as folder separators) and reads its start, waiting
    // at most timeout; an opening that does not answer by then fails with NotAnswering.
    virtual Opening open(const QString &fileName, std::chrono::milliseconds timeout) = 0;
    virtual std::unique_ptr<Output> createOutput() = 0;

protected:
    ~Module() = default;
};

// The module's C entry, found by this name: the Module, or null when the module was built
// for another interfaceVersion.
constexpr int interfaceVersion = 1;
constexpr const char *entryName = "arcolino_sound_module";
using Entry = Module *(*)(int version);

} // namespace Platform::Sound
