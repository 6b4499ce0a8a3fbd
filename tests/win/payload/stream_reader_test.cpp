// The stream reader hands out every decoded byte once, in order, whatever
// the pieces asked for and wherever the decoder's output ends.
#include <gtest/gtest.h>

#include "payload/stream_reader.h"
#include "payload_support.h"

namespace {

Bytes take_all(StreamReader* reader, const std::vector<size_t>& pieces) {
    static uint8_t chunk[CHUNK_BYTES];
    Bytes out;
    for (size_t n : pieces) {
        const uint8_t* p = stream_take(reader, chunk, n);
        out.insert(out.end(), p, p + n);
    }
    return out;
}

std::vector<size_t> pieces_of(size_t total, size_t piece) {
    std::vector<size_t> out;
    for (size_t at = 0; at < total; at += piece) out.push_back(std::min(piece, total - at));
    return out;
}

TEST(StreamReader, DecodedBytesComeOutInOrderForAnyPieceSizes) {
    Bytes content = pattern(3 * STREAM_OUTPUT_BYTES + 12345, 7);
    Bytes stream = stored_frame(content);
    for (size_t piece : {size_t(1) << 15, size_t(1), size_t(4097), size_t(32767), size_t(1696)}) {
        StreamReader reader;
        stream_reader_open(&reader, stream.data(), stream.size());
        std::vector<size_t> pieces = piece == 1 ? pieces_of(5000, 1) : pieces_of(content.size(), piece);
        Bytes got = take_all(&reader, pieces);
        stream_reader_close(&reader);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin())) << "pieces of " << piece;
    }
}

// The decoder can use up the whole input in a call that fills the output and
// still hold bytes. At the end of a frame it keeps the last input byte back
// until it has handed everything out; inside a frame it does not. Here a
// stream cut after its second block: a short raw block and a compressed block
// of nearly a whole output buffer, whose last 96 bytes only one more call
// hands out, although all input is used up by then.
TEST(StreamReader, ACallThatFilledTheOutputIsFollowedByAnotherAfterTheInputIsUsedUp) {
    Bytes head = pattern(100, 1);
    Bytes body = pattern(131068, 2);
    Bytes stream = zstd_frame({raw_block(head), literals_block(body)}, false);
    StreamReader reader;
    stream_reader_open(&reader, stream.data(), stream.size());
    Bytes got = take_all(&reader, {100});
    EXPECT_EQ(reader.input.pos, reader.input.size) << "the case needs all input used in the first call";
    EXPECT_TRUE(reader.output_was_full);
    Bytes rest = take_all(&reader, pieces_of(body.size(), CHUNK_BYTES));
    EXPECT_EQ(got, head);
    EXPECT_TRUE(rest == body);
    EXPECT_EXIT(take_all(&reader, {1}), testing::ExitedWithCode(2), "") << "the cut shows at the next byte";
    stream_reader_close(&reader);
}

TEST(StreamReader, CallsThatProduceNothingAndFollowingFramesAreReadThrough) {
    Bytes a = pattern(5000, 2), b = pattern(70000, 3);
    Bytes stream = skippable_frame(64);
    for (const Bytes& f : {stored_frame(a), zstd_frame({}), skippable_frame(8), stored_frame(b)})
        stream.insert(stream.end(), f.begin(), f.end());
    StreamReader reader;
    stream_reader_open(&reader, stream.data(), stream.size());
    Bytes got = take_all(&reader, pieces_of(a.size() + b.size(), 3000));
    stream_reader_close(&reader);
    Bytes expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(got, expected);
}

TEST(StreamReader, SkippedBytesAreDecodedAndDropped) {
    Bytes content = pattern(400000, 9);
    Bytes stream = stored_frame(content);
    StreamReader reader;
    stream_reader_open(&reader, stream.data(), stream.size());
    stream_skip(&reader, 1);
    Bytes one = take_all(&reader, {1});
    stream_skip(&reader, 300000);
    Bytes tail = take_all(&reader, {10});
    stream_reader_close(&reader);
    EXPECT_EQ(one, Bytes(content.begin() + 1, content.begin() + 2));
    EXPECT_EQ(tail, Bytes(content.begin() + 300002, content.begin() + 300012));
}

// fail_decode prints on standard output, which a death test does not see;
// the end-to-end tests check the line.
TEST(StreamReaderDeathTest, TakingPastTheEndOrDamagedDataEndsTheRun) {
    Bytes exact = zstd_frame({rle_block(1, STREAM_OUTPUT_BYTES)});
    Bytes cut = stored_frame(pattern(1000, 4));
    cut.resize(cut.size() - 10);
    Bytes damaged = stored_frame(pattern(1000, 4));
    damaged[0] ^= 0xFF;
    const struct {
        const char* what;
        Bytes stream;
        size_t take;
    } CASES[] = {
        {"one byte more than a full output decodes to", exact, STREAM_OUTPUT_BYTES + 1},
        {"frame cut short", cut, 1000},
        {"bad magic", damaged, 1},
        {"no stream at all", Bytes(), 1},
    };
    for (const auto& c : CASES) {
        EXPECT_EXIT(
            {
                StreamReader reader;
                stream_reader_open(&reader, c.stream.data(), c.stream.size());
                take_all(&reader, pieces_of(c.take, CHUNK_BYTES));
            },
            testing::ExitedWithCode(2), "")
            << c.what;
    }
}

}  // namespace
