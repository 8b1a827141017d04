// Which names a directory holds, letter case aside, without reading the
// directory each time a name is looked for.
//
// A name missing as given has to be looked for in every other letter case,
// and only a full read of its directory can tell that it is missing in all
// of them: a run that makes thousands of new files in one directory would
// read the growing directory once for each.  The index reads a directory
// once and then follows every change the kernel reports for it (inotify:
// entries created, removed, renamed in or out, by any process), so its
// answer is current whoever changes the directory.  It keeps a 64-bit key
// per entry (the name, letters folded), not the names: 8 bytes an entry.
//
// The index only ever rules a name out.  Wherever it cannot be sure (no
// change reports on this file system, the kernel dropped reports, too many
// directories watched, the directory changed while it was read) it answers
// "maybe", and the caller reads the directory as it would without it.
#ifndef ZK_PLATFORM_NAME_INDEX_H_
#define ZK_PLATFORM_NAME_INDEX_H_

#include <string>
#include <string_view>

namespace zk::platform {

// False only when `dir` ("" is the current directory) surely holds no
// entry whose name equals `name` with the letters a-z and A-Z taken as the
// same (the folding of the case-insensitive name lookup); true when it may.
bool MayHoldNameInAnyCase(const std::string& dir, std::string_view name);

}  // namespace zk::platform

#endif  // ZK_PLATFORM_NAME_INDEX_H_
