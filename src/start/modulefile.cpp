// SPDX-License-Identifier: GPL-2.0-or-later
#include "start/modulefile.h"

#include <cerrno>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

// The ELF header of the executable or module that holds this code, named by the linker:
// the machine that the modules must be built for.
extern "C" [[gnu::visibility("hidden")]] const ElfW(Ehdr) __ehdr_start;

namespace Start {

namespace {

using Header = ElfW(Ehdr);
using Segment = ElfW(Phdr);
using Section = ElfW(Shdr);

constexpr unsigned char nativeClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char nativeByteOrder
    = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
constexpr char identitySectionName[] = ARCOLINO_BUILD_SECTION;

class File
{
public:
    File(int descriptor, uint64_t size) : m_descriptor(descriptor), m_size(size) { }

    uint64_t size() const { return m_size; }

    // Whether length bytes from offset lie inside the file; free of overflow.
    bool holds(uint64_t offset, uint64_t length) const
    {
        return offset <= m_size && length <= m_size - offset;
    }

    // Reads length bytes at offset, which the caller has found inside the file.
    ModuleDefect read(void *buffer, size_t length, uint64_t offset) const
    {
        auto *at = static_cast<char *>(buffer);
        while (length > 0) {
            const ssize_t count = pread(m_descriptor, at, length, off_t(offset));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return ModuleDefect::Unreadable;
            // Shorter than fstat() said: cut while it was being read.
            if (count == 0)
                return ModuleDefect::CutShort;
            at += count;
            length -= size_t(count);
            offset += uint64_t(count);
        }
        return ModuleDefect::None;
    }

private:
    int m_descriptor;
    uint64_t m_size;
};

ModuleDefect checkHeader(const File &file, Header &header)
{
    unsigned char identification[EI_NIDENT] = {};
    const size_t available
        = file.holds(0, sizeof identification) ? sizeof identification : size_t(file.size());
    if (available < SELFMAG)
        return ModuleDefect::NotElf;
    if (const ModuleDefect defect = file.read(identification, available, 0);
        defect != ModuleDefect::None)
        return defect;
    if (std::memcmp(identification, ELFMAG, SELFMAG) != 0)
        return ModuleDefect::NotElf;
    if (available < sizeof identification)
        return ModuleDefect::CutShort;
    if (identification[EI_VERSION] != EV_CURRENT)
        return ModuleDefect::NotElf;
    if (identification[EI_CLASS] != nativeClass || identification[EI_DATA] != nativeByteOrder)
        return ModuleDefect::OtherMachine;
    if (!file.holds(0, sizeof header))
        return ModuleDefect::CutShort;
    if (const ModuleDefect defect = file.read(&header, sizeof header, 0);
        defect != ModuleDefect::None)
        return defect;
    if (header.e_machine != __ehdr_start.e_machine)
        return ModuleDefect::OtherMachine;
    if (header.e_type != ET_DYN)
        return ModuleDefect::NotSharedObject;
    const bool sizesFit = header.e_ehsize >= sizeof(Header) && header.e_phentsize == sizeof(Segment)
        && (header.e_shnum == 0 || header.e_shentsize == sizeof(Section));
    if (!sizesFit || header.e_phnum == 0 || header.e_phnum >= PN_XNUM)
        return ModuleDefect::BadHeader;
    return ModuleDefect::None;
}

// Calls visit(entry) for each of the count entries of the table at offset, read a few at a
// time; stops at the first defect that visit returns.
template<typename Entry, typename Visit>
ModuleDefect forEachEntry(const File &file, uint64_t offset, unsigned count, Visit visit)
{
    if (!file.holds(offset, uint64_t(count) * sizeof(Entry)))
        return ModuleDefect::CutShort;
    Entry entries[16];
    for (unsigned first = 0; first < count; first += 16) {
        const unsigned read = count - first < 16 ? count - first : 16;
        const ModuleDefect defect
            = file.read(entries, read * sizeof(Entry), offset + uint64_t(first) * sizeof(Entry));
        if (defect != ModuleDefect::None)
            return defect;
        for (unsigned index = 0; index < read; ++index) {
            if (const ModuleDefect found = visit(entries[index]); found != ModuleDefect::None)
                return found;
        }
    }
    return ModuleDefect::None;
}

ModuleDefect checkSegments(const File &file, const Header &header)
{
    return forEachEntry<Segment>(file, header.e_phoff, header.e_phnum, [&](const Segment &segment) {
        return file.holds(segment.p_offset, segment.p_filesz) ? ModuleDefect::None
                                                              : ModuleDefect::CutShort;
    });
}

// Whether section is named name in the string table names, which lies inside the file.
ModuleDefect isIdentitySection(
    const File &file, const Section &names, const Section &section, bool &named)
{
    named = false;
    if (section.sh_type != SHT_PROGBITS || section.sh_name >= names.sh_size
        || names.sh_size - section.sh_name < sizeof identitySectionName)
        return ModuleDefect::None;
    char name[sizeof identitySectionName];
    const ModuleDefect defect = file.read(name, sizeof name, names.sh_offset + section.sh_name);
    named
        = defect == ModuleDefect::None && std::memcmp(name, identitySectionName, sizeof name) == 0;
    return defect;
}

// Compares the identity that section holds with identity; what it holds goes to found.
ModuleDefect compareIdentity(
    const File &file, const Section &section, const char *identity, FixedText<128> &found)
{
    char text[128] = {};
    const size_t length
        = section.sh_size < sizeof text - 1 ? size_t(section.sh_size) : sizeof text - 1;
    if (const ModuleDefect defect = file.read(text, length, section.sh_offset);
        defect != ModuleDefect::None)
        return defect;
    for (size_t index = 0; index < length && text[index]; ++index)
        found.append(text[index] >= ' ' && text[index] <= '~' ? text[index] : '?');
    const bool ended = std::memchr(text, '\0', length) != nullptr;
    return ended && std::strcmp(text, identity) == 0 ? ModuleDefect::None
                                                     : ModuleDefect::OtherBuild;
}

ModuleDefect checkSections(
    const File &file, const Header &header, const char *identity, FixedText<128> &found)
{
    // Without a section table the identity cannot be found.
    if (header.e_shnum == 0)
        return ModuleDefect::NoIdentity;
    if (header.e_shstrndx >= header.e_shnum)
        return ModuleDefect::BadHeader;
    const uint64_t tableSize = uint64_t(header.e_shnum) * sizeof(Section);
    if (!file.holds(header.e_shoff, tableSize))
        return ModuleDefect::CutShort;
    Section names;
    if (const ModuleDefect defect = file.read(
            &names, sizeof names, header.e_shoff + uint64_t(header.e_shstrndx) * sizeof(Section));
        defect != ModuleDefect::None)
        return defect;
    if (names.sh_type != SHT_STRTAB)
        return ModuleDefect::BadHeader;
    if (!file.holds(names.sh_offset, names.sh_size))
        return ModuleDefect::CutShort;
    Section identitySection = {};
    bool seen = false;
    const ModuleDefect defect
        = forEachEntry<Section>(file, header.e_shoff, header.e_shnum, [&](const Section &section) {
              if (section.sh_type != SHT_NOBITS && !file.holds(section.sh_offset, section.sh_size))
                  return ModuleDefect::CutShort;
              bool named = false;
              const ModuleDefect read
                  = seen ? ModuleDefect::None : isIdentitySection(file, names, section, named);
              if (named) {
                  identitySection = section;
                  seen = true;
              }
              return read;
          });
    if (defect != ModuleDefect::None)
        return defect;
    return seen ? compareIdentity(file, identitySection, identity, found)
                : ModuleDefect::NoIdentity;
}

} // namespace

ModuleCheck checkModuleFile(int descriptor, const char *identity)
{
    ModuleCheck check;
    struct stat status = {};
    if (fstat(descriptor, &status) != 0) {
        check.defect = ModuleDefect::Unreadable;
        return check;
    }
    if (!S_ISREG(status.st_mode)) {
        check.defect = ModuleDefect::NotAFile;
        return check;
    }
    check.size = static_cast<unsigned long long>(status.st_size);
    const File file(descriptor, check.size);
    Header header = {};
    check.defect = checkHeader(file, header);
    if (check.defect == ModuleDefect::None)
        check.defect = checkSegments(file, header);
    if (check.defect == ModuleDefect::None)
        check.defect = checkSections(file, header, identity, check.identity);
    return check;
}

} // namespace Start
