#include "package/zip_archive.hpp"

#include <zip.h>

namespace zode {

namespace {

Error zip_error_text(zip_error_t* error) {
    Error e(zip_error_strerror(error));
    zip_error_fini(error);
    return e;
}

// A read-only source over an open file; reads at an offset, so the file's own
// position is never used.
struct FdSource {
    platform::File file;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    zip_error_t error{};
    std::shared_ptr<std::optional<Error>> read_failure;
};

zip_int64_t fd_source_callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* s = static_cast<FdSource*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            s->position = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            if (s->position >= s->size) return 0;
            const auto want = std::min<std::uint64_t>(length, s->size - s->position);
            auto n = platform::read_some_at(s->file, s->position, static_cast<char*>(data),
                                            static_cast<std::size_t>(want));
            if (!n) {
                *s->read_failure = std::move(n).error();
                zip_error_set(&s->error, ZIP_ER_READ, 0);
                return -1;
            }
            s->position += *n;
            return static_cast<zip_int64_t>(*n);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = s->size;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&s->error, data, length);
        case ZIP_SOURCE_FREE:
            zip_error_fini(&s->error);
            delete s;
            return 0;
        case ZIP_SOURCE_SEEK: {
            const auto to = zip_source_seek_compute_offset(s->position, s->size, data, length, &s->error);
            if (to < 0) return -1;
            s->position = static_cast<std::uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(s->position);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

// libzip's text; for a failed read of the file, the file layer's error under
// libzip's words for it: libzip itself would end in errno, which no read on
// Windows sets (and which is 0 here).
Error zip_failure(zip_error_t* error, const std::shared_ptr<std::optional<Error>>& read_failure) {
    if (zip_error_code_zip(error) == ZIP_ER_READ && read_failure && *read_failure)
        return (*read_failure)->wrapped("Read error");
    return Error(zip_error_strerror(error));
}

Result<zip*> open_source(zip_source_t* source, const std::shared_ptr<std::optional<Error>>& read_failure) {
    zip_error_t error;
    zip_error_init(&error);
    // No ZIP_CHECKCONS: it would hide entries stored under one name twice.
    zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // Freeing the source frees its state, not the failure it shares.
        zip_source_free(source);
        Error e = zip_failure(&error, read_failure);
        zip_error_fini(&error);
        return fail(std::move(e));
    }
    zip_error_fini(&error);
    return archive;
}

}  // namespace

void ZipArchive::Discard::operator()(zip* archive) const { zip_discard(archive); }

ZipArchive::~ZipArchive() = default;

Result<ZipArchive> ZipArchive::open_bytes(BytesView bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) return fail(zip_error_text(&error));
    zip_error_fini(&error);
    return ZipArchive(ZODE_TRY(open_source(source, nullptr)), nullptr);
}

Result<ZipArchive> ZipArchive::open_file(platform::File file) {
    const auto info = ZODE_TRY(platform::file_info(file));
    auto read_failure = std::make_shared<std::optional<Error>>();
    auto* state = new FdSource{std::move(file), info.size, 0, {}, read_failure};
    zip_error_init(&state->error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(fd_source_callback, state, &error);
    if (!source) {
        zip_error_fini(&state->error);
        delete state;
        return fail(zip_error_text(&error));
    }
    zip_error_fini(&error);
    return ZipArchive(ZODE_TRY(open_source(source, read_failure)), read_failure);
}

Error ZipArchive::failure(zip_error_t* error) const { return zip_failure(error, read_failure_); }

std::uint64_t ZipArchive::count() const {
    const auto n = zip_get_num_entries(archive_.get(), 0);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

Result<ZipEntryInfo> ZipArchive::entry(std::uint64_t index) const {
    zip_stat_t st;
    if (zip_stat_index(archive_.get(), index, 0, &st) != 0) return fail(failure(zip_get_error(archive_.get())));
    if (!(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) return fail("incomplete central directory entry");
    ZipEntryInfo info;
    info.name = st.name;
    info.declared_size = st.size;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_.get(), index, 0, &system, &attributes) != 0)
        return fail(failure(zip_get_error(archive_.get())));
    if (system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0) info.unix_mode = attributes >> 16;
    return info;
}

std::optional<std::uint64_t> ZipArchive::find(const std::string& name) const {
    const auto index = zip_name_locate(archive_.get(), name.c_str(), 0);
    if (index < 0) return std::nullopt;
    return static_cast<std::uint64_t>(index);
}

Result<std::string> ZipArchive::read(std::uint64_t index, std::uint64_t limit) const {
    zip_file_t* file = zip_fopen_index(archive_.get(), index, 0);
    if (!file) return fail(failure(zip_get_error(archive_.get())));
    std::string out;
    char buffer[16384];
    while (out.size() <= limit) {
        const auto want = std::min<std::uint64_t>(sizeof buffer, limit + 1 - out.size());
        const auto n = zip_fread(file, buffer, want);
        if (n < 0) {
            Error e = failure(zip_file_get_error(file));
            zip_fclose(file);
            return fail(std::move(e));
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    if (const int rc = zip_fclose(file); rc != 0 && out.size() <= limit) {
        zip_error_t error;
        zip_error_init_with_code(&error, rc);
        return fail(zip_error_text(&error));
    }
    return out;
}

}  // namespace zode
