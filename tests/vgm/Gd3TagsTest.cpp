/*
 * Builds small VGM files in memory and checks the song tags read back from them. The UTF-16 to
 * UTF-8 conversion is tested on its own, then a block with its eleven texts, then copies of a good
 * block whose magic, byte count or end has been changed. A block's place comes from the parsed VGM
 * header, so the header has to parse before the tags can be looked for.
 */
#include "vgm/Gd3Tags.hpp"

#include <gtest/gtest.h>

#include "vgm/VgmFormat.hpp"
#include "vgm/VgmHeader.hpp"
#include "vgm/VgmWriter.hpp"

namespace quorv {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first whatever the host's byte order: 0x30BD becomes BD 30.
Bytes utf16(std::initializer_list<uint16_t> units) {
    Bytes out;
    for (uint16_t u : units) {
        out.push_back(static_cast<uint8_t>(u));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

// EXPECT rather than ASSERT, because ASSERT returns without a value and so does not compile in a
// function that returns one.
Gd3Tags tagsOf(const Bytes& file) {
    VgmHeader header;
    EXPECT_EQ(VgmHeader::parse(file.data(), file.size(), header), VgmHeaderError::None);
    return Gd3Tags::parse(file.data(), file.size(), header.gd3Offset);
}

TEST(Gd3Tags, Utf16ToUtf8) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string text;
    };
    // An unpaired surrogate becomes one U+FFFD (EF BF BD) and the unit after it is still read, as
    // the 'x' shows. The pair D83C DFB5 gives 0x10000 + (0x3C << 10) + 0x3B5 = U+1F3B5, four bytes
    // in UTF-8. A last byte with no partner also becomes one U+FFFD.
    const Case cases[] = {
        {"ascii", utf16({'A', 'b'}), "Ab"},
        {"two bytes", utf16({0x00E9}), "\xC3\xA9"},
        {"kana", utf16({0x30BD, 0x30CB}), "\xE3\x82\xBD\xE3\x83\x8B"},
        {"surrogate pair", utf16({0xD83C, 0xDFB5}), "\xF0\x9F\x8E\xB5"},
        {"lone high", utf16({0xD83C, 'x'}), "\xEF\xBF\xBDx"},
        {"lone low", utf16({0xDFB5}), "\xEF\xBF\xBD"},
        {"high at the end", utf16({'a', 0xD800}), "a\xEF\xBF\xBD"},
        {"reversed pair", utf16({0xDC00, 0xD800}), "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"odd byte", {'a', 0, 'b'}, "a\xEF\xBF\xBD"},
        {"byte-order mark", utf16({0xFEFF, 'B', 0xFEFF}), "B\xEF\xBB\xBF"},  // only the first goes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16leToUtf8(c.bytes.data(), c.bytes.size()), c.text) << c.what;
    }
}

TEST(Gd3Tags, ElevenTextsAndTheJapaneseFallback) {
    const Gd3Tags tags =
        tagsOf(VgmWriter()
                   .psg(0x9F)
                   .wait(10)
                   .gd3({"Title", "\xE3\x82\xBF", "", "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0", "Mega Drive",
                         "", "", "", "1992/11/21", "logger", "line one\nline two"})
                   .bytes());
    EXPECT_EQ(tags.status, Gd3Tags::Status::Present);
    EXPECT_EQ(tags.preferred(Gd3Field::Title), "Title");
    // The game's first text is empty, so the Japanese one stands in; the author has neither, which
    // gives an empty string.
    EXPECT_EQ(tags.preferred(Gd3Field::Game), "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0");
    EXPECT_EQ(tags.preferred(Gd3Field::System), "Mega Drive");
    EXPECT_EQ(tags.preferred(Gd3Field::Author), "");
    EXPECT_EQ(tags.preferred(Gd3Field::Date), "1992/11/21");
    // Indexing reads exactly the text asked for, with no fallback between the two languages.
    EXPECT_EQ(tags[Gd3Field::Logger], "logger");
    EXPECT_EQ(tags[Gd3Field::Notes], "line one\nline two");
    EXPECT_EQ(tags[Gd3Field::TitleJapanese], "\xE3\x82\xBF");
}

TEST(Gd3Tags, DamagedBlocks) {
    const Bytes good = VgmWriter().wait(10).gd3({"Title", "", "Game", "", "", "", "Author"}).bytes();
    VgmHeader header;
    ASSERT_EQ(VgmHeader::parse(good.data(), good.size(), header), VgmHeaderError::None);
    // The block starts with 12 bytes: the magic, a word at +4 and the byte count at +8. The texts
    // follow from at + 12, so "Title" with its terminator takes the first 12 bytes there.
    const uint32_t at = header.gd3Offset;
    struct Case {
        const char* what;
        Bytes file;
        uint32_t offset;
        Gd3Tags::Status status;
        std::string title, game;
    };
    Bytes noMagic = good;
    noMagic[at] = 'X';
    Bytes overstated = good;
    overstated[at + 8] = 0xFF;  // the byte count reaches far past the file
    overstated[at + 9] = 0xFF;
    Bytes understated = good;
    understated[at + 8] = 14;  // "Title" and its terminator, then half of the next text
    understated[at + 9] = understated[at + 10] = understated[at + 11] = 0;
    // The file ends inside the game's text: the title stands, the game is what is left.
    const Bytes cut(good.begin(), good.begin() + at + 12 + 12 + 2 + 4);
    // An offset of size - 11 leaves one byte too few for the 12-byte start. An overstated count is
    // limited by the file's end, so both texts are still found. A count of 14 covers the title's
    // 12 bytes and the empty Japanese title's 2, so the game reads as empty although its bytes are
    // in the file.
    const Case cases[] = {
        {"no offset", good, 0, Gd3Tags::Status::Absent, "", ""},
        {"past the end", good, static_cast<uint32_t>(good.size()), Gd3Tags::Status::Outside, "", ""},
        {"header cut", good, static_cast<uint32_t>(good.size() - 11), Gd3Tags::Status::Outside, "", ""},
        {"not gd3", noMagic, at, Gd3Tags::Status::NotGd3, "", ""},
        {"overstated", overstated, at, Gd3Tags::Status::Truncated, "Title", "Game"},
        {"understated", understated, at, Gd3Tags::Status::Truncated, "Title", ""},
        {"cut in a text", cut, at, Gd3Tags::Status::Truncated, "Title", "Ga"},
    };
    for (const Case& c : cases) {
        const Gd3Tags tags = Gd3Tags::parse(c.file.data(), c.file.size(), c.offset);
        EXPECT_EQ(tags.status, c.status) << c.what;
        EXPECT_EQ(tags[Gd3Field::Title], c.title) << c.what;
        EXPECT_EQ(tags[Gd3Field::Game], c.game) << c.what;
    }
}

}  // namespace
}  // namespace quorv
