#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/read/byte_source.h"
#include "engine/read/line_spill.h"
#include "engine/scan/long_line.h"

namespace kerno {

// A line of a log read front to back that a whole block did not hold to its end: given in
// pieces through that block's buffer, the first piece the bytes it holds, the others read on
// from the source into the same buffer. The bytes the scan needs again are kept in `spill`.
// `between` is called before every piece after the first and between the steps of reading a
// long part again (to tell the progress, to hear a stop, to give up when another thread
// failed).
class StreamLongLine : public LongLine {
 public:
  // `buffer` holds `held` bytes of the line from its start, and kScanPadding bytes of room
  // after its size's worth of bytes.
  StreamLongLine(ByteSource& source, std::vector<char>& buffer, std::size_t held, LineSpill& spill,
                 std::function<void()> between);
  ~StreamLongLine() override;

  std::string_view Next() override;
  bool NeedsKeep() const override { return true; }
  void Keep(std::uint64_t at, std::string_view bytes) override { spill_.Keep(at, bytes); }
  void Reread(std::uint64_t at, char* into, std::size_t n) override;

  // Once the line is done: the bytes read after its line end, which begin the next line, and
  // whether the source has come to its end.
  const std::string& Rest() const { return rest_; }
  bool AtEnd() const { return atEnd_; }

 private:
  ByteSource& source_;
  std::vector<char>& buffer_;
  LineSpill& spill_;
  std::function<void()> between_;
  std::size_t from_ = 0, to_ = 0;  // the bytes of the buffer not yet given
  bool given_ = false;
  bool done_ = false;
  bool atEnd_ = false;
  std::string rest_;
};

}  // namespace kerno
