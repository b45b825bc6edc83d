// The capture format: its byte image, the writer and reader round trip, loading a file within a
// size limit (an endless stream included), and what the reader rejects (truncation at every
// offset, bad magic, bad version, reserved fields); and a capture read as a stream in pieces.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.h"
#include "capture/capture_file.h"
#include "capture/capture_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One record's input in a form the tests can own. The same list of pairs feeds encode(), which
// makes the bytes, and expectRecordsMatch(), which checks what came back, so a test states its
// data once.
struct SamplePair {
    uint64_t timestamp;
    Bytes a5;
    Bytes a6;
};

// Steps of 7 modulo 256 give 256 different bytes before the pattern repeats, so within reports of
// these lengths a byte lost or moved by one position changes the comparison.
Bytes filled(size_t length, uint8_t first) {
    Bytes b(length);
    for (size_t i = 0; i < length; ++i) b[i] = static_cast<uint8_t>(first + 7 * i);
    return b;
}

// Three records of the lengths a host may hand in: whole reports, a missing one and a short
// one, and a long one.
std::vector<SamplePair> samplePairs() {
    // The record headers take 12 bytes, so the three records take 140, 75 and 141 bytes. After the
    // 24-byte file header they start at offsets 24, 164 and 239, and the whole capture is 380
    // bytes long. The offsets and limits in the tests below follow from these lengths.
    return {SamplePair{1700000000016667u, filled(64, 0xA5), filled(64, 0xA6)},
            SamplePair{1700000000033334u, Bytes(), filled(63, 0x10)},
            SamplePair{1700000000050001u, filled(65, 0x01), filled(64, 0x02)}};
}

// Builds in memory the image that a writer's file should equal. It uses the library's own header
// encoders, so it cannot vouch for the layout by itself; the byte image test compares it with
// bytes written out by hand.
Bytes encode(uint64_t start, const std::vector<SamplePair>& pairs) {
    Bytes out(CAPTURE_HEADER_SIZE);
    captureEncodeHeader(out.data(), start);
    for (const SamplePair& p : pairs) {
        uint8_t fixed[CAPTURE_RECORD_HEADER_SIZE];
        // The casts keep 16 bits of each length while the inserts below copy the reports in full,
        // so a pair given here must have reports of at most 65535 bytes or the image contradicts
        // itself.
        captureEncodeRecordHeader(fixed, p.timestamp, static_cast<uint16_t>(p.a5.size()),
                                  static_cast<uint16_t>(p.a6.size()));
        out.insert(out.end(), fixed, fixed + sizeof fixed);
        out.insert(out.end(), p.a5.begin(), p.a5.end());
        out.insert(out.end(), p.a6.begin(), p.a6.end());
    }
    return out;
}

// The records hold pointers to their reports, not copies, so the bytes they point into must
// outlive this call. A failed ASSERT leaves this helper but not the test that called it.
void expectRecordsMatch(const std::vector<CaptureRecord>& records,
                        const std::vector<SamplePair>& pairs) {
    ASSERT_EQ(records.size(), pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(records[i].index, i);
        EXPECT_EQ(records[i].timestampMicros, pairs[i].timestamp) << i;
        EXPECT_EQ(Bytes(records[i].a5, records[i].a5 + records[i].a5Length), pairs[i].a5) << i;
        EXPECT_EQ(Bytes(records[i].a6, records[i].a6 + records[i].a6Length), pairs[i].a6) << i;
    }
}

// Reserves a unique path for one test. mkstemp creates the file, the descriptor is closed at once,
// and the test then opens the path by name in whatever way it needs.
class TempFile {
  public:
    TempFile() {
        // mkstemp writes the chosen name over the X's in place, so this has to be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/brix-capture-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path = name;
    }
    // Removes whatever has the name by then, which in the endless capture test is a FIFO put in
    // place of the file.
    ~TempFile() { std::remove(path.c_str()); }
    std::string path;
};

// ---- The byte image ----

TEST(CaptureImage, HeaderAndRecordBytesAreLittleEndian) {
    // Each byte of the two 64-bit numbers is different, so a swapped or shifted byte shows. The
    // one-byte and the empty report together show that both lengths are stored even when a report
    // has no bytes.
    const Bytes image = encode(0x0102030405060708u, {SamplePair{0x1122334455667788u, {0xAB}, {}}});
    const Bytes expected = {'B',  'R',  'I',  'X',  'C',  'A',  'P',  0,     // magic
                            1,    0,                                         // version
                            0,    0,    0,    0,    0,    0,                 // reserved, flags
                            0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // start
                            0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,  // timestamp
                            1,    0,    0,    0,                             // lengths 1 and 0
                            0xAB};
    EXPECT_EQ(image, expected);
}

// ---- Writer and reader ----

TEST(CaptureRoundTrip, WriterFileReadsBackRecordByRecord) {
    const std::vector<SamplePair> pairs = samplePairs();
    TempFile file;
    CaptureWriter writer;
    ASSERT_TRUE(captureWriterOpen(&writer, file.path.c_str(), 1700000000000000u));
    for (const SamplePair& p : pairs) {
        // The empty report goes in as a null pointer with length 0, the way a host passes a
        // missing one.
        ASSERT_TRUE(captureWriterAppend(&writer, p.timestamp, p.a5.empty() ? nullptr : p.a5.data(),
                                        p.a5.size(), p.a6.data(), p.a6.size()));
    }
    EXPECT_EQ(writer.records, pairs.size());
    // The close comes before the load, so the bytes compared are those of the finished file.
    ASSERT_TRUE(captureWriterClose(&writer));

    Bytes bytes;
    std::string error;
    ASSERT_TRUE(captureLoadFile(file.path.c_str(), &bytes, &error)) << error;
    EXPECT_EQ(bytes, encode(1700000000000000u, pairs));
    CaptureHeader header{};
    CaptureError fault{};
    std::vector<CaptureRecord> records;
    ASSERT_EQ(captureCollect(bytes, &header, &records, &fault), CAPTURE_OK) << fault.message;
    EXPECT_EQ(header.version, CAPTURE_VERSION);
    EXPECT_EQ(header.startMicros, 1700000000000000u);
    expectRecordsMatch(records, pairs);
    // The second record starts after the 24-byte file header, the first record's 12-byte header
    // and its two 64-byte reports: 24 + 12 + 128 = 164.
    EXPECT_EQ(records[1].offset, CAPTURE_HEADER_SIZE + CAPTURE_RECORD_HEADER_SIZE + 128u);
}

TEST(CaptureRoundTrip, HeaderOnlyIsAnEmptyCapture) {
    const Bytes bytes = encode(5, {});
    CaptureHeader header{};
    std::vector<CaptureRecord> records;
    EXPECT_EQ(captureCollect(bytes, &header, &records, nullptr), CAPTURE_OK);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(header.startMicros, 5u);
}

// A visitor that returns 0 ends the walk, and the parse still reports CAPTURE_OK: stopping is the
// caller's choice and not a fault in the data.
TEST(CaptureRoundTrip, VisitorCanStopEarly) {
    const Bytes bytes = encode(0, samplePairs());
    int seen = 0;
    // The lambda captures nothing and reaches its counter through the context pointer, as a C
    // callback would.
    const auto stopAfterFirst = [](const CaptureRecord*, void* context) -> int32_t {
        ++*static_cast<int*>(context);
        return 0;
    };
    EXPECT_EQ(captureParse(bytes.data(), bytes.size(), nullptr, stopAfterFirst, &seen, nullptr),
              CAPTURE_OK);
    EXPECT_EQ(seen, 1);
}

// A refused report must leave the writer usable: the next append and the close succeed, and the
// file holds one record, so the refused call left no partial record behind.
TEST(CaptureWriter, RefusesReportsTheFormatCannotHold) {
    TempFile file;
    CaptureWriter writer;
    ASSERT_TRUE(captureWriterOpen(&writer, file.path.c_str(), 0));
    const Bytes tooLong(CAPTURE_MAX_REPORT_LENGTH + 1, 0);
    const Bytes report(64, 0x5A);
    EXPECT_FALSE(captureWriterAppend(&writer, 1, tooLong.data(), tooLong.size(), report.data(),
                                     report.size()));
    EXPECT_TRUE(captureWriterAppend(&writer, 2, report.data(), report.size(), nullptr, 64));
    ASSERT_TRUE(captureWriterClose(&writer));

    Bytes bytes;
    std::string error;
    ASSERT_TRUE(captureLoadFile(file.path.c_str(), &bytes, &error));
    std::vector<CaptureRecord> records;
    ASSERT_EQ(captureCollect(bytes, nullptr, &records, nullptr), CAPTURE_OK);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].timestampMicros, 2u);
    EXPECT_EQ(records[0].a6Length, 0u);  // a null report is recorded empty
}

// Unlike a refused report, a failed open is lasting. The append and the close may still be called
// on such a writer, and both report failure, so a caller that checks just the close still learns
// of it.
TEST(CaptureWriter, UnwritablePathFailsAndStaysFailed) {
    CaptureWriter writer;
    EXPECT_FALSE(captureWriterOpen(&writer, "/nonexistent-dir/x.cap", 0));
    const Bytes report(64, 0);
    EXPECT_FALSE(captureWriterAppend(&writer, 0, report.data(), 64, report.data(), 64));
    EXPECT_FALSE(captureWriterClose(&writer));
}

TEST(CaptureFile, MissingFileNamesThePath) {
    Bytes bytes;
    std::string error;
    EXPECT_FALSE(captureLoadFile("/nonexistent-dir/x.cap", &bytes, &error));
    EXPECT_NE(error.find("/nonexistent-dir/x.cap"), std::string::npos) << error;
}

// ---- Loading: bounded, and nothing read past a header that is not a capture's ----

void writeFile(const std::string& path, const Bytes& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    // Buffered bytes may reach the file as late as the close, so a write error can first show
    // here.
    ASSERT_EQ(std::fclose(file), 0);
}

struct LimitCase {
    const char* name;
    // Signed, so that one table can hold limits on both sides of the size: with the 380-byte
    // sample, 1 gives 381 and -1 gives 379.
    int64_t limitBeyondSize;  // the limit, against the file's size
    bool loads;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << c.name;
}

class CaptureFileLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(CaptureFileLimit, RefusesAFileLargerThanTheLimit) {
    const LimitCase& c = GetParam();
    const Bytes whole = encode(7, samplePairs());
    TempFile file;
    writeFile(file.path, whole);
    Bytes bytes;
    std::string error;
    CaptureFileId id;
    // The sum is made in signed arithmetic, because the offset may be negative, and converted once
    // it is known to be positive. The smallest case is 380 - 24 = 356.
    const uint64_t limit =
        static_cast<uint64_t>(static_cast<int64_t>(whole.size()) + c.limitBeyondSize);
    EXPECT_EQ(captureLoadFile(file.path.c_str(), &bytes, &error, limit, &id), c.loads) << error;
    if (c.loads) {
        EXPECT_EQ(bytes, whole);
    } else {
        // A refusal must hand back no partial data, which a caller could otherwise parse as a
        // shorter capture.
        EXPECT_TRUE(bytes.empty());
        EXPECT_NE(error.find("more than " + std::to_string(limit) + " bytes"), std::string::npos)
            << error;
    }
    // The file's identity is known either way, so a tool can keep from writing over it.
    struct stat info {};
    ASSERT_EQ(stat(file.path.c_str(), &info), 0);
    EXPECT_TRUE(id.known);
    EXPECT_EQ(id.device, static_cast<uint64_t>(info.st_dev));
    EXPECT_EQ(id.inode, static_cast<uint64_t>(info.st_ino));
}

// The limits come to 381, 380, 379 and 356 bytes, so a file of exactly the limit loads and one
// byte more is refused. The last argument builds the test names, which must be unique.
INSTANTIATE_TEST_SUITE_P(
    Sizes, CaptureFileLimit,
    ::testing::Values(LimitCase{"Below", 1, true}, LimitCase{"AtTheLimit", 0, true},
                      LimitCase{"OneByteOver", -1, false},
                      LimitCase{"HeaderOver", -static_cast<int64_t>(CAPTURE_HEADER_SIZE), false}),
    [](const ::testing::TestParamInfo<LimitCase>& c) { return std::string(c.param.name); });

// A stream with no end (a pipe, a device) is read only as far as the header, or the limit.
TEST(CaptureFile, EndlessStreamOfZerosStopsAfterTheHeader) {
    Bytes bytes;
    std::string error;
    // The load succeeds although the bytes are no capture: it stops after the 24 bytes of a header
    // and leaves the verdict to the parser, which finds a zero where the magic's first letter
    // belongs.
    ASSERT_TRUE(captureLoadFile("/dev/zero", &bytes, &error)) << error;
    EXPECT_EQ(bytes.size(), static_cast<size_t>(CAPTURE_HEADER_SIZE));
    CaptureError fault{};
    std::vector<CaptureRecord> records;
    EXPECT_EQ(captureCollect(bytes, nullptr, &records, &fault), CAPTURE_BAD_MAGIC);
}

TEST(CaptureFile, EndlessCaptureIsRefusedAtTheLimit) {
    // After a good header, zeros are records of empty reports: a capture without end.
    TempFile file;
    // mkfifo fails when the path exists, so the regular file that TempFile created has to go
    // first.
    std::remove(file.path.c_str());
    ASSERT_EQ(mkfifo(file.path.c_str(), 0600), 0);
    // Once the loader closes its end, a write to the FIFO raises SIGPIPE, which by default ends
    // the whole process. Ignored, it makes write return -1, and that ends the thread's loop. It
    // has to be set before the thread starts.
    signal(SIGPIPE, SIG_IGN);
    // Opening a FIFO for writing blocks until something opens it for reading, so the writer needs
    // a thread of its own while the test thread runs the loader.
    std::thread writer([&file] {
        const int fd = open(file.path.c_str(), O_WRONLY);
        if (fd < 0) return;
        Bytes block = encode(0, {});
        // The first block is the 24-byte header followed by zeros. It is cleared after being
        // written, so the header goes out once and each later block is zeros, read as 12-byte
        // records with timestamp 0 and two empty reports.
        block.resize(4096, 0);
        ssize_t wrote = write(fd, block.data(), block.size());
        std::fill(block.begin(), block.end(), 0);
        while (wrote > 0) wrote = write(fd, block.data(), block.size());  // until the reader goes
        close(fd);
    });
    Bytes bytes;
    std::string error;
    const uint64_t limit = 1 << 20;
    EXPECT_FALSE(captureLoadFile(file.path.c_str(), &bytes, &error, limit));
    // The thread ends when a write fails, so this join relies on the loader having closed the FIFO
    // when it refused the stream. A loader that kept it open would leave the writer blocked on a
    // full pipe and the test hanging.
    writer.join();
    EXPECT_TRUE(bytes.empty());
    EXPECT_NE(error.find("more than 1048576 bytes"), std::string::npos) << error;
}

// ---- What the reader rejects ----

// Every proper prefix of a small capture: within the header it is a truncated header; at a
// record boundary it is a shorter, valid capture; anywhere else it is a truncated record, named
// by the offset where that record starts. The complete records before it are still visited.
TEST(CaptureReject, TruncationAtEveryOffset) {
    const std::vector<SamplePair> pairs = samplePairs();
    const Bytes whole = encode(0, pairs);
    // For the sample records the starts are 24, 164 and 239 and the ends 164, 239 and 380.
    std::vector<size_t> starts;
    std::vector<size_t> ends;
    size_t offset = CAPTURE_HEADER_SIZE;
    for (const SamplePair& p : pairs) {
        starts.push_back(offset);
        offset += CAPTURE_RECORD_HEADER_SIZE + p.a5.size() + p.a6.size();
        ends.push_back(offset);
    }
    ASSERT_EQ(offset, whole.size());

    // The full length is left out, so the last end, 380, is never reached. The count of complete
    // records below therefore stays at 2 or less, and starts[complete] is always a valid element.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Bytes prefix(whole.begin(), whole.begin() + cut);
        std::vector<CaptureRecord> records;
        CaptureError fault{};
        const CaptureStatus status = captureCollect(prefix, nullptr, &records, &fault);
        if (cut < CAPTURE_HEADER_SIZE) {
            EXPECT_EQ(status, CAPTURE_TRUNCATED_HEADER);
            EXPECT_EQ(fault.offset, 0u);
            EXPECT_NE(std::string(fault.message).find("offset 0"), std::string::npos);
            continue;
        }
        // A cut at 200 has passed the end at 164 but not the one at 239, so one record is complete
        // and the fault is record 1 at offset 164. A cut at 164 also has one complete record but
        // falls on the next start, so it is a valid capture.
        size_t complete = 0;
        while (complete < ends.size() && ends[complete] <= cut) ++complete;
        EXPECT_EQ(records.size(), complete);
        if (cut == starts[complete]) {
            EXPECT_EQ(status, CAPTURE_OK);
            continue;
        }
        EXPECT_EQ(status, CAPTURE_TRUNCATED_RECORD);
        EXPECT_EQ(fault.offset, starts[complete]);
        EXPECT_EQ(fault.recordIndex, complete);
        EXPECT_NE(std::string(fault.message).find("at offset " + std::to_string(starts[complete])),
                  std::string::npos)
            << fault.message;
    }
}

TEST(CaptureReject, LengthsBeyondTheDataAreTruncationNotAnOverrun) {
    Bytes bytes = encode(0, {});
    uint8_t fixed[CAPTURE_RECORD_HEADER_SIZE];
    // Two lengths of 65535 claim 131070 bytes, while 100 follow. The sum does not fit in 16 bits;
    // added in that width it would come to 65534, and the number expected in the message would
    // show it.
    captureEncodeRecordHeader(fixed, 1, 0xFFFF, 0xFFFF);
    bytes.insert(bytes.end(), fixed, fixed + sizeof fixed);
    bytes.resize(bytes.size() + 100, 0x55);
    CaptureError fault{};
    EXPECT_EQ(captureParse(bytes.data(), bytes.size(), nullptr, nullptr, nullptr, &fault),
              CAPTURE_TRUNCATED_RECORD);
    EXPECT_EQ(fault.offset, static_cast<uint64_t>(CAPTURE_HEADER_SIZE));
    EXPECT_NE(std::string(fault.message).find("131070 bytes"), std::string::npos) << fault.message;
}

TEST(CaptureReject, NullDataIsATruncatedHeader) {
    // The pointer is tested as well as the length: null counts as no data even with a claimed
    // length of 100. The null outputs and visitor must be accepted too.
    EXPECT_EQ(captureParse(nullptr, 100, nullptr, nullptr, nullptr, nullptr),
              CAPTURE_TRUNCATED_HEADER);
}

// The parameter is the index of the magic byte to spoil.
class CaptureBadMagic : public ::testing::TestWithParam<int> {};

TEST_P(CaptureBadMagic, AnyMagicByteWrongIsRejectedAtOffsetZero) {
    Bytes bytes = encode(0, samplePairs());
    // Flipping one bit always changes the byte. On a letter this bit is the case, so 'B' becomes
    // 'b' and the magic is shown to be case-sensitive; the closing zero becomes a space.
    bytes[GetParam()] ^= 0x20;
    CaptureError fault{};
    // The count must stay 0 although complete records follow the header: the magic is judged
    // before a record is handed out.
    int visited = 0;
    const auto count = [](const CaptureRecord*, void* context) -> int32_t {
        ++*static_cast<int*>(context);
        return 1;
    };
    EXPECT_EQ(captureParse(bytes.data(), bytes.size(), nullptr, count, &visited, &fault),
              CAPTURE_BAD_MAGIC);
    EXPECT_EQ(fault.offset, 0u);
    EXPECT_EQ(visited, 0);
    EXPECT_NE(std::string(fault.message).find("bad magic at offset 0"), std::string::npos);
}

// Range leaves out its end value, so the indexes run from 0 to the last byte of the magic.
INSTANTIATE_TEST_SUITE_P(MagicBytes, CaptureBadMagic,
                         ::testing::Range(0, static_cast<int>(CAPTURE_MAGIC_SIZE)));

// One header byte to overwrite in a good capture, and the verdict that should follow. The message
// is matched as a fragment, so the rest of the wording may change.
struct HeaderFieldCase {
    const char* name;
    int offset;
    uint8_t value;
    CaptureStatus status;
    const char* message;
};

void PrintTo(const HeaderFieldCase& c, std::ostream* out) {
    *out << c.name;
}

class CaptureBadHeader : public ::testing::TestWithParam<HeaderFieldCase> {};

TEST_P(CaptureBadHeader, IsRejectedNamingTheField) {
    const HeaderFieldCase& c = GetParam();
    Bytes bytes = encode(0, samplePairs());
    bytes[c.offset] = c.value;
    CaptureError fault{};
    EXPECT_EQ(captureParse(bytes.data(), bytes.size(), nullptr, nullptr, nullptr, &fault),
              c.status);
    EXPECT_NE(std::string(fault.message).find(c.message), std::string::npos) << fault.message;
}

// VersionHighByte leaves the low byte at 1 and sets the high one, giving 1 + 256 = 257, so a
// reader that looked at one byte would wrongly accept it. Reserved and Flags spoil the last byte
// of their fields, at 11 and 15, while the message names where the field starts, 10 and 12.
INSTANTIATE_TEST_SUITE_P(
    Fields, CaptureBadHeader,
    ::testing::Values(HeaderFieldCase{"VersionZero", 8, 0, CAPTURE_BAD_VERSION,
                                      "unsupported capture version 0 at offset 8"},
                      HeaderFieldCase{"VersionTwo", 8, 2, CAPTURE_BAD_VERSION,
                                      "unsupported capture version 2 at offset 8"},
                      HeaderFieldCase{"VersionHighByte", 9, 1, CAPTURE_BAD_VERSION,
                                      "unsupported capture version 257"},
                      HeaderFieldCase{"Reserved", 11, 1, CAPTURE_BAD_RESERVED, "offset 10"},
                      HeaderFieldCase{"Flags", 15, 0x80, CAPTURE_BAD_RESERVED, "offset 12"}),
    [](const ::testing::TestParamInfo<HeaderFieldCase>& c) { return std::string(c.param.name); });

// ---- a capture arriving in pieces ----

struct Streamed {
    std::vector<CaptureRecord> records;  // pointers cleared: valid only during the visit
    std::vector<Bytes> a5;
    std::vector<Bytes> a6;
};

// The reports are copied out before the pointers are cleared, since the stream may reuse its
// buffer after the visit. Returning 1 asks for the next record.
int32_t keepStreamed(const CaptureRecord* record, void* context) {
    Streamed& s = *static_cast<Streamed*>(context);
    CaptureRecord r = *record;
    s.a5.emplace_back(r.a5, r.a5 + r.a5Length);
    s.a6.emplace_back(r.a6, r.a6 + r.a6Length);
    r.a5 = nullptr;
    r.a6 = nullptr;
    s.records.push_back(r);
    return 1;
}

// Feeds bytes [0, cut) in pieces of `piece` bytes.
CaptureStatus streamPrefix(const Bytes& whole, size_t cut, size_t piece, Streamed* out,
                           CaptureError* fault, size_t* mostHeld) {
    CaptureStream stream;
    // The last piece is cut short at `cut`, and a cut of 0 feeds nothing, so the end is then asked
    // of a fresh stream. What the feeds return is not looked at; the verdict comes from
    // captureStreamEnd. The caller must start *mostHeld at 0.
    for (size_t at = 0; at < cut; at += piece) {
        captureStreamFeed(&stream, whole.data() + at, std::min(piece, cut - at), &keepStreamed,
                          out);
        *mostHeld = std::max(*mostHeld, stream.pending.size());
    }
    return captureStreamEnd(stream, fault);
}

// The parameter is the size of the pieces in bytes.
class CaptureStreamPieces : public ::testing::TestWithParam<size_t> {};

// Every cut of the sample capture, fed in pieces of one size: the records come whole, with their
// place in the whole stream, as soon as their last byte is in; the end says what the file reader
// says of the same bytes, with the same offset and record index; and no more than the header and
// one record is held.
TEST_P(CaptureStreamPieces, GiveTheRecordsAndTheVerdictOfTheWholeBytes) {
    const std::vector<SamplePair> pairs = samplePairs();
    const Bytes whole = encode(1700000000000000u, pairs);
    // Here the full length is included, so the whole capture is also checked against the file
    // reader's verdict.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Bytes prefix(whole.begin(), whole.begin() + cut);
        std::vector<CaptureRecord> expected;
        CaptureError expectedFault{};
        const CaptureStatus status = captureCollect(prefix, nullptr, &expected, &expectedFault);

        Streamed got;
        CaptureError fault{};
        size_t mostHeld = 0;
        EXPECT_EQ(streamPrefix(whole, cut, GetParam(), &got, &fault, &mostHeld), status);
        // This has to stop the test on a mismatch, because the loop below indexes the streamed
        // records by the expected count.
        ASSERT_EQ(got.records.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(got.records[k].index, k);
            EXPECT_EQ(got.records[k].offset, expected[k].offset);
            EXPECT_EQ(got.records[k].timestampMicros, pairs[k].timestamp);
            EXPECT_EQ(got.a5[k], pairs[k].a5);
            EXPECT_EQ(got.a6[k], pairs[k].a6);
        }
        if (status != CAPTURE_OK) {
            EXPECT_EQ(fault.offset, expectedFault.offset);
            EXPECT_EQ(fault.recordIndex, expectedFault.recordIndex);
            // The message has to be there but need not match the file reader's text; the offset
            // and record index above must match.
            EXPECT_NE(fault.message[0], '\0');
        }
        // The header and the largest record, 24 + 12 + 65 + 64 = 165 bytes, plus one piece, since
        // pending is measured after a feed. In pieces of 1 byte that allows 166, so a stream that
        // kept all 380 bytes would fail.
        EXPECT_LE(mostHeld, CAPTURE_HEADER_SIZE + CAPTURE_RECORD_HEADER_SIZE + 65 + 64 +
                                std::max<size_t>(GetParam(), 1));
    }
}

// A piece of 140 bytes is as long as the first record, but the file header shifts it: the second
// piece, bytes 140 to 280, ends record 0, holds record 1 whole and begins record 2. The largest
// size delivers everything in one feed.
INSTANTIATE_TEST_SUITE_P(Sizes, CaptureStreamPieces, ::testing::Values(1, 7, 64, 140, 100000));

// A stream that is no capture is refused as soon as its header is in, with the reader's message,
// and stays refused: a whole capture after it is not read.
TEST(CaptureStream, NotACaptureIsRefusedAtItsHeaderAndStaysRefused) {
    const Bytes capture = encode(0, samplePairs());
    struct Case {
        const char* name;
        Bytes bytes;
        CaptureStatus status;
    };
    Bytes badVersion = capture;
    badVersion[8] = 2;
    const Case cases[] = {
        {"text",
         Bytes(std::begin("GET / HTTP/1.1\r\nHost: x\r\n\r\n"),
               std::end("GET / HTTP/1.1\r\nHost: x\r\n\r\n")),
         CAPTURE_BAD_MAGIC},
        {"another version", badVersion, CAPTURE_BAD_VERSION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new stream, because a refusal is remembered in it.
        CaptureStream stream;
        Streamed got;
        EXPECT_FALSE(
            captureStreamFeed(&stream, c.bytes.data(), c.bytes.size(), &keepStreamed, &got));
        // These bytes would be accepted by a new stream. After the refusal they must neither
        // produce records nor replace the first verdict, which the end still reports below.
        EXPECT_FALSE(
            captureStreamFeed(&stream, capture.data(), capture.size(), &keepStreamed, &got));
        CaptureError fault{};
        EXPECT_EQ(captureStreamEnd(stream, &fault), c.status);
        EXPECT_TRUE(got.records.empty());
        EXPECT_NE(std::string(fault.message).find("offset"), std::string::npos) << fault.message;
    }
}

}  // namespace
