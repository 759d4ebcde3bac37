// Where a save of a file lands when its path is a symbolic link.
#pragma once

#include <string>

namespace tellan::detail {

// The file that a save replaces: the end of a chain of symbolic links (which may not exist yet),
// so that every link is kept and the target, not the link, is written.  0, or the errno that
// stopped the walk (ELOOP for a loop).
int saveTarget(const std::string& target, std::string& file);

} // namespace tellan::detail
