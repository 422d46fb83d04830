// Large shops load files of hundreds of megabytes into many small records; with the memory
// allocator on transparent huge pages the load does not spend its time faulting in pages.
#pragma once

namespace brovi {

// Restarts the process image once with the allocator set to use huge pages, unless it is
// already set; does nothing when that fails.
void preferHugePages(char** argv);

}  // namespace brovi
