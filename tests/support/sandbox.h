// A test that points an output at a device or mounts a file system runs in
// a mount namespace of its own, so that nothing it does can reach the
// machine: the test process runs the one test again in a child that has its
// own copy of the mount table (private, so nothing propagates back), a /dev
// of its own on a small tmpfs (null, zero, full, random, urandom and the
// stdin/stdout/stderr/fd links, made afresh, never the machine's nodes), and
// optionally a scratch tmpfs of a given size, on that /dev. Replacing or
// removing a node of that /dev, or mounting anything there, changes only the
// child's namespace, which ends with the child. (Its / is made private too
// where it is a mount point; in a chroot it is not, which is why everything
// the child mounts goes on its own /dev.)
//
//   TEST(Suite, Name)
//   {
//       VEXA_OWN_NAMESPACE();            // or VEXA_OWN_NAMESPACE({.scratchBytes = 65536})
//       ... the body runs only in the child ...
//   }
//
// Outside, the macro waits for the child and makes its result this test's
// (a failure with the child's exit status, or its skip with its reason), then
// returns. Where no namespace can be made (no root and no user namespaces,
// a seccomp filter, a kernel without them), the test skips with the reason.
// As root the nodes are made with mknod; in a user namespace, where mknod of
// a device is refused, each is a bind mount of the machine's node onto a file
// of the private /dev (a node that cannot be renamed over or removed there).
#pragma once

#include <cstddef>
#include <string>

namespace sandbox {

struct Options {
    // A tmpfs of this many bytes mounted at scratchDir() in the child (0: none).
    std::size_t scratchBytes = 0;
};

struct Entry {
    bool inside = false; // true in the child: run the body
    std::string skip;    // outside, when the test is to skip: why
};

// Outside: runs the current test again in its own namespace and waits for
// it (inside = false). In that child: inside = true.
Entry enter(const Options& options = {});

// In the child: the scratch tmpfs (Options::scratchBytes), else "".
std::string scratchDir();

// In the child: whether /dev and the mount namespace are the child's own
// (checked from /proc/self/mountinfo and /proc/self/ns/mnt, not from the
// helper's own word). Outside: false.
bool isolated();

} // namespace sandbox

#define VEXA_OWN_NAMESPACE(...)                                              \
    if (const ::sandbox::Entry vexaEntry_ = ::sandbox::enter(__VA_ARGS__);   \
        !vexaEntry_.skip.empty())                                            \
        GTEST_SKIP() << vexaEntry_.skip;                                     \
    else if (!vexaEntry_.inside)                                             \
        return
