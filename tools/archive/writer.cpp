#include "tools/archive/writer.h"

#include <string.h>

#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "format/archive.h"
#include "format/checksum_rule.h"
#include "tools/archive/progress.h"
#include "tools/support/file_system.h"
#include "tools/support/little_endian.h"
#include "tools/support/output_file.h"

static const size_t READ_CHUNK = 1 << 20;

// zstd's workers each take one job of this many input bytes (with an overlap
// from the job before). Fixed here, the cut into jobs and so the output
// depend on the level alone, never on --threads; left to zstd, a job would be
// four windows long and, with a window that covers the payload, one job
// would hold everything and only one worker would run.
static const int JOB_BYTES = 8 << 20;

unsigned window_log_for(uint64_t total) {
    unsigned log = ZSTD_WINDOWLOG_MIN;
    while (log < WINDOW_LOG_CAP && ((uint64_t)1 << log) < total) log++;
    return log;
}

static std::vector<uint8_t> encode_table(const std::vector<AppFile>& files,
                                         const std::vector<uint32_t>& checksums) {
    std::vector<uint8_t> table;
    table.reserve(file_table_bytes(files));
    for (size_t i = 0; i < files.size(); i++) {
        uint8_t fixed[ENTRY_FIXED_BYTES];
        put_u32le(fixed, i + 1 == files.size() ? ENTRY_FLAG_LAST : 0);
        put_u32le(fixed + 4, checksums[i]);
        put_u64le(fixed + 8, files[i].size);
        table.insert(table.end(), fixed, fixed + sizeof fixed);
        for (char16_t u : files[i].name) {
            table.push_back((uint8_t)u);
            table.push_back((uint8_t)(u >> 8));
        }
        table.push_back(0);
        table.push_back(0);
    }
    return table;
}

// Where the archive goes: a file, written as the stream comes, or memory.
struct ArchiveSink {
    int fd;                        // -1: into bytes
    std::vector<uint8_t>* bytes;
};

static bool sink_append(ArchiveSink* sink, const void* data, size_t size, std::string* error) {
    if (sink->fd >= 0) return write_all(sink->fd, data, size, error);
    const uint8_t* p = (const uint8_t*)data;
    sink->bytes->insert(sink->bytes->end(), p, p + size);
    return true;
}

// Over bytes already appended: the header and table, once they are known.
static bool sink_write_at(ArchiveSink* sink, const void* data, size_t size, uint64_t offset, std::string* error) {
    if (sink->fd >= 0) return write_all_at(sink->fd, data, size, (long long)offset, error);
    memcpy(sink->bytes->data() + offset, data, size);
    return true;
}

struct Compressor {
    ZSTD_CCtx* cctx;
    std::vector<uint8_t> out;
    ArchiveSink sink;
    std::string out_name;   // for messages
    uint64_t written;       // compressed bytes so far
    Progress* progress;     // moved by what zstd has compressed, not by what was read
};

static bool fail_output(const Compressor* c, std::string* error) {
    *error = c->out_name + ": " + *error;
    return false;
}

static bool zstd_ok(size_t r, std::string* error) {
    if (!ZSTD_isError(r)) return true;
    *error = std::string("compression failed: ") + ZSTD_getErrorName(r);
    return false;
}

static bool setup_compressor(Compressor* c, uint64_t total, const PackSettings& s,
                             std::string* error) {
    c->cctx = ZSTD_createCCtx();
    if (!c->cctx) {
        *error = "out of memory for the compressor";
        return false;
    }
    unsigned window = window_log_for(total);
    // Long-distance matching pays off when the window is wider than the one
    // the level would pick for itself; it finds the repeats that far apart.
    unsigned level_window = ZSTD_getCParams(s.level, total, 0).windowLog;
    int hint = total > (uint64_t)INT32_MAX ? INT32_MAX : (int)total;
    if (!zstd_ok(ZSTD_CCtx_setParameter(c->cctx, ZSTD_c_compressionLevel, s.level), error) ||
        !zstd_ok(ZSTD_CCtx_setParameter(c->cctx, ZSTD_c_windowLog, (int)window), error) ||
        !zstd_ok(ZSTD_CCtx_setParameter(c->cctx, ZSTD_c_enableLongDistanceMatching,
                                        window > level_window ? ZSTD_ps_enable : ZSTD_ps_disable),
                 error) ||
        !zstd_ok(ZSTD_CCtx_setParameter(c->cctx, ZSTD_c_contentSizeFlag, 1), error) ||
        !zstd_ok(ZSTD_CCtx_setParameter(c->cctx, ZSTD_c_checksumFlag, 0), error) ||
        !zstd_ok(ZSTD_CCtx_setParameter(c->cctx, ZSTD_c_srcSizeHint, hint), error))
        return false;
    // nbWorkers >= 1 always, even for one thread: single-threaded zstd makes
    // a different (equally valid) stream, and the same inputs must give the
    // same bytes whatever --threads says.
    size_t r = ZSTD_CCtx_setParameter(c->cctx, ZSTD_c_nbWorkers, (int)s.threads);
    if (ZSTD_isError(r)) {
        *error = "this libzstd cannot compress with worker threads: " +
                 std::string(ZSTD_getErrorName(r));
        return false;
    }
    if (!zstd_ok(ZSTD_CCtx_setParameter(c->cctx, ZSTD_c_jobSize, JOB_BYTES), error)) return false;
    // The frame records the content size, so a decoder sizes its window
    // buffer by the content when that is smaller than the window. The pack
    // fails if a file's size changes, so the pledge always holds.
    if (!zstd_ok(ZSTD_CCtx_setPledgedSrcSize(c->cctx, total), error)) return false;
    c->out.resize(ZSTD_CStreamOutSize());
    return true;
}

// Feeds one piece (or the end) to zstd and writes out what it gives back.
static bool compress_piece(Compressor* c, const uint8_t* data, size_t size, bool last,
                           std::string* error) {
    ZSTD_inBuffer in{data, size, 0};
    ZSTD_EndDirective mode = last ? ZSTD_e_end : ZSTD_e_continue;
    for (;;) {
        ZSTD_outBuffer out{c->out.data(), c->out.size(), 0};
        size_t left = ZSTD_compressStream2(c->cctx, &out, &in, mode);
        if (!zstd_ok(left, error)) return fail_output(c, error);
        if (out.pos && !sink_append(&c->sink, c->out.data(), out.pos, error)) return fail_output(c, error);
        c->written += out.pos;
        if (c->progress) progress_at(c->progress, ZSTD_getFrameProgression(c->cctx).consumed, c->written);
        if (last ? left == 0 : in.pos == in.size) return true;
    }
}

static bool pack_one_file(Compressor* c, const AppFile& f, std::vector<uint8_t>* buffer,
                          uint32_t* checksum, std::string* error) {
    InputFile in;
    std::string reason;
    if (!open_input_file(f.disk_path, false, &in, &reason)) {
        *error = f.disk_path + ": cannot read: " + reason;
        return false;
    }
    FileFacts before, after;
    bool changed = !input_file_facts(&in, &before) || !same_file_state(before, f.facts);
    uLong crc = crc32(0, Z_NULL, 0);
    uint64_t done = 0;
    while (!changed) {
        size_t n = 0;
        if (!read_input_file(&in, buffer->data(), buffer->size(), &n, &reason)) {
            *error = f.disk_path + ": cannot read: " + reason;
            close_input_file(&in);
            return false;
        }
        if (n == 0) break;
        done += (uint64_t)n;
        if (done > f.size) break;
        crc = crc32(crc, buffer->data(), (uInt)n);
        if (!compress_piece(c, buffer->data(), n, false, error)) {
            close_input_file(&in);
            return false;
        }
    }
    if (!changed) changed = done != f.size || !input_file_facts(&in, &after) || !same_file_state(after, f.facts);
    close_input_file(&in);
    if (changed) {
        *error = f.disk_path + ": file changed while it was being packed";
        return false;
    }
    *checksum = checksum_from_crc((uint32_t)crc);
    return true;
}

static bool write_archive_body(Compressor* c, const std::vector<AppFile>& files, const PackSettings& settings,
                               std::string* error) {
    uint64_t total = 0;
    for (const AppFile& f : files) total += f.size;
    uint64_t table_size = file_table_bytes(files);
    if (!setup_compressor(c, total, settings, error)) return fail_output(c, error);

    // Header and table go in last, once the sizes and checksums are known.
    std::vector<uint8_t> zeros(ARCHIVE_HEADER_BYTES + table_size, 0);
    if (!sink_append(&c->sink, zeros.data(), zeros.size(), error)) return fail_output(c, error);

    Progress progress;
    progress_start(&progress, settings.progress, total);
    c->progress = &progress;
    std::vector<uint8_t> buffer(READ_CHUNK);
    std::vector<uint32_t> checksums(files.size());
    for (size_t i = 0; i < files.size(); i++)
        if (!pack_one_file(c, files[i], &buffer, &checksums[i], error)) {
            progress_finish(&progress, false, c->written);
            return false;
        }
    if (!compress_piece(c, nullptr, 0, true, error)) {
        progress_finish(&progress, false, c->written);
        return false;
    }
    progress_finish(&progress, true, c->written);

    uint64_t stream_size = c->written;
    uint8_t tail[9] = {0};
    uint64_t archive_size = ARCHIVE_HEADER_BYTES + table_size + stream_size + sizeof tail;
    put_u64le(tail + 1, archive_size - 8);
    if (!sink_append(&c->sink, tail, sizeof tail, error)) return fail_output(c, error);

    uint8_t header[ARCHIVE_HEADER_BYTES];
    put_u64le(header, table_size);
    put_u64le(header + 8, stream_size);
    std::vector<uint8_t> table = encode_table(files, checksums);
    if (!sink_write_at(&c->sink, header, sizeof header, 0, error) ||
        !sink_write_at(&c->sink, table.data(), table.size(), ARCHIVE_HEADER_BYTES, error))
        return fail_output(c, error);
    return true;
}

bool write_archive(const std::vector<AppFile>& files, const std::string& out_path,
                   const PackSettings& settings, std::string* error) {
    OutputFile out;
    if (!open_output_file(out_path, &out, error)) return false;
    Compressor c{nullptr, {}, {out.fd, nullptr}, out_path, 0, nullptr};
    bool ok = write_archive_body(&c, files, settings, error);
    ZSTD_freeCCtx(c.cctx);
    if (!ok) {
        discard_output_file(&out);
        return false;
    }
    return commit_output_file(&out, error);
}

bool make_archive_bytes(const std::vector<AppFile>& files, const PackSettings& settings, const std::string& name,
                        std::vector<uint8_t>* archive, std::string* error) {
    archive->clear();
    Compressor c{nullptr, {}, {-1, archive}, name, 0, nullptr};
    bool ok = write_archive_body(&c, files, settings, error);
    ZSTD_freeCCtx(c.cctx);
    return ok;
}
