// SPDX-License-Identifier: GPL-2.0-or-later
// The module loader's rules: which folder a module comes from, which files are refused
// before the dynamic loader maps them (the fixtures are the build's own modules, cut short
// or with one field changed), and what the loader says about each.
#include "start/modulefile.h"
#include "start/modules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstring>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Start::ModuleDefect;

namespace {

using Header = ElfW(Ehdr);
using Segment = ElfW(Phdr);
using Section = ElfW(Shdr);

const QString activationModule = u"arcolino-activation.so"_s;

QByteArray moduleBytes(const QString &fileName)
{
    QFile file(QDir(QStringLiteral(ARCOLINO_TEST_MODULE_DIR)).filePath(fileName));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the T at offset of bytes, lets change alter it, and writes it back.
template<typename T, typename Change>
void edit(QByteArray &bytes, quint64 offset, Change change)
{
    T value;
    std::memcpy(&value, bytes.constData() + offset, sizeof value);
    change(value);
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

template<typename Change>
void editHeader(QByteArray &bytes, Change change)
{
    edit<Header>(bytes, 0, change);
}

Header headerOf(const QByteArray &bytes)
{
    Header header;
    std::memcpy(&header, bytes.constData(), sizeof header);
    return header;
}

quint64 sectionOffset(const QByteArray &bytes, unsigned index)
{
    return headerOf(bytes).e_shoff + quint64(index) * sizeof(Section);
}

Section sectionAt(const QByteArray &bytes, unsigned index)
{
    Section section;
    std::memcpy(&section, bytes.constData() + sectionOffset(bytes, index), sizeof section);
    return section;
}

// The index of the section named name.
unsigned sectionNamed(const QByteArray &bytes, const char *name)
{
    const Header header = headerOf(bytes);
    const Section names = sectionAt(bytes, header.e_shstrndx);
    for (unsigned index = 0; index < header.e_shnum; ++index) {
        if (std::strcmp(bytes.constData() + names.sh_offset + sectionAt(bytes, index).sh_name, name)
            == 0)
            return index;
    }
    return 0;
}

unsigned identitySection(const QByteArray &bytes)
{
    return sectionNamed(bytes, ARCOLINO_BUILD_SECTION);
}

// Overwrites the identity the module carries with text, which must fit.
void setIdentity(QByteArray &bytes, const QByteArray &text)
{
    const Section section = sectionAt(bytes, identitySection(bytes));
    std::memcpy(bytes.data() + section.sh_offset, text.constData(), size_t(text.size()));
}

using Mutation = void (*)(QByteArray &);

struct DescriptorOf
{
    explicit DescriptorOf(const QByteArray &bytes)
    {
        if (file.open()) {
            file.write(bytes);
            file.flush();
        }
    }
    int descriptor() { return file.handle(); }
    QTemporaryFile file;
};

} // namespace

Q_DECLARE_METATYPE(Mutation)
Q_DECLARE_METATYPE(ModuleDefect)

class tst_ModuleLoader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void folder_data();
    void folder();
    void fileCheck_data();
    void fileCheck();
    void everyCutIsRefused_data();
    void everyCutIsRefused();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void loaderSaysWhy_data();
    void loaderSaysWhy();
    void loaderOpensAGoodModule();
    void relativeFolderIsRefused();

private:
    QByteArray m_module;
};

void tst_ModuleLoader::initTestCase()
{
    m_module = moduleBytes(activationModule);
    QVERIFY2(!m_module.isEmpty(), "the build's activation module cannot be read");
    QVERIFY2(identitySection(m_module) != 0, "the build's activation module has no identity");
}

void tst_ModuleLoader::folder_data()
{
    QTest::addColumn<QString>("executableFolder");
    QTest::addColumn<QString>("buildFolder");
    QTest::addColumn<QString>("chosen");

    const QString build = u"/home/u/arcolino/build/debug/src"_s;
    const QString install = u"/usr/lib/arcolino"_s;
    QTest::newRow("the build tree's executable opens the build tree's modules")
        << build << build << build;
    QTest::newRow("a trailing slash names the same folder") << build + u'/' << build << build;
    QTest::newRow("a copy elsewhere opens the installation's") << u"/tmp"_s << build << install;
    QTest::newRow("a folder below the build tree's is another folder")
        << build + u"/sub"_s << build << install;
    QTest::newRow("a folder that only begins like the build tree's is another folder")
        << build + u"2"_s << build << install;
    QTest::newRow("an executable that cannot be read opens the installation's")
        << QString() << build << install;
    QTest::newRow("the installed program knows no build tree") << build << QString() << install;
}

void tst_ModuleLoader::folder()
{
    QFETCH(QString, executableFolder);
    QFETCH(QString, buildFolder);
    QFETCH(QString, chosen);
    const QByteArray build = buildFolder.toUtf8();
    const char *folder = Start::chooseModuleFolder(executableFolder.toUtf8().constData(),
        buildFolder.isEmpty() ? nullptr : build.constData(), "/usr/lib/arcolino");
    QCOMPARE(QString::fromUtf8(folder), chosen);
}

void tst_ModuleLoader::fileCheck_data()
{
    QTest::addColumn<Mutation>("mutation");
    QTest::addColumn<ModuleDefect>("defect");

    QTest::newRow("the build's own module passes")
        << Mutation([](QByteArray &) {}) << ModuleDefect::None;
    QTest::newRow("an empty file has no ELF header")
        << Mutation([](QByteArray &bytes) { bytes.clear(); }) << ModuleDefect::NotElf;
    QTest::newRow("a text has no ELF header")
        << Mutation([](QByteArray &bytes) { bytes = "#!/bin/sh\nexit 0\n"; })
        << ModuleDefect::NotElf;
    QTest::newRow("a header cut within its identification")
        << Mutation([](QByteArray &bytes) { bytes.truncate(10); }) << ModuleDefect::CutShort;
    QTest::newRow("a header cut within its fields")
        << Mutation([](QByteArray &bytes) { bytes.truncate(40); }) << ModuleDefect::CutShort;
    QTest::newRow("another ELF version is not ELF")
        << Mutation([](QByteArray &bytes) { bytes[EI_VERSION] = 2; }) << ModuleDefect::NotElf;
    QTest::newRow("another class is another machine's") << Mutation([](QByteArray &bytes) {
        bytes[EI_CLASS] = sizeof(void *) == 8 ? ELFCLASS32 : ELFCLASS64;
    }) << ModuleDefect::OtherMachine;
    QTest::newRow("another byte order is another machine's") << Mutation([](QByteArray &bytes) {
        bytes[EI_DATA] = bytes[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB;
    }) << ModuleDefect::OtherMachine;
    QTest::newRow("another machine's module") << Mutation([](QByteArray &bytes) {
        editHeader(bytes, [](Header &header) {
            header.e_machine = header.e_machine == EM_S390 ? EM_X86_64 : EM_S390;
        });
    }) << ModuleDefect::OtherMachine;
    QTest::newRow("an executable is not a shared object") << Mutation([](QByteArray &bytes) {
        editHeader(bytes, [](Header &header) { header.e_type = ET_EXEC; });
    }) << ModuleDefect::NotSharedObject;
    QTest::newRow("program header entries of another size") << Mutation([](QByteArray &bytes) {
        editHeader(bytes, [](Header &header) { header.e_phentsize = 32; });
    }) << ModuleDefect::BadHeader;
    QTest::newRow("no program headers: nothing to map") << Mutation([](QByteArray &bytes) {
        editHeader(bytes, [](Header &header) { header.e_phnum = 0; });
    }) << ModuleDefect::BadHeader;
    QTest::newRow("section header entries of another size") << Mutation([](QByteArray &bytes) {
        editHeader(bytes, [](Header &header) { header.e_shentsize = 40; });
    }) << ModuleDefect::BadHeader;
    QTest::newRow("the section names beyond the section table") << Mutation([](QByteArray &bytes) {
        editHeader(bytes, [](Header &header) { header.e_shstrndx = header.e_shnum; });
    }) << ModuleDefect::BadHeader;
    QTest::newRow("the program header table beyond the end") << Mutation([](QByteArray &bytes) {
        editHeader(bytes, [&](Header &header) { header.e_phoff = quint64(bytes.size()) - 8; });
    }) << ModuleDefect::CutShort;
    QTest::newRow("a segment beyond the end") << Mutation([](QByteArray &bytes) {
        edit<Segment>(bytes, headerOf(bytes).e_phoff,
            [&](Segment &segment) { segment.p_filesz = quint64(bytes.size()) + 1; });
    }) << ModuleDefect::CutShort;
    QTest::newRow("a segment whose end wraps around") << Mutation([](QByteArray &bytes) {
        edit<Segment>(bytes, headerOf(bytes).e_phoff, [](Segment &segment) {
            segment.p_offset = 16;
            segment.p_filesz = ~quint64(0) - 8;
        });
    }) << ModuleDefect::CutShort;
    QTest::newRow("the section table beyond the end") << Mutation([](QByteArray &bytes) {
        editHeader(bytes, [&](Header &header) { header.e_shoff = quint64(bytes.size()) - 10; });
    }) << ModuleDefect::CutShort;
    QTest::newRow("a section beyond the end") << Mutation([](QByteArray &bytes) {
        edit<Section>(bytes, sectionOffset(bytes, 1), [&](Section &section) {
            section.sh_type = SHT_PROGBITS;
            section.sh_offset = quint64(bytes.size());
            section.sh_size = 1;
        });
    }) << ModuleDefect::CutShort;
    QTest::newRow("an empty section at the very end is inside") << Mutation([](QByteArray &bytes) {
        edit<Section>(bytes, sectionOffset(bytes, 1), [&](Section &section) {
            section.sh_type = SHT_PROGBITS;
            section.sh_offset = quint64(bytes.size());
            section.sh_size = 0;
        });
    }) << ModuleDefect::None;
    QTest::newRow("no section table: no identity") << Mutation([](QByteArray &bytes) {
        editHeader(bytes, [](Header &header) { header.e_shnum = 0; });
    }) << ModuleDefect::NoIdentity;
    QTest::newRow("the identity's section under another name: no identity") << Mutation(
        [](QByteArray &bytes) {
            const Header header = headerOf(bytes);
            const Section names = sectionAt(bytes, header.e_shstrndx);
            bytes[qsizetype(names.sh_offset + sectionAt(bytes, identitySection(bytes)).sh_name + 1)]
                = 'A';
        }) << ModuleDefect::NoIdentity;
    QTest::newRow("another version's identity")
        << Mutation([](QByteArray &bytes) { setIdentity(bytes, "0.9.9"); })
        << ModuleDefect::OtherBuild;
    QTest::newRow("an identity without its ending NUL") << Mutation([](QByteArray &bytes) {
        const Section section = sectionAt(bytes, identitySection(bytes));
        setIdentity(bytes, QByteArray(qsizetype(section.sh_size), 'x'));
    }) << ModuleDefect::OtherBuild;
}

void tst_ModuleLoader::fileCheck()
{
    QFETCH(Mutation, mutation);
    QFETCH(ModuleDefect, defect);
    QByteArray bytes = m_module;
    mutation(bytes);
    DescriptorOf file(bytes);
    QCOMPARE(Start::checkModuleFile(file.descriptor(), Start::buildIdentity()).defect, defect);
}

void tst_ModuleLoader::everyCutIsRefused_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("step");

    // Steps prime to the pages and entries, so that the cuts fall everywhere in them. (The
    // modules that every test is built with.)
    QTest::newRow("the activation module") << activationModule << 7;
    QTest::newRow("the sound module") << u"arcolino-sound.so"_s << 509;
}

void tst_ModuleLoader::everyCutIsRefused()
{
    QFETCH(QString, fileName);
    QFETCH(int, step);
    const QByteArray bytes = moduleBytes(fileName);
    QVERIFY(!bytes.isEmpty());
    DescriptorOf file(bytes);
    QCOMPARE(Start::checkModuleFile(file.descriptor(), Start::buildIdentity()).defect,
        ModuleDefect::None);
    QList<qint64> passed;
    for (qint64 cut = bytes.size() - 1; cut >= 0; cut -= cut > 64 ? step : 1) {
        QVERIFY(ftruncate(file.descriptor(), cut) == 0);
        if (Start::checkModuleFile(file.descriptor(), Start::buildIdentity()).defect
            == ModuleDefect::None)
            passed << cut;
    }
    QVERIFY2(
        passed.isEmpty(), qPrintable(u"cuts taken for whole modules: %1"_s.arg(passed.size())));
}

void tst_ModuleLoader::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a folder") << u"folder"_s;
    QTest::newRow("a pipe, which is not waited on") << u"pipe"_s;
    QTest::newRow("a device") << u"device"_s;
}

void tst_ModuleLoader::onlyRegularFilesAreRead()
{
    QFETCH(QString, kind);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray path = QFile::encodeName(folder.filePath(activationModule));
    if (kind == u"folder"_s)
        QVERIFY(mkdir(path.constData(), 0700) == 0);
    else if (kind == u"pipe"_s)
        QVERIFY(mkfifo(path.constData(), 0600) == 0);
    else
        QVERIFY(symlink("/dev/zero", path.constData()) == 0);
    Start::setModuleFolder(QFile::encodeName(folder.path()).constData());
    Start::Module module(activationModule.toUtf8().constData(), Start::Binding::Now);
    QVERIFY(!module.isOpen());
    QVERIFY2(QByteArray(module.failure()).endsWith(" is not a regular file"), module.failure());
}

void tst_ModuleLoader::loaderSaysWhy_data()
{
    QTest::addColumn<Mutation>("mutation");
    QTest::addColumn<QString>("says");

    QTest::newRow("a missing module cannot be opened")
        << Mutation(nullptr) << u" cannot be opened: No such file or directory"_s;
    QTest::newRow("a module cut short names its size")
        << Mutation([](QByteArray &bytes) { bytes.truncate(20000); })
        << u" is cut short: its headers name parts beyond its 20000 bytes"_s;
    QTest::newRow("a module without an identity") << Mutation([](QByteArray &bytes) {
        editHeader(bytes, [](Header &header) { header.e_shnum = 0; });
    }) << u" carries no build identity: it is not of this build of the program"_s;
    QTest::newRow("a module of another build names both builds")
        << Mutation([](QByteArray &bytes) { setIdentity(bytes, QByteArray("0.1.0 Other", 12)); })
        << u" is of another build of the program (0.1.0 Other) than this one (%1)"_s.arg(
               QString::fromUtf8(Start::buildIdentity()));
    QTest::newRow("an identity's unprintable bytes are shown as question marks")
        << Mutation([](QByteArray &bytes) { setIdentity(bytes, QByteArray("0.1.0\x01\n", 8)); })
        << u" is of another build of the program (0.1.0?\?) than this one (%1)"_s.arg(
               QString::fromUtf8(Start::buildIdentity()));
}

void tst_ModuleLoader::loaderSaysWhy()
{
    QFETCH(Mutation, mutation);
    QFETCH(QString, says);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(activationModule);
    if (mutation) {
        QByteArray bytes = m_module;
        mutation(bytes);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    Start::setModuleFolder(QFile::encodeName(folder.path()).constData());
    Start::Module module(activationModule.toUtf8().constData(), Start::Binding::Now);
    QVERIFY(!module.isOpen());
    QVERIFY(!module.entry<void *>("arcolino_activation_activate_on"));
    QCOMPARE(QString::fromLocal8Bit(module.failure()), path + says);
}

void tst_ModuleLoader::loaderOpensAGoodModule()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QFile::copy(QDir(QStringLiteral(ARCOLINO_TEST_MODULE_DIR)).filePath(activationModule),
        folder.filePath(activationModule)));
    Start::setModuleFolder(QFile::encodeName(folder.path()).constData());
    Start::Module module(activationModule.toUtf8().constData(), Start::Binding::Now);
    QVERIFY2(module.isOpen(), module.failure());
    QVERIFY(module.entry<void *>("arcolino_activation_activate_on"));
    QVERIFY(!module.entry<void *>("no_such_entry"));
    QCOMPARE(QString::fromLocal8Bit(module.failure()),
        folder.filePath(activationModule) + u" has no entry no_such_entry"_s);
}

void tst_ModuleLoader::relativeFolderIsRefused()
{
    Start::setModuleFolder(ARCOLINO_TEST_MODULE_DIR + std::strlen(ARCOLINO_TEST_MODULE_DIR) - 3);
    Start::Module module(activationModule.toUtf8().constData(), Start::Binding::Now);
    QVERIFY(!module.isOpen());
    QCOMPARE(QString::fromLocal8Bit(module.failure()),
        activationModule + u" is looked for in a folder that is not an absolute path"_s);
}

QTEST_APPLESS_MAIN(tst_ModuleLoader)
#include "tst_moduleloader.moc"
