// SPDX-License-Identifier: GPL-2.0-or-later
// The sound module's one exported symbol: the entry that the media player looks up after
// opening arcolino-sound.so.
#include "sound/audiooutput.h"
#include "sound/filesource.h"

namespace Platform::Sound {

namespace {

class FileModule final : public Module
{
public:
    void prepareOpening() override { FileSource::prepare(); }
    Opening open(const QString &fileName, std::chrono::milliseconds timeout) override
    {
        return FileSource::open(fileName, timeout);
    }
    std::unique_ptr<Output> createOutput() override { return std::make_unique<AudioOutput>(); }
};

} // namespace

} // namespace Platform::Sound

extern "C" __attribute__((visibility("default"))) Platform::Sound::Module *arcolino_sound_module(
    int version)
{
    static Platform::Sound::FileModule module;
    return version == Platform::Sound::interfaceVersion ? &module : nullptr;
}
