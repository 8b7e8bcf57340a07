// SPDX-License-Identifier: GPL-2.0-or-later
// Linked into every test executable: they link the core library directly and so do not
// sit beside the sound module, which the media player then finds in the build tree.
#include "platform/soundloader.h"

namespace {

const bool moduleFolderSet = [] {
    Platform::Sound::setModuleFolder(QStringLiteral(ARCOLINO_TEST_MODULE_DIR));
    return true;
}();

} // namespace
