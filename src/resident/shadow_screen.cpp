/*
 * Output is collected in a queue under a mutex, and a single parsing thread swaps the whole queue
 * out and feeds it to the cut-down screen model with the lock released. Resizes travel beside the
 * bytes as offsets, so both are applied in the order they came. Readers ask for a flush, wait
 * until the thread is idle, and then read the model while still holding the mutex. In the other
 * direction, an eventfd tells a producer stopped by a full queue that the queue was taken.
 */
#include "resident/shadow_screen.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "terminal/signals.h"

namespace platform {

ShadowScreen::ShadowScreen(int rows, int columns, bool skipFloods, InvalidUtf8 invalidUtf8,
                           Trace* trace, SavedCursorRules savedCursorRules)
    : trace_(trace), cut_(rows, columns, skipFloods, invalidUtf8, trace, savedCursorRules) {
  // Without the room signal a full shadow would stop the pass-through from
  // reading the shell for good.
  roomFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (roomFd_ < 0) {
    startError_ = errno;
    return;
  }
  // Started last, since ParseLoop uses the mutex, the cut and roomFd_ at once.
  thread_ = std::thread([this] { ParseLoop(); });
}

ShadowScreen::~ShadowScreen() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  workArrived_.notify_all();
  // Joined before roomFd_ is closed, because ParseLoop may still write to it. Bytes still queued
  // are not parsed.
  if (thread_.joinable()) thread_.join();
  if (roomFd_ >= 0) close(roomFd_);
}

void ShadowScreen::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The parser is woken for a batch worth its while; what little comes
    // between pop-ups waits for Drain.
    wake = queue_.size() < kBatchBytes && queue_.size() + bytes.size() >= kBatchBytes;
    queue_.append(bytes);
    queued_.store(queue_.size());
  }
  if (wake) workArrived_.notify_one();
}

void ShadowScreen::Resize(int rows, int columns) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The offset marks where the new size begins: with 100 bytes queued and 50 appended later,
    // ParseLoop parses 0 to 99, resizes, then parses 100 to 149.
    resizes_.push_back({queue_.size(), std::max(rows, 1), std::max(columns, 1)});
  }
  workArrived_.notify_one();
}

bool ShadowScreen::WantRoom() {
  // Checked and set under the mutex ParseLoop swaps the queue under, so the queue cannot be
  // emptied unnoticed in between.
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.size() < kQueueLimit) return false;
  roomWanted_ = true;
  return true;
}

void ShadowScreen::TakeRoomSignal() {
  uint64_t count = 0;
  // Reading resets the eventfd's counter, so RoomFd stops being readable; with no signal pending
  // the non-blocking read just fails.
  [[maybe_unused]] ssize_t ignored = read(roomFd_, &count, sizeof count);
}

void ShadowScreen::ReleaseFloodBuffers() {
  bool released = false;
  if (parsing_.capacity() > kBatchBytes) {
    // clear() would keep the capacity; the swap frees it.
    std::string().swap(parsing_);
    released = true;
  }
  if (cut_.ReleaseWork(kBatchBytes)) released = true;
#ifdef __GLIBC__
  if (released) malloc_trim(0);
#endif
}

void ShadowScreen::ParseLoop() {
  // The pass-through takes the signals; a fault in libvterm's parsing of
  // what the shell wrote is taken here and still gives the terminal back.
  signals::SetUpHelperThread("shadow-parser");
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    workArrived_.wait(lock, [this] {
      return stop_ || flushWanted_ || queue_.size() >= kBatchBytes || !resizes_.empty();
    });
    if (stop_) return;
    parsing_.clear();
    // Taken together with resizes_ under one lock, or the offsets would not match the batch.
    std::swap(parsing_, queue_);
    std::vector<PendingResize> resizes;
    std::swap(resizes, resizes_);
    const bool flush = flushWanted_;
    queued_.store(0);
    busy_ = true;
    if (roomWanted_) {
      roomWanted_ = false;
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t ignored = write(roomFd_, &one, sizeof one);
    }
    lock.unlock();

    const size_t fedBefore = cut_.BytesParsed();
    size_t at = 0;
    for (const PendingResize& resize : resizes) {
      cut_.Parse(std::string_view(parsing_).substr(at, resize.at - at));
      at = resize.at;
      cut_.Resize(resize.rows, resize.columns);
    }
    cut_.Parse(std::string_view(parsing_).substr(at));
    if (flush) cut_.Flush();
    TraceParsed(trace_, parsing_.size(), cut_.BytesParsed() - fedBefore);
    // A flood has passed: what it made the buffers grow goes back to the
    // system, so that a sleeping copy stays small.
    if (queued_.load() < kBatchBytes) ReleaseFloodBuffers();

    lock.lock();
    busy_ = false;
    // A flush asked for during a batch that began without one stays set, and brings another round.
    if (flush) flushWanted_ = false;
    idle_.notify_all();
  }
}

void ShadowScreen::WaitUntilIdle(std::unique_lock<std::mutex>& lock) {
  flushWanted_ = true;
  workArrived_.notify_one();
  // busy_ is needed because the queue is already empty while its batch is being parsed.
  idle_.wait(lock,
             [this] { return !flushWanted_ && queue_.empty() && resizes_.empty() && !busy_; });
}

ShadowSnapshot ShadowScreen::Drain(ShadowParts parts) {
  std::unique_lock<std::mutex> lock(mutex_);
  WaitUntilIdle(lock);
  ShadowSnapshot snapshot;
  const OutputScanner& scanner = cut_.Scanner();
  snapshot.output = scanner;
  snapshot.paste = PasteMode{scanner.BracketedPaste(), scanner.BracketedPasteEnds()};
  snapshot.bytesParsed = cut_.BytesParsed();
  const ShadowView view = cut_.View();
  if (parts.backdrop) snapshot.backdrop = BackdropOf(view);
  if (parts.repaint) snapshot.repaint = RepaintOf(view);
  if (parts.aroundCursor) snapshot.aroundCursor = RepaintAroundCursorOf(view);
  return snapshot;
}

std::string ShadowScreen::DropUnfinishedCharacter() {
  std::unique_lock<std::mutex> lock(mutex_);
  WaitUntilIdle(lock);
  return cut_.DropUnfinishedCharacter();
}

}  // namespace platform
