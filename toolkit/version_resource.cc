// The program's version information, embedded in every executable that links
// the nodeloom_version_info target, in the ELF section kVersionSectionName.
// GetFileVersion reads it back from the executable file, as it reads the
// version resource of a Windows executable.
//
// The numbers come from the project's version in the build
// (NODELOOM_VERSION_MAJOR ... NODELOOM_VERSION_TWEAK, NODELOOM_FILE_VERSION).

#include "platform/version_block.h"

namespace {

constexpr TVersionString kStrings[] = {
    {"FileVersion", NODELOOM_FILE_VERSION},
};

constexpr TVersionBlockContents kContents{
    {NODELOOM_VERSION_MAJOR, NODELOOM_VERSION_MINOR, NODELOOM_VERSION_PATCH, NODELOOM_VERSION_TWEAK},
    "041103A4",  // Japanese, code page 932: the table GetFileVersion reads
    kStrings,
};

// "used" keeps the compiler from dropping the unreferenced constant and
// "retain" keeps the linker from collecting its section.
[[gnu::section(".nodeloom.version"), gnu::used, gnu::retain]] alignas(4) constexpr auto kVersionBlock =
    VersionBlockArray<MakeVersionBlock(kContents).size()>(kContents);

static_assert(kVersionSectionName == ".nodeloom.version");

}  // namespace
