#pragma once

#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace oculant::test {

// A pipe for a hook's standard input: the hook reads `out`, a writer writes `in`.
struct InputPipe {
    FileDescriptor out;
    FileDescriptor in;
    InputPipe() {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        out.reset(ends[0]);
        in.reset(ends[1]);
    }
};

} // namespace oculant::test
