#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/read/byte_source.h"
#include "engine/read/log_file.h"

namespace kerno {

// The file's own bytes; `head` holds bytes already read to recognise the format, which come
// first. `interrupted` is called before every read of the file and while a read waits for
// data (a pipe whose writer is slow), every 200 ms and when a signal interrupts the wait; it
// may throw to give up, and otherwise the read goes on.
class FileSource : public ByteSource {
 public:
  FileSource(const LogFile& log, std::string head, std::function<void()> interrupted);

  std::size_t Read(char* into, std::size_t n) override;
  std::uint64_t Consumed() const override { return consumed_; }
  // Asks the run whether to go on, as a wait for data does: throws to give up.
  void Interrupted() const {
    if (interrupted_) interrupted_();
  }

 private:
  void WaitForData();

  const LogFile& log_;
  std::string head_;
  std::size_t headUsed_ = 0;
  std::uint64_t consumed_ = 0;
  std::function<void()> interrupted_;
};

}  // namespace kerno
