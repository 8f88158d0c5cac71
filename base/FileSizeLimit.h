#pragma once

namespace kv::FileSizeLimit {

// Under a limit on the size of the files the program writes, a write past it fails with EFBIG
// like a full disk, instead of ending the program with the tester's bug on screen.
void failWritesPastIt();

} // namespace kv::FileSizeLimit
