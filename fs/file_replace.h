// Writing an entry so that it appears only when it is complete: a new file is
// written under a temporary name of its own and then renamed over its
// destination, so an existing file is never opened for writing (a file
// hard-linked elsewhere is replaced in the mirror, never written through).
#pragma once

#include <cstdint>
#include <string_view>

#include "fs/file_ops.h"

// Creates a file that did not exist, for reading and writing, with at most the
// given permission bits; an existing entry of any kind (a link too) fails.
QORFileHandle QORFileCreateNew(std::u16string_view path, std::uint32_t permissions);
// Creates one directory level with at most the given permission bits.
bool QORDirCreateNew(std::u16string_view path, std::uint32_t permissions);
// Renames from over to in one step: to is replaced whole, or stays as it was.
// A directory at to is never replaced.
bool QORFileReplace(std::u16string_view from, std::u16string_view to);
// Waits until the file's data is on the disk.
bool QORFileFlush(QORFileHandle handle);
// Starts writing the file's data to the disk without waiting for it, so that
// a QORFileFlush later has less to wait for. Nothing where the system cannot.
void QORFileStartFlush(QORFileHandle handle);

// Where the data of a file with holes lies: the first offset at or after from
// that holds data, and the first at or after from that lies in a hole (the
// end of the file counts as one). -1 past the last data, or where the system
// cannot tell holes (then every byte counts as data: from itself for
// QORFileDataFrom, the end of the file for QORFileHoleFrom).
std::int64_t QORFileDataFrom(QORFileHandle handle, std::int64_t from);
std::int64_t QORFileHoleFrom(QORFileHandle handle, std::int64_t from);
// Lets the file keep as holes the ranges never written when it is given a
// length beyond its data: a sparse file on Windows; on POSIX every file does
// already. False where the file system cannot (the ranges then take room
// and read as zeros all the same).
bool QORFileAllowHoles(QORFileHandle handle);

// Copies up to count bytes from the current position of from to the current
// position of to inside the kernel (sharing the blocks where the file system
// can), advancing both; gives the count copied, 0 at the end of from, or -1
// when it cannot. After -1 nothing has moved and the same bytes can still be
// moved with QORFileRead and QORFileWrite, which tell a failed read from a
// failed write; *unsupported is then set when this way will never work for
// these files (another file system, or none that offers it).
std::int64_t QORFileCopyRange(QORFileHandle from, QORFileHandle to, std::int64_t count,
                              bool* unsupported);
