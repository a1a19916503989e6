#include "engine/tally/read_marks.h"

#include <gtest/gtest.h>

#include <string>

namespace kerno {
namespace {

// The two CRC-64s are those the format names: CRC-64/XZ's check value, and Jones's computed
// alike, over the bytes in one piece or several.
TEST(Fingerprint, IsTheTwoCrcsOfTheFormat) {
  const Fingerprint whole = FingerprintOf("123456789");
  EXPECT_EQ(whole.ecma, 0x995DC9BBDF1939FAu);
  EXPECT_EQ(whole.jones, 0x3558E8E979F60D7Eu);
  FingerprintMaker pieces;
  for (const char* piece : {"1234", "", "56789"}) pieces.Add(piece);
  EXPECT_EQ(pieces.value(), whole);
  std::string bytes;
  whole.AppendTo(bytes);
  EXPECT_EQ(bytes,
            std::string("\xFA\x39\x19\xDF\xBB\xC9\x5D\x99\x7E\x0D\xF6\x79\xE9\xE8\x58\x35", 16));
  EXPECT_EQ(Fingerprint::From(bytes.data()), whole);
}

ReadMark Mark(const char* key, std::uint64_t length, const char* name) {
  return {FingerprintOf(key), length, FingerprintOf(name), FingerprintOf(name), {}, name};
}

// Marks put together keep one mark a text (a key): the longest, and of equal ones the later;
// a text continued keeps its key; a new text whose key is taken gets another, and every mark
// reads back as it was saved.
TEST(ReadMarks, KeepOneMarkATextAndReadBack) {
  ReadMarks marks;
  marks.Add(Mark("a", 100, "access.log.1"));
  marks.Add(Mark("b", 50, "access.log"));
  marks.Add(Mark("a", 70, "other.log"));  // another text that began alike
  ASSERT_EQ(marks.marks().size(), 3u);
  EXPECT_NE(marks.marks()[2].key, marks.marks()[0].key);
  ReadMark longer = Mark("z", 400, "access.log");
  longer.compressed = {300, FingerprintOf("gz start"), FingerprintOf("gz end")};
  marks.Continue(1, longer);
  EXPECT_EQ(marks.marks()[1].key, FingerprintOf("b"));
  EXPECT_EQ(marks.marks()[1].length, 400u);

  ReadMarks later;
  later.Add(Mark("a", 100, "renamed"));  // as long: the later wins
  later.Add(Mark("b", 60, "shorter"));   // shorter: kept out
  later.Add(Mark("c", 10, "new"));
  marks.Unite(later);
  ASSERT_EQ(marks.marks().size(), 4u);
  EXPECT_EQ(marks.marks()[0].name, "renamed");
  EXPECT_EQ(marks.marks()[1].name, "access.log");
  EXPECT_EQ(marks.marks()[3].name, "new");

  const std::optional<ReadMarks> read = ReadMarks::Decode(marks.Encode());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->marks(), marks.marks());
  EXPECT_EQ(marks.Encode().size(),
            16 + 4 * 104 + std::string("renamedaccess.logother.lognew").size());
  EXPECT_TRUE(ReadMarks::Decode("")->empty());
}

}  // namespace
}  // namespace kerno
