// A build without io_uring: every batch is read with plain calls.
#include "fs/read_ring.h"

std::unique_ptr<QORReadRing> QORMakeReadRing(std::uint32_t) { return nullptr; }
