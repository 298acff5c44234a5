// A module file is checked before it is given to dlopen: the loader maps
// the file's segments and reads them while it relocates, and a page of a
// segment that lies past the end of a file cut short (a copy or an install
// that stopped) is not an error the loader can report but SIGBUS, which
// ends the whole process.  So the file must be an ELF shared object of this
// process's class, byte order and machine whose program header table and
// every segment lie within the file.
//
// The check reads the file through a descriptor of its own and dlopen then
// opens it again by its path.  Loading through /proc/self/fd/N instead would
// tie the load to the very file checked, but the loader takes that name as
// the object's name and matches later dlopen calls against it by name: once
// the descriptor is closed and its number reused for another module, a
// dlopen of /proc/self/fd/N would return the first module.  A file replaced
// between the check and the load is not covered, as a file truncated in
// place while a process has it mapped is not: modules are installed by
// rename, which swaps one complete file for another.
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework_internal.h"

namespace icvf {

namespace {

// The class decides the layout of the headers read below.
constexpr unsigned char ELFCLASS_OWN = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;

// The ELF header of the image this code is part of (the framework library,
// or the program it is compiled into), which the loader maps at the image's
// start: a module must be of the same class, byte order and machine.
const ElfW(Ehdr) *own_header()
{
    Dl_info info;
    if (dladdr((const void *)&check_module_file, &info) == 0 || info.dli_fbase == nullptr)
        return nullptr;
    const auto *eh = static_cast<const ElfW(Ehdr) *>(info.dli_fbase);
    return memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 ? eh : nullptr;
}

// Reads exactly size bytes at offset; false at the end of the file or on an
// error.
bool read_at(int fd, void *buf, size_t size, off_t offset)
{
    auto *p = static_cast<char *>(buf);
    while (size > 0) {
        ssize_t n = pread(fd, p, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t)n;
        offset += n;
    }
    return true;
}

// What is wrong with the open file, or nullptr when nothing is.  The reason
// is written into why for the ones that need numbers.
const char *defect(int fd, char *why, size_t why_size)
{
    struct stat sb;
    if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode))
        return "it is not a regular file";
    const uint64_t size = (uint64_t)sb.st_size;
    ElfW(Ehdr) eh;
    if (size < sizeof eh || !read_at(fd, &eh, sizeof eh, 0)) {
        snprintf(why, why_size, "it is not a complete module (%llu bytes, shorter than an ELF "
                 "header)", (unsigned long long)size);
        return why;
    }
    if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return "it is not an ELF file";
    const ElfW(Ehdr) *own = own_header();
    if (eh.e_ident[EI_CLASS] != ELFCLASS_OWN || (own != nullptr &&
        (eh.e_ident[EI_DATA] != own->e_ident[EI_DATA] || eh.e_machine != own->e_machine)))
        return "it is an ELF file for another class of machine";
    if (eh.e_type != ET_DYN)
        return "it is not a shared object";
    if (eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum == 0 || eh.e_phnum == PN_XNUM)
        return "its program headers are not those of a shared object";
    const uint64_t table_end = (uint64_t)eh.e_phoff + (uint64_t)eh.e_phnum * sizeof(ElfW(Phdr));
    if (eh.e_phoff > size || table_end > size) {
        snprintf(why, why_size, "it is not a complete module (%llu bytes, its program headers "
                 "end at byte %llu)", (unsigned long long)size, (unsigned long long)table_end);
        return why;
    }
    for (unsigned i = 0; i < eh.e_phnum; i++) {
        ElfW(Phdr) ph;
        if (!read_at(fd, &ph, sizeof ph, (off_t)(eh.e_phoff + i * sizeof ph)))
            return "its program headers cannot be read";
        if (ph.p_filesz == 0)
            continue;
        if (ph.p_offset > size || ph.p_filesz > size - ph.p_offset) {
            snprintf(why, why_size, "it is not a complete module (%llu bytes, a segment ends "
                     "at byte %llu)", (unsigned long long)size,
                     (unsigned long long)ph.p_offset + (unsigned long long)ph.p_filesz);
            return why;
        }
    }
    return nullptr;
}

} // namespace

int check_module_file(const char *file)
{
    int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        set_error("cannot load the module %s: %s", file, strerror(errno));
        errno = EINVAL;
        return -1;
    }
    char why[160];
    const char *wrong = defect(fd, why, sizeof why);
    close(fd);
    if (wrong == nullptr)
        return 0;
    set_error("cannot load the module %s: %s", file, wrong);
    errno = EINVAL;
    return -1;
}

} // namespace icvf
