// The version of this build, as the programs print it: `git describe` of the
// source tree when it was configured (cmake/QelVersion.cmake). Generated into
// one source file of the build tree, so a new version recompiles nothing else.
#pragma once

namespace qel {

const char* QelVersion();

}  // namespace qel
