// Batches of files opened and read through io_uring: the type checks of a
// batch, then its opens, its reads and its closes, each a single submission.
// Whatever the ring cannot settle the way the plain calls would (a read cut
// short, a file system that asks for blocking transfers, an open that may not
// keep the access time) is finished with the plain calls, so the results are
// those of QORReadOnePlain.
#include <errno.h>
#include <fcntl.h>
#include <liburing.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fs/batch_read.h"
#include "fs/dir_handle.h"
#include "fs/entry_posix.h"
#include "fs/file_access.h"
#include "fs/read_ring.h"
#include "platform/system_error.h"

class QORUringReadRing final : public QORReadRing {
 public:
  static std::unique_ptr<QORReadRing> Make(std::uint32_t capacity);
  ~QORUringReadRing() override { io_uring_queue_exit(&ring_); }
  QORUringReadRing(const QORUringReadRing&) = delete;
  QORUringReadRing& operator=(const QORUringReadRing&) = delete;

  void Run(std::span<QORBatchRead> reads) override;

 private:
  // Where an entry of the batch stands.
  struct Entry {
    int Directory = -1;
    std::string Name;
    struct statx Status {};
    int Fd = -1;
    int Result = 0;  // of the entry's last call: what it gave, or -errno
  };

  explicit QORUringReadRing(std::uint32_t capacity) : entries_(capacity) {}

  // A submission entry for the batch's entry at index.
  io_uring_sqe* Next(std::size_t index);
  // Submits what is queued and waits for count completions, each result
  // stored with the entry it belongs to.
  void Complete(unsigned count);

  io_uring ring_{};
  std::vector<Entry> entries_;
};

std::unique_ptr<QORReadRing> QORMakeReadRing(std::uint32_t capacity) {
  return QORUringReadRing::Make(capacity);
}

std::unique_ptr<QORReadRing> QORUringReadRing::Make(std::uint32_t capacity) {
  std::unique_ptr<QORUringReadRing> made(new QORUringReadRing(capacity));
  io_uring_params params{};
  if (io_uring_queue_init_params(capacity, &made->ring_, &params) < 0) {
    return nullptr;  // no io_uring here, or the system refuses it: nothing to clean up
  }
  // Reads at the file's position (so that a kept file reads on from there),
  // and every call a batch makes.
  bool usable = (params.features & IORING_FEAT_RW_CUR_POS) != 0;
  if (io_uring_probe* const probe = io_uring_get_probe_ring(&made->ring_)) {
    for (const int op : {IORING_OP_STATX, IORING_OP_OPENAT, IORING_OP_READ, IORING_OP_CLOSE}) {
      usable = usable && io_uring_opcode_supported(probe, op) != 0;
    }
    io_uring_free_probe(probe);
  } else {
    usable = false;
  }
  if (!usable) return nullptr;  // the destructor leaves the ring
  return made;
}

io_uring_sqe* QORUringReadRing::Next(std::size_t index) {
  io_uring_sqe* const sqe = io_uring_get_sqe(&ring_);  // never more than the ring holds
  io_uring_sqe_set_data64(sqe, index);
  return sqe;
}

void QORUringReadRing::Complete(unsigned count) {
  if (count == 0) return;
  io_uring_submit(&ring_);
  for (unsigned done = 0; done < count;) {
    io_uring_cqe* cqe = nullptr;
    const int waited = io_uring_wait_cqe(&ring_, &cqe);
    if (waited == -EINTR) continue;
    if (waited < 0) {
      // The ring itself failed (not seen in practice). The calls in flight
      // still write into the batch's buffers: going on could hand them out
      // while the kernel fills them.
      std::abort();
    }
    entries_[io_uring_cqe_get_data64(cqe)].Result = cqe->res;
    io_uring_cqe_seen(&ring_, cqe);
    ++done;
  }
}

void QORUringReadRing::Run(std::span<QORBatchRead> reads) {
  // The type checks, without opening anything.
  unsigned queued = 0;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    QORBatchRead& read = reads[i];
    read.Opened = false;
    read.Read = -1;
    read.Error = 0;
    read.File = kQORInvalidHandle;
    Entry& entry = entries_[i];
    entry.Fd = -1;
    entry.Directory = read.Directory->fd_;
    const char* const native = QORDirHandle::Native(read.Name);
    if (entry.Directory < 0 || native == nullptr) {
      entry.Directory = -1;
      read.Error = native == nullptr ? EINVAL : EBADF;
      continue;
    }
    entry.Name = native;
    io_uring_prep_statx(Next(i), entry.Directory, entry.Name.c_str(), AT_SYMLINK_NOFOLLOW,
                        STATX_TYPE | STATX_SIZE, &entry.Status);
    ++queued;
  }
  Complete(queued);

  // The opens of the regular files.
  const int flags = QORRegularOpenFlags();
  queued = 0;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    Entry& entry = entries_[i];
    if (entry.Directory < 0) continue;
    if (entry.Result < 0) {
      reads[i].Error = -entry.Result;
      entry.Directory = -1;
      continue;
    }
    if (!S_ISREG(entry.Status.stx_mode)) {
      const mode_t mode = entry.Status.stx_mode;
      QORRefuseKind(S_ISLNK(mode)   ? QORFileKind::Link
                    : S_ISDIR(mode) ? QORFileKind::Directory
                                    : QORFileKind::Other,
                    QORFileKind::Regular);
      reads[i].Error = QORLastErrorCode();
      entry.Directory = -1;
      continue;
    }
    io_uring_prep_openat(Next(i), entry.Directory, entry.Name.c_str(), flags, 0);
    ++queued;
  }
  Complete(queued);

  // The reads, at each file's position.
  queued = 0;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    Entry& entry = entries_[i];
    if (entry.Directory < 0) continue;
    entry.Fd = entry.Result;
    if (entry.Fd == -EPERM && (flags & O_NOATIME) != 0) {
      QORNoteAccessTimeRefused();
      entry.Fd = QOROpenRegularAt(entry.Directory, entry.Name.c_str());
      if (entry.Fd < 0) entry.Fd = -errno;
    }
    if (entry.Fd < 0) {
      // A link took the file's place since it was looked at.
      reads[i].Error = entry.Fd == -ELOOP ? kQORErrorIsLink : -entry.Fd;
      entry.Fd = -1;
      continue;
    }
    reads[i].Opened = true;
    io_uring_prep_read(Next(i), entry.Fd, reads[i].Buffer, reads[i].Count,
                       static_cast<std::uint64_t>(-1));
    ++queued;
  }
  Complete(queued);

  // What the reads left undone, with plain calls; then the closes.
  queued = 0;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    Entry& entry = entries_[i];
    if (entry.Fd < 0) continue;
    QORBatchRead& read = reads[i];
    std::int64_t done = entry.Result;
    const auto expected =
        static_cast<std::int64_t>(std::min<std::uint64_t>(read.Count, entry.Status.stx_size));
    if (done == -EAGAIN || done == -EINTR || (done >= 0 && done < expected)) {
      // Refused for now, or cut short: the plain read goes on from where the
      // ring stopped (and makes the transfers blocking where asked to).
      const std::int64_t from = std::max<std::int64_t>(done, 0);
      const std::int64_t more = QORFileRead(entry.Fd, read.Buffer + from, read.Count - from);
      if (more >= 0) {
        done = from + more;
      } else if (from > 0) {
        done = from;
      } else {
        read.Error = errno;
        done = -1;
      }
    } else if (done < 0) {
      read.Error = static_cast<int>(-done);
      done = -1;
    }
    read.Read = done;
    if (read.KeepOpen && done >= 0) {
      read.File = entry.Fd;
      continue;
    }
    io_uring_prep_close(Next(i), entry.Fd);
    ++queued;
  }
  Complete(queued);
}
