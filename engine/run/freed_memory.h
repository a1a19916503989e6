#pragma once

namespace kerno {

// Gives the memory that the workers' buffers and tables left free back to the system. What a
// worker frees stays with its own allocator arena, and across many workers that came to tens
// of megabytes still counted as the process's, just before the ranking needs memory of its own.
void ReturnFreedMemory();

}  // namespace kerno
