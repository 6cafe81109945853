/*
 * Tests readWholeFile on regular files, FIFOs and an endless device, mostly at sizes around its
 * limit and its buffer steps. Most cases write a known pattern, read it back through readOrError
 * and compare either the text or the full error message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/fifo.hpp"
#include "../support/temp_folder.hpp"
#include "config/file_content.hpp"

namespace velmo::config {
namespace {

using test::TempFolder;

// Some bytes that show a piece lost, repeated or moved.
std::string pattern(std::size_t size) {
    std::string text(size, '\0');
    // The step of 7 makes neighbouring bytes differ, and i / 251 shifts the sequence by one more
    // every 251 bytes, so it doesn't simply repeat every 26. From 'i' at 250 the next byte is 'q',
    // not 'p'.
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

// Folds both outcomes into one string, so that a single comparison covers content and error. The
// text is copied out because content ends with this function.
std::string readOrError(const std::string& path, std::size_t limit) {
    auto content = readWholeFile(path, limit);
    return content ? std::string(content.value().text()) : "error: " + content.error().message;
}

TEST(ReadWholeFile, RegularFilesUpToTheLimit) {
    TempFolder dir;
    const std::size_t limit = 100'000;
    struct Case {
        std::size_t size;
        bool fits;
    };
    // The limit is inclusive: 100,000 bytes are read, and one byte more is refused.
    const Case cases[] = {{0, true}, {1, true}, {65'536, true}, {limit, true}, {limit + 1, false}, {300'000, false}};
    for (const auto& c : cases) {
        std::string file = dir.write("f" + std::to_string(c.size), pattern(c.size));
        std::string want = c.fits ? pattern(c.size) : "error: read " + file + ": file too large";
        EXPECT_EQ(readOrError(file, limit), want) << c.size;
    }
}

// A buffer of megabytes lies on huge pages where the file fills them, the
// rest on small ones; what is given back is no longer read, the rest is kept.
TEST(ReadWholeFile, LargeFilesReadWholeAndGiveBackTheirStart) {
    TempFolder dir;
    const std::size_t mib = std::size_t{1} << 20;
    for (std::size_t size : {4 * mib - 1, 4 * mib, 5 * mib + 3}) {
        const std::string file = dir.write("large", pattern(size));
        auto content = readWholeFile(file, 256 * mib);
        ASSERT_TRUE(content.ok()) << content.error().message;
        ASSERT_EQ(content.value().text(), pattern(size)) << size;
        // The first 3 MiB may not be read after this call, so only the part from that offset on is
        // compared again.
        content.value().giveBack(3 * mib);
        EXPECT_EQ(content.value().text().substr(3 * mib), pattern(size).substr(3 * mib)) << size;
    }
}

// A FIFO's size is not known beforehand: its buffer grows from a first chunk
// of 64 KiB. Each case crosses a step of that growth or the limit.
TEST(ReadWholeFile, FifoWithAWriterIsReadToItsEnd) {
    TempFolder dir;
    const std::size_t limit = 200'000;
    struct Case {
        std::vector<std::size_t> pieces;
        bool fits;
    };
    // 65,536 and 1 fill the first chunk and then need one byte more; 150,000 and 50,001 pass the
    // limit by a single byte.
    const Case cases[] = {
        {{10, 20}, true},
        {{65'536, 1}, true},
        {{70'000, 60'000, 70'000}, true},  // exactly the limit
        {{150'000, 50'001}, false},
        {{400'000}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string fifo = dir.pathOf("fifo" + std::to_string(n++));
        test::makeFifo(fifo);
        std::vector<std::string> pieces;
        std::string whole;
        for (std::size_t size : c.pieces) {
            // Each piece continues the pattern where the last one ended: for 10 and 20 the second
            // is bytes 10 to 29 of pattern(30), so a swapped or repeated piece shows.
            pieces.push_back(pattern(whole.size() + size).substr(whole.size()));
            whole += pieces.back();
        }
        std::string got;
        {
            // The feeder lives only in this block and is gone before the results are compared.
            test::FifoFeeder feeder(fifo, pieces);
            got = readOrError(fifo, limit);
        }
        std::string want = c.fits ? whole : "error: read " + fifo + ": file too large";
        EXPECT_EQ(got.size(), want.size()) << whole.size();
        // EXPECT_TRUE keeps a mismatch from printing up to 200,000 characters twice; the first 80
        // are enough to recognise an error message.
        EXPECT_TRUE(got == want) << whole.size() << ": " << got.substr(0, 80);
    }
}

TEST(ReadWholeFile, FifoWithoutAWriterReadsAsEmpty) {
    TempFolder dir;
    std::string fifo = dir.pathOf("fifo");
    test::makeFifo(fifo);
    // A starting text that no read returns here, so an empty result proves that the read really
    // ran.
    std::string got = "(not read)";
    EXPECT_FALSE(test::neededAWriter(fifo, [&] { got = readOrError(fifo, 1000); }));
    EXPECT_EQ(got, "");
}

// The device never reports an end, so only the limit can stop this read. The message names the
// link, not its target.
TEST(ReadWholeFile, EndlessDeviceStopsAtTheLimit) {
    TempFolder dir;
    dir.symlink("/dev/zero", "zero");
    EXPECT_EQ(readOrError(dir.pathOf("zero"), 300'000), "error: read " + dir.pathOf("zero") + ": file too large");
}

TEST(ReadWholeFile, PathWithNulNamesNoFile) {
    TempFolder dir;
    std::string file = dir.write("f", "{}");
    // A C string would end at the NUL and name the existing file "f", so the whole path has to be
    // refused before that file is opened.
    std::string withNul = file + std::string(1, '\0') + "/x";
    EXPECT_EQ(readOrError(withNul, 1000), "error: open " + withNul + ": Invalid argument");
}

}  // namespace
}  // namespace velmo::config
