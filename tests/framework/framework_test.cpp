// The framework library through its public API only: opening by code names,
// what names are refused and why, where modules are looked for, and the
// iconv conventions of the calls it passes through to the module.
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "call_result.h"
#include "icvframework.h"

namespace fs = std::filesystem;

namespace {

using icv_test::FAIL;

// Converts all of in with one call and enough room.
struct Result {
    // What icvf_convert returned: FAIL, or the count of non-identical conversions. The engine's
    // module counts these in input bytes, so one U+20AC (E2 82 AC) adds 3, not 1.
    size_t ret;
    // errno as the call left it. It is cleared before the call, so it says something mainly when
    // ret is FAIL.
    int err;
    std::string out;
    // Input bytes not consumed. After a failure the character that stopped the call is still among
    // them: "a", FF, "b" leaves 2.
    size_t in_left;
};

// The output length is derived from how far the call counted ol down, so out holds exactly what
// was written, also after a failure. Example: "abc" and a three-byte character with room 4 write 3
// bytes; the character needs 2 and only 1 is left, so ol is 1 and out is resized to 4 - 1 = 3.
Result convert(icvf_t cd, const std::string &in, size_t room = 256)
{
    std::string buf(room, '\0');
    // As in iconv, the input is passed as char **, so the const has to be cast away.
    char *ip = const_cast<char *>(in.data());
    size_t il = in.size();
    char *op = buf.data();
    size_t ol = room;
    errno = 0;
    size_t r = icvf_convert(cd, &ip, &il, &op, &ol);
    // Saved before anything else runs, since a later library call may overwrite errno.
    int err = errno;
    buf.resize(room - ol);
    return {r, err, buf, il};
}

// Reads the converter's flags back through the public call. It starts from -1 so that a call that
// stores nothing cannot pass for flags 0, and it uses EXPECT because gtest's ASSERT macros need a
// function returning void.
int behaviour(icvf_t cd)
{
    int flags = -1;
    EXPECT_EQ(icvf_control(cd, CTL_GET_BEHAVIOR, &flags), 0);
    return flags;
}

// A scratch directory, removed at the end of the test.
struct TempDir {
    fs::path path;
    TempDir()
    {
        // mkdtemp writes the chosen name over the X characters, so the template must be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/icvf-test-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string str() const { return path.string(); }
};

// Sets a variable for one scope, or removes it when value is null. The end of the scope leaves the
// variable unset whatever it held before, so two of these for the same name do not nest.
struct EnvVar {
    std::string name;
    EnvVar(const char *n, const char *value) : name(n)
    {
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~EnvVar() { unsetenv(name.c_str()); }
};

// Each spelling, in any case or as an alias, must lead to the same module file and the same
// conversion.
TEST(Open, AcceptsTheSpellingsUsersType)
{
    // Target first, then source, in the argument order of icvf_open.
    static const char *const pairs[][2] = {
        {"GB2312", "UTF-8"},   {"gb2312", "utf-8"},    {"EUC-CN", "UTF8"},
        {"euc-cn", "utf8"},    {"EUCCN", "Utf-8"},     {"CSGB2312", "UTF-8"},
        {"csgb2312", "uTf8"},  {"Gb2312", "UTF-8//"},
    };
    for (const auto &p : pairs) {
        SCOPED_TRACE(std::string(p[1]) + " -> " + p[0]);
        icvf_t cd = icvf_open(p[0], p[1]);
        ASSERT_NE(cd, ICVF_OPEN_FAILED) << icvf_error();
        EXPECT_EQ(behaviour(cd), 0);
        // E4 B8 AD is U+4E2D, which GB2312 encodes as D6 D0; the "a" in front shows that ASCII
        // passes unchanged.
        Result r = convert(cd, "a\xE4\xB8\xAD");
        EXPECT_EQ(r.ret, 0u);
        EXPECT_EQ(r.out, "a\xD6\xD0");
        // The file name is built from the canonical names, not from what the caller typed, so
        // "euc-cn" and "utf8" end at this file too.
        EXPECT_EQ(fs::path(icvf_module_file(cd)).filename(), "UTF-8%GB2312.so");
        EXPECT_EQ(icvf_close(cd), 0);
    }
}

TEST(Open, SuffixesOfTheTargetSetFlags)
{
    // //IGNORE stands for two flags: one drops illegal input, the other drops valid characters
    // that the target lacks.
    constexpr int DISCARD = BEHAV_ILLEGAL_DISCARD | BEHAV_NONID_DISCARD;
    static const struct {
        const char *to;
        int flags;
    } cases[] = {
        {"GB2312//TRANSLIT", BEHAV_TRANSLIT},
        {"GB2312//IGNORE", DISCARD},
        {"gb2312//translit", BEHAV_TRANSLIT},
        {"GB2312//TRANSLIT//IGNORE", BEHAV_TRANSLIT | DISCARD},
        {"EUC-CN//IGNORE//TRANSLIT", BEHAV_TRANSLIT | DISCARD},
        {"GB2312//TRANSLIT,IGNORE", BEHAV_TRANSLIT | DISCARD},
        {"GB2312//", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.to);
        icvf_t cd = icvf_open(c.to, "UTF-8");
        ASSERT_NE(cd, ICVF_OPEN_FAILED) << icvf_error();
        EXPECT_EQ(behaviour(cd), c.flags);
        icvf_close(cd);
    }
    // Flags of the caller add to those of the suffixes.
    icvf_t cd = icvf_open_flags("GB2312//TRANSLIT", "UTF-8", BEHAV_ILLEGAL_HEX);
    ASSERT_NE(cd, ICVF_OPEN_FAILED) << icvf_error();
    EXPECT_EQ(behaviour(cd), BEHAV_TRANSLIT | BEHAV_ILLEGAL_HEX);
    // With BEHAV_ILLEGAL_HEX the byte FF is written as the text "IL--FF" instead of stopping the
    // call.
    EXPECT_EQ(convert(cd, "a\xFF").out, "aIL--FF");
    icvf_close(cd);

    // //IGNORE reaches the module: illegal input and U+20AC are dropped.
    cd = icvf_open("GB2312//IGNORE", "UTF-8");
    ASSERT_NE(cd, ICVF_OPEN_FAILED);
    // The literal is split before "b" because a hex escape takes every hex digit that follows:
    // "\xACb" would be read as one escape.
    Result r = convert(cd, "a\xFF\xE2\x82\xAC" "b");
    EXPECT_EQ(r.out, "ab");
    // Only the three bytes of U+20AC count as non-identical; the dropped illegal byte FF adds
    // nothing.
    EXPECT_EQ(r.ret, 3u);
    icvf_close(cd);
}

TEST(Open, RefusesCodeNamesThatCouldChooseAFile)
{
    // One character over the limit. The row that uses it expects the limit spelled out as 64 in
    // the message, so that text has to follow ICVF_MAX_CODE_NAME.
    const std::string long_name(ICVF_MAX_CODE_NAME + 1, 'A');
    // The rows also fix which reason is given when several apply. "../GB2312" holds both ".." and
    // "/" and must be refused for "..", and so must the libc path, which has a "%" as well. A "%"
    // is refused because it separates source and target in a module's file name.
    static const struct {
        const char *to;
        const char *from;
        const char *why;
    } cases[] = {
        {"../GB2312", "UTF-8", "it contains \"..\""},
        {"GB2312", "..", "it contains \"..\""},
        {"GB2312", "../../lib/x86_64-linux-gnu/libc.so.6%", "it contains \"..\""},
        {"GB/2312", "UTF-8", "it contains \"/\""},
        {"GB2312", "/etc/passwd", "it contains \"/\""},
        {"GB2312//TRANSLIT/x", "UTF-8", "it contains \"/\""},
        {"GB2312", "UTF-8%GB2312", "it contains \"%\""},
        {"GB2312\n", "UTF-8", "control character 0x0A"},
        {"GB2312", "UTF\x1b[2J-8", "control character 0x1B"},
        {"GB\xC3\xA9", "UTF-8", "non-ASCII byte 0xC3"},
        {"GB*", "UTF-8", "it contains \"*\""},
        {"GB2312 ", "UTF-8", "it contains \" \""},
        {"", "UTF-8", "it is empty"},
        {"//TRANSLIT", "UTF-8", "before \"//\" is empty"},
        {"GB2312//FOO", "UTF-8", "unknown suffix \"//FOO\""},
        {"GB2312", "UTF-8//TRANSLIT", "apply to the target code only"},
        {long_name.c_str(), "UTF-8", "longer than 64 characters"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        errno = 0;
        icvf_t cd = icvf_open(c.to, c.from);
        EXPECT_EQ(cd, ICVF_OPEN_FAILED);
        EXPECT_EQ(errno, EINVAL);
        // Copied at once, because later calls into the framework may replace the thread's message.
        std::string msg = icvf_error();
        EXPECT_NE(msg.find("invalid code name"), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.why), std::string::npos) << msg;
        // Messages never carry the raw control bytes of a name.
        for (char ch : msg)
            EXPECT_FALSE((unsigned char)ch < 0x20 || (unsigned char)ch >= 0x7F) << msg;
        // Reached with an open converter only if the expectation above failed; closing it keeps
        // the remaining rows from running with a leaked one.
        if (cd != ICVF_OPEN_FAILED)
            icvf_close(cd);
    }
    // A null name is refused with EINVAL like a malformed one.
    EXPECT_EQ(icvf_open("GB2312", nullptr), ICVF_OPEN_FAILED);
    EXPECT_EQ(errno, EINVAL);
}

TEST(Open, CheckCodeNameSeesBytesAfterANul)
{
    EXPECT_EQ(icvf_check_code_name("GB2312", 6), 0);
    // The length covers the whole name with its suffix: 6 + 2 + 8 = 16.
    EXPECT_EQ(icvf_check_code_name("GB2312//TRANSLIT", 16), 0);
    errno = 0;
    // The 8 bytes are "GB", NUL, "/../x". A check that stopped at the NUL would see only "GB" and
    // accept the name, hence the explicit length.
    EXPECT_EQ(icvf_check_code_name("GB\0/../x", 8), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_NE(std::string(icvf_error()).find("NUL"), std::string::npos) << icvf_error();
}

// The names here are well formed, so the refusal comes from the search and its message must help
// the user: the direction, the file name looked for and the directory searched.
TEST(Open, UnknownPairSaysWhatWasLookedFor)
{
    errno = 0;
    EXPECT_EQ(icvf_open("LATIN1", "UTF-8"), ICVF_OPEN_FAILED);
    EXPECT_EQ(errno, EINVAL);
    std::string msg = icvf_error();
    EXPECT_NE(msg.find("no module converts from UTF-8 to LATIN1"), std::string::npos) << msg;
    EXPECT_NE(msg.find("UTF-8%LATIN1.so"), std::string::npos) << msg;
    EXPECT_NE(msg.find(ICV_TEST_MODULE_DIR), std::string::npos) << msg;
    // The reverse direction is another module: its name is looked for.
    TempDir empty;
    const std::string path = empty.str();
    icvf_open_options opt = {path.c_str(), 0};
    // The target comes first, so this asks for GB2312 to UTF-8. The empty directory ensures that
    // nothing is found, and the message must name the file with the two codes swapped.
    EXPECT_EQ(icvf_open_with("UTF-8", "GB2312", &opt), ICVF_OPEN_FAILED);
    EXPECT_NE(std::string(icvf_error()).find("GB2312%UTF-8.so"), std::string::npos);
}

TEST(ModulePath, DefaultIsTheBuildTreesModuleDirectory)
{
    ASSERT_NE(icvf_default_module_dir(), nullptr);
    // Both sides are resolved first, so a symbolic link or a ".." in either spelling of the
    // directory makes no difference.
    EXPECT_EQ(fs::canonical(icvf_default_module_dir()), fs::canonical(ICV_TEST_MODULE_DIR));
    // The variable may be set in the environment the tests run in; it has to be gone for the
    // default to show.
    EnvVar unset(ICVF_MODULE_PATH_ENV, nullptr);
    EXPECT_STREQ(icvf_module_path(), icvf_default_module_dir());
}

// Three sources of the module path are told apart by where the module is found: an empty
// directory, a directory with a copy of the module, and the build tree. Since the copy converts
// just like the original, the file reported by icvf_module_file is what identifies the source.
TEST(ModulePath, OptionThenEnvironmentThenDefault)
{
    TempDir empty;
    TempDir other;
    fs::copy_file(ICV_TEST_MODULE_FILE, other.path / "UTF-8%GB2312.so");
    const std::string other_module = (other.path / "UTF-8%GB2312.so").string();

    {
        EnvVar env(ICVF_MODULE_PATH_ENV, empty.str().c_str());
        EXPECT_STREQ(icvf_module_path(), empty.str().c_str());
        // A path from the environment replaces the default instead of adding to it; otherwise the
        // build tree's module would be found here.
        EXPECT_EQ(icvf_open("GB2312", "UTF-8"), ICVF_OPEN_FAILED);
        EXPECT_NE(std::string(icvf_error()).find(empty.str()), std::string::npos);

        // The caller's option wins over the environment; empty entries and
        // directories without the module are passed over.
        std::string path = "::" + empty.str() + ":/nonexistent:" + other.str();
        icvf_open_options opt = {path.c_str(), 0};
        icvf_t cd = icvf_open_with("GB2312", "UTF-8", &opt);
        ASSERT_NE(cd, ICVF_OPEN_FAILED) << icvf_error();
        // Compared as plain text: the file is reported as the path entry joined to the file name.
        EXPECT_EQ(std::string(icvf_module_file(cd)), other_module);
        icvf_close(cd);
    }
    {
        EnvVar env(ICVF_MODULE_PATH_ENV, other.str().c_str());
        icvf_t cd = icvf_open("GB2312", "UTF-8");
        ASSERT_NE(cd, ICVF_OPEN_FAILED) << icvf_error();
        EXPECT_EQ(std::string(icvf_module_file(cd)), other_module);
        icvf_close(cd);
    }
    {
        // Set but empty: as if unset.
        EnvVar env(ICVF_MODULE_PATH_ENV, "");
        icvf_t cd = icvf_open("GB2312", "UTF-8");
        ASSERT_NE(cd, ICVF_OPEN_FAILED) << icvf_error();
        EXPECT_EQ(fs::canonical(icvf_module_file(cd)), fs::canonical(ICV_TEST_MODULE_FILE));
        icvf_close(cd);
    }
}

// The name on disk is in lower case while the canonical names are in upper case, and the request
// uses aliases in yet another spelling. The open must match all three, and icvf_module_file must
// report the name as it is on disk.
TEST(ModulePath, ModuleFileNamesMatchInAnyCase)
{
    TempDir dir;
    fs::copy_file(ICV_TEST_MODULE_FILE, dir.path / "utf-8%gb2312.so");
    const std::string path = dir.str();
    icvf_open_options opt = {path.c_str(), 0};
    icvf_t cd = icvf_open_with("EUC-CN", "UTF8", &opt);
    ASSERT_NE(cd, ICVF_OPEN_FAILED) << icvf_error();
    EXPECT_EQ(fs::path(icvf_module_file(cd)).filename(), "utf-8%gb2312.so");
    EXPECT_EQ(convert(cd, "\xE4\xB8\xAD").out, "\xD6\xD0");
    icvf_close(cd);
}

TEST(ModulePath, BrokenModulesAreReportedNotUsed)
{
    TempDir dir;
    // A real shared object that loads but lacks an entry point, so it is found out only when its
    // symbols are looked up.
    fs::copy_file(ICV_TEST_PARTIAL_MODULE, dir.path / "UTF-8%GB2312.so");
    // The temporary stream is destroyed at the end of this statement, which writes the text out
    // before the module is opened below.
    std::ofstream(dir.path / "UTF-8%LATIN1.so") << "not a shared object\n";
    const std::string path = dir.str();
    icvf_open_options opt = {path.c_str(), 0};

    errno = 0;
    EXPECT_EQ(icvf_open_with("GB2312", "UTF-8", &opt), ICVF_OPEN_FAILED);
    EXPECT_EQ(errno, EINVAL);
    std::string msg = icvf_error();
    EXPECT_NE(msg.find("lacks the entry point _icv_iconvstr"), std::string::npos) << msg;

    EXPECT_EQ(icvf_open_with("LATIN1", "UTF-8", &opt), ICVF_OPEN_FAILED);
    msg = icvf_error();
    EXPECT_NE(msg.find("cannot load the module"), std::string::npos) << msg;
}

// Where the module's segments end in its file: a copy cut there still
// has everything the loader maps.
size_t end_of_segments(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    // ElfW picks the structures of the running program's word size, so this reads only modules
    // built for the same class.
    ElfW(Ehdr) eh;
    in.read(reinterpret_cast<char *>(&eh), sizeof eh);
    // Takes the furthest end over all program headers, as they need not be sorted by offset. A
    // segment at offset 8192 with 1280 bytes in the file ends at 9472.
    size_t end = 0;
    // Testing the stream first keeps eh from being used when the header could not be read.
    for (int i = 0; in && i < eh.e_phnum; i++) {
        ElfW(Phdr) ph;
        in.seekg((std::streamoff)(eh.e_phoff + (size_t)i * eh.e_phentsize));
        in.read(reinterpret_cast<char *>(&ph), sizeof ph);
        end = std::max(end, (size_t)(ph.p_offset + ph.p_filesz));
    }
    // 0 stands for a failed read; the caller's check for a minimum size then catches it.
    return in ? end : 0;
}

// A copy of the first size bytes of from.
void copy_prefix(const std::string &from, const fs::path &to, size_t size)
{
    std::ifstream in(from, std::ios::binary);
    std::string bytes(size, '\0');
    in.read(bytes.data(), (std::streamsize)size);
    // The source must be at least size bytes long. A failed ASSERT leaves only this helper, not
    // the test that called it.
    ASSERT_EQ((size_t)in.gcount(), size);
    std::ofstream(to, std::ios::binary).write(bytes.data(), (std::streamsize)size);
}

// Opens UTF-8 -> GB2312 from dir alone, which must fail with EINVAL; the
// message.
std::string refusal(const std::string &dir)
{
    // The options hold a pointer into dir, so dir has to live until the open returns.
    icvf_open_options opt = {dir.c_str(), 0};
    errno = 0;
    EXPECT_EQ(icvf_open_with("GB2312", "UTF-8", &opt), ICVF_OPEN_FAILED);
    EXPECT_EQ(errno, EINVAL);
    return icvf_error();
}

// A module file cut short (an install or copy that stopped) would make the
// loader touch pages past the end of the file, which ends the process with
// SIGBUS; it is refused before it is loaded.
TEST(ModulePath, ModulesCutShortAreRefused)
{
    const size_t segments = end_of_segments(ICV_TEST_MODULE_FILE);
    // Guards the list below: its largest fixed size is 100000, so every entry cuts into the
    // segments only if they end beyond that.
    ASSERT_GT(segments, 100000u);
    // From an empty file through part of the ELF header, exactly the header, and cuts inside the
    // segments, up to a single missing byte.
    const size_t sizes[] = {0, 16, sizeof(ElfW(Ehdr)), 200, 1000, 4096, 20000, 65536, 100000,
                            segments - 1};
    for (size_t size : sizes) {
        SCOPED_TRACE("first " + std::to_string(size) + " bytes");
        TempDir dir;
        copy_prefix(ICV_TEST_MODULE_FILE, dir.path / "UTF-8%GB2312.so", size);
        const std::string path = dir.str();
        const std::string msg = refusal(path);
        EXPECT_NE(msg.find("cannot load the module " + path + "/UTF-8%GB2312.so"),
                  std::string::npos) << msg;
        // A file shorter than the ELF header cannot be judged by its program headers, so for sizes
        // such as 0 and 16 only the general message is required.
        if (size >= sizeof(ElfW(Ehdr))) {
            EXPECT_NE(msg.find("is not a complete module"), std::string::npos) << msg;
        }

        // The one-shot call by names loads the same way.
        EnvVar env(ICVF_MODULE_PATH_ENV, path.c_str());
        char out[8];
        size_t il = 1, ol = sizeof out;
        errno = 0;
        // This call takes names but no options, so the directory has to reach it through the
        // environment.
        EXPECT_EQ(icvf_convert_string("GB2312", "UTF-8", "a", &il, out, &ol, 0), FAIL);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_NE(std::string(icvf_error()).find("cannot load the module"), std::string::npos);
    }

    // Cut where its segments end, nothing the loader needs is missing.
    TempDir dir;
    // The loader works from the program headers; whatever lies behind the last segment, such as
    // section headers, is not needed to run the module. This shows that the check refuses no more
    // than it has to.
    copy_prefix(ICV_TEST_MODULE_FILE, dir.path / "UTF-8%GB2312.so", segments);
    const std::string path = dir.str();
    icvf_open_options opt = {path.c_str(), 0};
    icvf_t cd = icvf_open_with("GB2312", "UTF-8", &opt);
    ASSERT_NE(cd, ICVF_OPEN_FAILED) << icvf_error();
    EXPECT_EQ(convert(cd, "a\xE4\xB8\xAD").out, "a\xD6\xD0");
    icvf_close(cd);
}

// Shared objects that are whole but not modules of this machine.
TEST(ModulePath, ElfFilesOfAnotherKindAreRefused)
{
    std::ifstream in(ICV_TEST_MODULE_FILE, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Every row patches a byte inside the ELF header, so the file must be longer than that.
    ASSERT_GT(module.size(), sizeof(ElfW(Ehdr)));
    // Each row changes one byte of an otherwise complete module. On a little-endian machine the
    // low byte is enough for the two-byte fields: e_type goes from 3 (ET_DYN) to 2 (ET_EXEC).
    // Setting byte 3 of e_phoff to 7F turns an offset of 64 into 64 + 2130706432, far past the end
    // of the file. Offset 1 is the "E" of the ELF magic.
    static const struct {
        const char *what;
        size_t offset;
        unsigned char value;
        const char *why;
    } cases[] = {
        {"another class", EI_CLASS, ELFCLASSNONE, "for another class of machine"},
        {"another byte order", EI_DATA, ELFDATANONE, "for another class of machine"},
        {"a program, not a shared object", offsetof(ElfW(Ehdr), e_type), ET_EXEC,
         "not a shared object"},
        {"another machine", offsetof(ElfW(Ehdr), e_machine), EM_NONE,
         "for another class of machine"},
        {"program headers of another size", offsetof(ElfW(Ehdr), e_phentsize), 1,
         "program headers are not those of a shared object"},
        {"program headers past the end", offsetof(ElfW(Ehdr), e_phoff) + 3, 0x7f,
         "is not a complete module"},
        {"not ELF", 1, 'X', "not an ELF file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string bytes = module;
        bytes[c.offset] = (char)c.value;
        std::ofstream(dir.path / "UTF-8%GB2312.so", std::ios::binary) << bytes;
        const std::string msg = refusal(dir.str());
        EXPECT_NE(msg.find("cannot load the module"), std::string::npos) << msg;
        // The specific reason matters: without it a row could pass because the file was refused by
        // some other check.
        EXPECT_NE(msg.find(c.why), std::string::npos) << msg;
    }
}

// All calls share one converter, so each step also shows that a failure before it left no state
// behind that changes the next conversion.
TEST(Convert, FollowsIconvConventions)
{
    icvf_t cd = icvf_open("GB2312", "UTF-8");
    ASSERT_NE(cd, ICVF_OPEN_FAILED) << icvf_error();

    Result r = convert(cd, "a\xFF" "b");
    EXPECT_EQ(r.ret, FAIL);
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(r.out, "a");
    EXPECT_EQ(r.in_left, 2u);

    // The first two bytes of a three-byte character at the end of the input are incomplete, not
    // illegal: EINVAL, with both bytes left for the caller to put before the next piece.
    r = convert(cd, "a\xE4\xB8");
    EXPECT_EQ(r.ret, FAIL);
    EXPECT_EQ(r.err, EINVAL);
    EXPECT_EQ(r.in_left, 2u);

    // After "abc" one byte of room is left and the character needs two. Nothing of it is written,
    // and its three input bytes stay unread.
    r = convert(cd, "abc\xE4\xB8\xAD", 4);
    EXPECT_EQ(r.ret, FAIL);
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(r.out, "abc");
    EXPECT_EQ(r.in_left, 3u);

    // The count of a call that failed: U+20AC (3 bytes) before the stop.
    r = convert(cd, "\xE2\x82\xAC\xFF");
    EXPECT_EQ(r.ret, FAIL);
    EXPECT_EQ(r.out, "?");
    // The return value is FAIL and cannot carry a count, so the 3 bytes replaced by "?" before the
    // stop are available only through this call.
    EXPECT_EQ(icvf_non_identical_count(cd), 3u);
    // U+20AC is 3 bytes and U+00E4 is 2, and GB2312 lacks both: 5. The count starts afresh with
    // each call, or it would be 8 here.
    r = convert(cd, "\xE2\x82\xAC\xC3\xA4");
    EXPECT_EQ(r.ret, 5u);
    EXPECT_EQ(icvf_non_identical_count(cd), 5u);

    // Flush: nothing pending, nothing written.
    char buf[8];
    char *op = buf;
    size_t ol = sizeof buf;
    EXPECT_EQ(icvf_convert(cd, nullptr, nullptr, &op, &ol), 0u);
    EXPECT_EQ(ol, sizeof buf);

    int x = 0;
    errno = 0;
    // A request the converter does not know gives ENOTSUP, while a known request with a null
    // argument, below, gives EINVAL.
    EXPECT_EQ(icvf_control(cd, 99, &x), -1);
    EXPECT_NE(std::string(icvf_error()).find("request 99"), std::string::npos) << icvf_error();
    EXPECT_EQ(errno, ENOTSUP);
    errno = 0;
    EXPECT_EQ(icvf_control(cd, CTL_GET_BEHAVIOR, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    x = BEHAV_ILLEGAL_SUBST;
    // The policy of an open converter can change between calls: the same input that stopped with
    // EILSEQ above now gives "?" and goes on.
    EXPECT_EQ(icvf_control(cd, CTL_SET_BEHAVIOR, &x), 0);
    EXPECT_EQ(convert(cd, "a\xFF" "b").out, "a?b");
    EXPECT_EQ(icvf_close(cd), 0);
}

TEST(Convert, EachFailureLeavesItsMessage)
{
    icvf_t cd = icvf_open("GB2312", "UTF-8");
    ASSERT_NE(cd, ICVF_OPEN_FAILED) << icvf_error();
    static const struct {
        const char *in;
        size_t room;
        int err;
        const char *message;
    } cases[] = {
        {"a\xFF", 16, EILSEQ, "illegal input sequence"},
        {"a\xE4\xB8", 16, EINVAL, "incomplete character"},
        {"abc", 2, E2BIG, "not enough room in the output"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // A message from before must not be what is seen.
        EXPECT_EQ(icvf_open("GB2312", "../x"), ICVF_OPEN_FAILED);
        // The open just before failed on purpose and left a different message, so finding
        // c.message afterwards proves that this call wrote it.
        Result r = convert(cd, c.in, c.room);
        EXPECT_EQ(r.ret, FAIL);
        EXPECT_EQ(r.err, c.err);
        EXPECT_NE(std::string(icvf_error()).find(c.message), std::string::npos) << icvf_error();
        // A later success leaves the last failure's message.
        EXPECT_EQ(convert(cd, "ok").ret, 0u);
        EXPECT_NE(std::string(icvf_error()).find(c.message), std::string::npos) << icvf_error();
    }
    const char in[] = "\xFF";
    char out[8];
    size_t il = 1, ol = sizeof out;
    // The one-shot call through an open converter must leave its message in the same way as
    // icvf_convert.
    EXPECT_EQ(icvf_convert_string_of(cd, in, &il, out, &ol, 0), FAIL);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_NE(std::string(icvf_error()).find("illegal input sequence"), std::string::npos);
    icvf_close(cd);
}

// Null and the value a failed open returns are both refused by every call before the handle is
// used, so a caller who misses a failed open gets EBADF.
TEST(Convert, BadHandlesAreEbadf)
{
    for (icvf_t cd : {(icvf_t) nullptr, ICVF_OPEN_FAILED}) {
        char in[] = "a";
        char *ip = in;
        size_t il = 1;
        char out[4];
        char *op = out;
        size_t ol = sizeof out;
        int x;
        errno = 0;
        EXPECT_EQ(icvf_convert(cd, &ip, &il, &op, &ol), FAIL);
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_EQ(icvf_control(cd, CTL_GET_BEHAVIOR, &x), -1);
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_EQ(icvf_close(cd), -1);
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(icvf_module_file(cd), nullptr);
    }
}

TEST(OneShot, ThroughNamesAndThroughAnOpenConverter)
{
    const char in[] = "ab\0cd";
    char out[10];
    size_t il = 5, ol = sizeof out;
    // Without BEHAV_SKIP_NUL a one-shot conversion ends at the first NUL, which is neither written
    // nor consumed: of 5 bytes "ab" is taken and 3 remain, the NUL among them.
    EXPECT_EQ(icvf_convert_string("GB2312", "utf8", in, &il, out, &ol, 0), 0u);
    EXPECT_EQ(std::string(out, sizeof out - ol), "ab");
    EXPECT_EQ(il, 3u);

    icvf_t cd = icvf_open("GB2312", "UTF-8");
    ASSERT_NE(cd, ICVF_OPEN_FAILED);
    il = 5;
    ol = sizeof out;
    // With BEHAV_SKIP_NUL the NUL is consumed but not written, so all 5 bytes are read and 4 come
    // out.
    EXPECT_EQ(icvf_convert_string_of(cd, in, &il, out, &ol, BEHAV_SKIP_NUL), 0u);
    EXPECT_EQ(std::string(out, sizeof out - ol), "abcd");
    EXPECT_EQ(il, 0u);

    // An incomplete character at the end becomes "?" with BEHAV_ILLEGAL_SUBST.
    il = 3;
    ol = sizeof out;
    EXPECT_EQ(icvf_convert_string_of(cd, "a\xE4\xB8", &il, out, &ol, BEHAV_ILLEGAL_SUBST), 0u);
    EXPECT_EQ(std::string(out, sizeof out - ol), "a?");
    icvf_close(cd);

    il = 1;
    ol = sizeof out;
    errno = 0;
    // The names are checked here just as in an open, so "../x" cannot reach the file search.
    EXPECT_EQ(icvf_convert_string("../x", "UTF-8", "a", &il, out, &ol, 0), FAIL);
    EXPECT_EQ(errno, EINVAL);
}

// The suffixes of the target reach the one-shot conversion, with the one-shot
// rules for NUL and a cut-off end kept.
TEST(OneShot, HonoursTheSuffixesOfTheTarget)
{
    // Transliteration needs a data file that may not be readable where the tests run; the row that
    // depends on it is skipped then.
    const bool translit = access(ICV_TEST_TRANSLIT_PATH, R_OK) == 0;
    const std::string fanti = "\xE7\xB9\x81\xE9\xAB\x94";  // U+7E41 U+9AD4
    static const struct {
        const char *to;
        // A std::string because some inputs contain NUL bytes; those rows give the length
        // explicitly.
        std::string in;
        // Passed to the call in addition to what the suffixes of the target set.
        int flags;
        // FAIL, or the non-identical count in input bytes. A transliterated character counts too:
        // 體 gives 3 even though 体 is written for it.
        size_t ret;
        // Compared only in rows whose ret is FAIL.
        int err;
        std::string out;
        // Input bytes left over. Where a NUL ends the conversion it is counted here: "a", U+20AC,
        // NUL, "b" leaves 2.
        size_t in_left;
    } cases[] = {
        // 繁 is in GB2312, 體 is not; transliterated it is 体 (CC E5).
        {"GB2312", fanti, 0, 3, 0, "\xB7\xB1?", 0},
        {"GB2312//TRANSLIT", fanti, 0, 3, 0, "\xB7\xB1\xCC\xE5", 0},
        {"GB2312//IGNORE", fanti + "\xFF" "a", 0, 3, 0, "\xB7\xB1" "a", 0},
        {"GB2312//IGNORE", "a\xE2\x82\xAC" "b", 0, 3, 0, "ab", 0},
        // NUL: the end, or skipped with BEHAV_SKIP_NUL.
        {"GB2312//IGNORE", std::string("a\xE2\x82\xAC\0b", 6), 0, 3, 0, "a", 2},
        {"GB2312//IGNORE", std::string("a\xE2\x82\xAC\0b\0", 7), BEHAV_SKIP_NUL, 3, 0, "ab", 0},
        // A character cut off at the end: EINVAL, or "?" with ILLEGAL_SUBST.
        {"GB2312//TRANSLIT", "a\xE4\xB8", 0, FAIL, EINVAL, "a", 2},
        {"GB2312//TRANSLIT", "a\xE4\xB8", BEHAV_ILLEGAL_SUBST, 0, 0, "a?", 0},
        {"GB2312//TRANSLIT", std::string("a\xE4\xB8\0b", 5), BEHAV_ILLEGAL_SUBST | BEHAV_SKIP_NUL,
         0, 0, "a?b", 0},
        {"GB2312//TRANSLIT", "a\xFF" "b", BEHAV_ILLEGAL_SUBST, 0, 0, "a?b", 0},
        {"GB2312//TRANSLIT", "a\xFF" "b", 0, FAIL, EILSEQ, "a", 2},
        // A character cut by a NUL is illegal, not incomplete: the input
        // goes on after it.
        {"GB2312//TRANSLIT", std::string("a\xE4\xB8\0b", 5), 0, FAIL, EILSEQ, "a", 4},
        {"GB2312//TRANSLIT", std::string("a\xE4\xB8\0b", 5), BEHAV_SKIP_NUL, FAIL, EILSEQ, "a", 4},
        {"GB2312//IGNORE", std::string("a\xE4\xB8\0b", 5), BEHAV_SKIP_NUL, 0, 0, "ab", 0},
        // The one-shot rules put the cut-off end under the policy for
        // illegal input, and //IGNORE's takes precedence over "?".
        {"GB2312//IGNORE", "a\xE4\xB8", 0, 0, 0, "a", 0},
        {"GB2312//IGNORE", "a\xE4\xB8", BEHAV_ILLEGAL_SUBST, 0, 0, "a", 0},
        {"GB2312//IGNORE", "a\xFF" "b", BEHAV_ILLEGAL_SUBST, 0, 0, "ab", 0},
        // What the module still owes at the end is written.
        {"GB2312//TRANSLIT", "", 0, 0, 0, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.to) + " flags " + std::to_string(c.flags) + " in " + c.in);
        // Recognises the row by its expected output CC E5, which only the transliteration table
        // can produce; the other //TRANSLIT rows run without it.
        if (!translit && std::string(c.out).find("\xCC\xE5") != std::string::npos)
            continue;
        char out[32];
        size_t il = c.in.size(), ol = sizeof out;
        errno = 0;
        size_t r = icvf_convert_string(c.to, "UTF-8", c.in.data(), &il, out, &ol, c.flags);
        EXPECT_EQ(r, c.ret) << icvf_error();
        if (c.ret == FAIL) {
            EXPECT_EQ(errno, c.err);
        }
        EXPECT_EQ(std::string(out, sizeof out - ol), c.out);
        EXPECT_EQ(il, c.in_left);
    }
    // Too little room: E2BIG, the counts say how far it got.
    const std::string fanfan = "\xE7\xB9\x81\xE7\xB9\x81";
    char out[3];
    // Two characters of three input bytes each, with room for 3 output bytes. The first takes 2,
    // the second does not fit in the 1 that is left, so 3 input bytes and 1 output byte remain.
    size_t il = fanfan.size(), ol = sizeof out;
    EXPECT_EQ(icvf_convert_string("GB2312//IGNORE", "UTF-8", fanfan.data(), &il, out, &ol, 0), FAIL);
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(il, 3u);
    EXPECT_EQ(ol, 1u);
}

// Modules not built on this engine: the framework must not read their
// handles as converter records.
std::string foreign_dir(const char *variant)
{
    // Joined without a separator, so the macro itself has to end with whatever precedes the
    // variant's name.
    return std::string(ICV_TEST_FOREIGN_DIR) + variant;
}

TEST(Foreign, CountIsUnknownForModulesNotBuiltOnTheEngine)
{
    // "copy" has a handle smaller than the engine's record, so reading a count from it would go
    // past its end. "engine_names" has functions named like the engine's and a larger record,
    // which must not be enough to be taken for the engine.
    for (const char *variant : {"copy", "engine_names"}) {
        SCOPED_TRACE(variant);
        const std::string dir = foreign_dir(variant);
        icvf_open_options opt = {dir.c_str(), 0};
        // FOREIGN is no alias the framework knows; the name is used as given to look for the
        // module's file.
        icvf_t cd = icvf_open_with("FOREIGN", "UTF-8", &opt);
        ASSERT_NE(cd, ICVF_OPEN_FAILED) << icvf_error();
        Result r = convert(cd, "a\xE4");
        // The foreign module counts each byte above 7F, here the single E4, and the framework
        // passes its return value through unchanged.
        EXPECT_EQ(r.ret, 1u);
        EXPECT_EQ(r.out, "a\xE4");
        errno = 0;
        EXPECT_EQ(icvf_non_identical_count(cd), FAIL);
        EXPECT_EQ(errno, ENOTSUP);
        EXPECT_NE(std::string(icvf_error()).find("does not report"), std::string::npos);
        icvf_close(cd);
    }
    // Records laid out as the engine's: known by their descriptor pointers
    // naming exported *_desc objects of the module (whatever their names
    // beyond that), not by the names of this module's two descriptors.
    static const struct {
        // Both variants lay out their handle like the engine's converter state and differ in the
        // names of the two exported objects it points at: *_table in one, *_desc in the other.
        const char *variant;
        // What icvf_non_identical_count must return: FAIL where the record is not recognised,
        // otherwise the 2 bytes above 7F that were converted.
        size_t count;
    } records[] = {{"record_table", FAIL}, {"record_desc", 2}};
    for (const auto &rec : records) {
        SCOPED_TRACE(rec.variant);
        const std::string dir = foreign_dir(rec.variant);
        icvf_open_options opt = {dir.c_str(), 0};
        icvf_t cd = icvf_open_with("FOREIGN", "UTF-8", &opt);
        ASSERT_NE(cd, ICVF_OPEN_FAILED) << icvf_error();
        EXPECT_EQ(convert(cd, "a\xE4\xE5").ret, 2u);
        errno = 0;
        EXPECT_EQ(icvf_non_identical_count(cd), rec.count) << icvf_error();
        // On success errno must stay at the 0 set above; only the refusal sets it.
        EXPECT_EQ(errno, rec.count == FAIL ? ENOTSUP : 0);
        icvf_close(cd);
    }
    // The engine's module is known, also from a copy under another name.
    TempDir dir;
    fs::copy_file(ICV_TEST_MODULE_FILE, dir.path / "UTF-8%OTHER.so");
    const std::string path = dir.str();
    icvf_open_options opt = {path.c_str(), 0};
    icvf_t cd = icvf_open_with("OTHER", "UTF-8", &opt);
    ASSERT_NE(cd, ICVF_OPEN_FAILED) << icvf_error();
    // The conversion stops at FF after replacing U+20AC, so the 3 checked next can only come from
    // the converter's record.
    EXPECT_EQ(convert(cd, "\xE2\x82\xAC\xFF").ret, FAIL);
    EXPECT_EQ(icvf_non_identical_count(cd), 3u);
    icvf_close(cd);
}

// The suffixes reach a one-shot conversion through a converter of the
// module marked as one-shot, which only the engine's record can be.
TEST(Foreign, OneShotWithSuffixesNeedsTheEngine)
{
    EnvVar env(ICVF_MODULE_PATH_ENV, foreign_dir("copy").c_str());
    char out[8];
    size_t il = 2, ol = sizeof out;
    // Without suffixes the foreign module can do the one-shot conversion itself, and its count of
    // 1 is returned.
    EXPECT_EQ(icvf_convert_string("FOREIGN", "UTF-8", "a\xE4", &il, out, &ol, 0), 1u)
        << icvf_error();
    EXPECT_EQ(std::string(out, sizeof out - ol), "a\xE4");
    il = 2;
    ol = sizeof out;
    errno = 0;
    // Refused before anything is converted: the checks below require both byte counts to be
    // untouched, so the caller can retry without the suffix.
    EXPECT_EQ(icvf_convert_string("FOREIGN//IGNORE", "UTF-8", "a\xE4", &il, out, &ol, 0), FAIL);
    EXPECT_EQ(errno, ENOTSUP);
    EXPECT_NE(std::string(icvf_error()).find("takes no suffixes"), std::string::npos)
        << icvf_error();
    EXPECT_EQ(il, 2u);
    EXPECT_EQ(ol, sizeof out);
}

// The module returns its failure value with errno at 0. The framework has to supply an errno of
// its own, or the caller would see a failure with no error set.
TEST(Foreign, AnOpenFailingWithoutReasonSaysSo)
{
    const std::string dir = foreign_dir("open_fails");
    // An open with flags and one without must both report it.
    for (int flags : {0, (int)BEHAV_ILLEGAL_SUBST}) {
        icvf_open_options opt = {dir.c_str(), flags};
        errno = 0;
        EXPECT_EQ(icvf_open_with("FOREIGN", "UTF-8", &opt), ICVF_OPEN_FAILED);
        EXPECT_EQ(errno, EINVAL);
        std::string msg = icvf_error();
        EXPECT_NE(msg.find("could not open a converter and gave no reason"), std::string::npos)
            << msg;
        // glibc's text for errno 0 is "Success", which would appear if the message were made from
        // the module's errno.
        EXPECT_EQ(msg.find("Success"), std::string::npos) << msg;
    }
}

struct Listed {
    std::string from, to, file;
    // Compares all three fields; std::find and the comparison of whole vectors below rely on it.
    bool operator==(const Listed &) const = default;
};

// Callback for icvf_list_modules; arg is the vector to fill. The strings are copied, so the
// results do not depend on how long the framework keeps them.
int collect(const char *from, const char *to, const char *file, void *arg)
{
    static_cast<std::vector<Listed> *>(arg)->push_back({from, to, file});
    return 0;
}

TEST(List, FindsModulesInPathOrderThenNameOrder)
{
    std::vector<Listed> found;
    // A null path means the module path an open without options would use.
    ASSERT_EQ(icvf_list_modules(nullptr, collect, &found), 0) << icvf_error();
    const Listed module = {"UTF-8", "GB2312", std::string(ICV_TEST_MODULE_DIR) + "/UTF-8%GB2312.so"};
    EXPECT_NE(std::find(found.begin(), found.end(), module), found.end());

    TempDir dir;
    // Only the first two are listed, and B before Z although Z is created first. Each of the
    // others breaks one rule: no "%", another extension, an empty source code, a space in a code
    // name, or "..".
    for (const char *name : {"Z%A.so", "B%C.so", "noseparator.so", "A%B.txt", "%X.so",
                             "bad name%X.so", "a..b%X.so"})
        std::ofstream(dir.path / name) << "x";
    // Named like modules but no files: passed over, as an open would.
    fs::create_directory(dir.path / "D%IR.so");
    // Opening a FIFO for reading normally blocks until a writer appears, so the listing must find
    // out what it is without opening it that way.
    ASSERT_EQ(mkfifo((dir.path / "F%IFO.so").c_str(), 0600), 0);
    // The link's target does not exist, so there is no file behind it to list.
    fs::create_symlink("nowhere", dir.path / "L%INK.so");
    std::string path = dir.str() + ":" + ICV_TEST_MODULE_DIR;
    found.clear();
    ASSERT_EQ(icvf_list_modules(path.c_str(), collect, &found), 0);
    std::vector<Listed> want = {
        {"B", "C", (dir.path / "B%C.so").string()},
        {"Z", "A", (dir.path / "Z%A.so").string()},
    };
    // Must come before the comparison below, which needs at least two elements to form begin() +
    // 2.
    ASSERT_GE(found.size(), 3u);
    // The scratch directory is first in the path, so its two modules come before those of the
    // module directory, whatever their names.
    EXPECT_EQ(std::vector<Listed>(found.begin(), found.begin() + 2), want);
    EXPECT_NE(std::find(found.begin() + 2, found.end(), module), found.end());

    errno = 0;
    // With no directory that can be read the listing fails instead of reporting an empty success.
    EXPECT_EQ(icvf_list_modules("/nonexistent-a:/nonexistent-b", collect, &found), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_NE(std::string(icvf_error()).find("/nonexistent-b"), std::string::npos);
}

// An empty entry of a module path names no directory: it is passed over,
// neither searched as "/" (the entry joined to the file name) nor as the
// current directory, either of which would widen the search.
TEST(ModulePath, EmptyEntriesAreNotSearched)
{
    TempDir modules, cwd;
    fs::copy_file(ICV_TEST_MODULE_FILE, modules.path / "UTF-8%GB2312.so");
    // A decoy: an open of target CWD can succeed only if the current directory is searched.
    fs::copy_file(ICV_TEST_MODULE_FILE, cwd.path / "UTF-8%CWD.so");
    const fs::path before = fs::current_path();
    fs::current_path(cwd.path);
    // Restores the working directory however the test ends. It is declared after the scratch
    // directories, so it is destroyed first and the process has left cwd before that directory is
    // removed.
    struct Back {
        fs::path dir;
        ~Back() { fs::current_path(dir); }
    } back{before};

    // Nothing but empty entries: no directory to read at all ("/" and "."
    // could be read).
    for (const char *path : {"", ":", "::", ":::"}) {
        SCOPED_TRACE(std::string("path \"") + path + "\"");
        std::vector<Listed> found;
        errno = 0;
        EXPECT_EQ(icvf_list_modules(path, collect, &found), -1);
        EXPECT_NE(errno, 0);
        EXPECT_TRUE(found.empty());
        icvf_open_options opt = {path, 0};
        EXPECT_EQ(icvf_open_with("CWD", "UTF-8", &opt), ICVF_OPEN_FAILED);
    }
    // Empty entries around a directory: only the directory is searched.
    const std::string dir = modules.str();
    // An empty entry is tried between two directories, in front, behind, and on both sides at
    // once.
    for (const std::string &path : {dir + "::" + dir, ":" + dir, dir + ":", "::" + dir + "::"}) {
        SCOPED_TRACE("path \"" + path + "\"");
        std::vector<Listed> found;
        ASSERT_EQ(icvf_list_modules(path.c_str(), collect, &found), 0) << icvf_error();
        // One directory is named twice in some paths, so this checks where each listed file lies
        // and not how many there are.
        for (const Listed &l : found)
            EXPECT_EQ(fs::path(l.file).parent_path(), modules.path) << l.file;
        icvf_open_options opt = {path.c_str(), 0};
        EXPECT_EQ(icvf_open_with("CWD", "UTF-8", &opt), ICVF_OPEN_FAILED);
        icvf_t cd = icvf_open_with("GB2312", "UTF-8", &opt);
        ASSERT_NE(cd, ICVF_OPEN_FAILED) << icvf_error();
        EXPECT_EQ(fs::path(icvf_module_file(cd)).parent_path(), modules.path);
        icvf_close(cd);
    }
}

TEST(Names, CanonicalNamesAndAliases)
{
    EXPECT_STREQ(icvf_canonical_name("utf8"), "UTF-8");
    EXPECT_STREQ(icvf_canonical_name("EucCn"), "GB2312");
    // Having no canonical name does not stop an open: LATIN1 is still looked for under the name as
    // given, as UnknownPairSaysWhatWasLookedFor shows.
    EXPECT_EQ(icvf_canonical_name("LATIN1"), nullptr);
    const char *const *a = icvf_aliases("GB2312");
    ASSERT_NE(a, nullptr);
    std::set<std::string> names;
    // The list of aliases ends with a null pointer.
    for (; *a; a++)
        names.insert(*a);
    // Compared as a set, so the order of the aliases is free. The canonical name itself is not
    // among them.
    EXPECT_EQ(names, (std::set<std::string>{"EUC-CN", "EUCCN", "CSGB2312", "CN-GB"}));
    EXPECT_EQ(icvf_aliases("LATIN1"), nullptr);
}

TEST(Errors, MessagesArePerThread)
{
    EXPECT_EQ(icvf_open("GB2312", "../a"), ICVF_OPEN_FAILED);
    std::string mine = icvf_error();
    std::string theirs;
    // The new thread must start with no message, although this one has just failed, and its own
    // failed open must not replace the message here. Joining at once makes it safe to read theirs
    // afterwards.
    std::thread([&] {
        theirs = icvf_error();
        icvf_open("LATIN1", "UTF-8");
    }).join();
    EXPECT_EQ(theirs, "");
    EXPECT_EQ(icvf_error(), mine);
}

TEST(Converters, ManyOpenAtOnceAreIndependent)
{
    std::vector<icvf_t> cds;
    for (int i = 0; i < 8; i++) {
        // Odd converters replace illegal input with "?", even ones stop at it, so flags leaking
        // from one converter to another would show in the output.
        cds.push_back(icvf_open_flags("GB2312", "UTF-8", i % 2 ? BEHAV_ILLEGAL_SUBST : 0));
        ASSERT_NE(cds.back(), ICVF_OPEN_FAILED);
    }
    std::vector<std::thread> threads;
    std::vector<std::string> outs(cds.size());
    for (size_t i = 0; i < cds.size(); i++)
        threads.emplace_back([&, i] {
            // Each thread uses only its own converter and its own element of outs, so no lock is
            // needed; the repetitions give the threads time to overlap.
            for (int k = 0; k < 200; k++)
                outs[i] = convert(cds[i], "\xE4\xB8\xAD\xFF").out;
        });
    for (auto &t : threads)
        t.join();
    for (size_t i = 0; i < cds.size(); i++) {
        // The input is U+4E2D followed by the illegal byte FF: an even converter stops after D6
        // D0, an odd one adds "?".
        EXPECT_EQ(outs[i], i % 2 ? "\xD6\xD0?" : "\xD6\xD0");
        EXPECT_EQ(icvf_close(cds[i]), 0);
    }
}

} // namespace
