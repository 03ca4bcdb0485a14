#pragma once
// Holds the install pipeline at one rename: the first rename onto a chosen path waits on the
// thread that makes it (the download worker) until the test lets it go, so a test can act
// while an install stands exactly there, without racing it.
#include "tests/support/held_file_op.h"

namespace zg::test {

class HeldRename final : public HeldFileOp {
public:
    explicit HeldRename(std::filesystem::path onto) : HeldFileOp(std::move(onto), Match::RenameOnto) {}
};

} // namespace zg::test
