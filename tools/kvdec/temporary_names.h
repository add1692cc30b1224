// kvdec's temporary files: ".NAME.kvdec-PID" beside NAME, so that a user can
// tell what left one and a later run can tell whether its writer is gone.
#pragma once

#include <functional>
#include <string>

namespace kv::tools {

// The temporary name for `path` written by this process.
std::string temporaryNameFor(const std::string& path);

// Removes every temporary in `directory` whose NAME passes `wanted` and
// whose process is no longer running.
void removeStaleTemporaries(const std::string& directory,
                            const std::function<bool(const std::string&)>& wanted);

// The folder part of `path` ("." for a bare name) and its last name.
std::string folderOf(const std::string& path);
std::string baseNameOf(const std::string& path);

} // namespace kv::tools
