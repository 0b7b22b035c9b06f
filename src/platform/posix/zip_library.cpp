// The libzip functions the program calls, loaded on the first call.
//
// libzip brings libcrypto, bzip2 and zlib with it; the executable does not
// name it, so a command that opens no package does not pay the dynamic
// loader for them. Each function here forwards to the library's own; when it
// cannot be loaded, whatever opens an archive fails and the error text says
// why.

#include <zip.h>

#include <cstdarg>
#include <string>

#include "platform/posix/shared_library.hpp"

namespace {

struct ZipFunctions {
    void (*discard)(zip_t*);
    int (*error_code_zip)(const zip_error_t*);
    void (*error_fini)(zip_error_t*);
    void (*error_init)(zip_error_t*);
    void (*error_init_with_code)(zip_error_t*, int);
    void (*error_set)(zip_error_t*, int, int);
    const char* (*error_strerror)(zip_error_t*);
    zip_int64_t (*error_to_data)(const zip_error_t*, void*, zip_uint64_t);
    int (*fclose)(zip_file_t*);
    int (*file_get_external_attributes)(zip_t*, zip_uint64_t, zip_flags_t, zip_uint8_t*, zip_uint32_t*);
    zip_error_t* (*file_get_error)(zip_file_t*);
    const char* (*file_strerror)(zip_file_t*);
    zip_file_t* (*fopen_index)(zip_t*, zip_uint64_t, zip_flags_t);
    zip_int64_t (*fread)(zip_file_t*, void*, zip_uint64_t);
    zip_error_t* (*get_error)(zip_t*);
    zip_int64_t (*get_num_entries)(zip_t*, zip_flags_t);
    zip_int64_t (*name_locate)(zip_t*, const char*, zip_flags_t);
    zip_t* (*open_from_source)(zip_source_t*, int, zip_error_t*);
    zip_source_t* (*source_buffer_create)(const void*, zip_uint64_t, int, zip_error_t*);
    void (*source_free)(zip_source_t*);
    zip_source_t* (*source_function_create)(zip_source_callback, void*, zip_error_t*);
    zip_int64_t (*source_seek_compute_offset)(zip_uint64_t, zip_uint64_t, void*, zip_uint64_t, zip_error_t*);
    int (*stat_index)(zip_t*, zip_uint64_t, zip_flags_t, zip_stat_t*);
    void (*stat_init)(zip_stat_t*);
    const char* (*strerror)(zip_t*);
};

using LoadedZip = zode::platform::LoadedLibrary<ZipFunctions>;

const LoadedZip& zip_library() {
    static const LoadedZip loaded = zode::platform::load_library<ZipFunctions>(
        "libzip.so.4", [](auto& bind, ZipFunctions& f) {
            bind("zip_discard", f.discard);
            bind("zip_error_code_zip", f.error_code_zip);
            bind("zip_error_fini", f.error_fini);
            bind("zip_error_init", f.error_init);
            bind("zip_error_init_with_code", f.error_init_with_code);
            bind("zip_error_set", f.error_set);
            bind("zip_error_strerror", f.error_strerror);
            bind("zip_error_to_data", f.error_to_data);
            bind("zip_fclose", f.fclose);
            bind("zip_file_get_external_attributes", f.file_get_external_attributes);
            bind("zip_file_get_error", f.file_get_error);
            bind("zip_file_strerror", f.file_strerror);
            bind("zip_fopen_index", f.fopen_index);
            bind("zip_fread", f.fread);
            bind("zip_get_error", f.get_error);
            bind("zip_get_num_entries", f.get_num_entries);
            bind("zip_name_locate", f.name_locate);
            bind("zip_open_from_source", f.open_from_source);
            bind("zip_source_buffer_create", f.source_buffer_create);
            bind("zip_source_free", f.source_free);
            bind("zip_source_function_create", f.source_function_create);
            bind("zip_source_seek_compute_offset", f.source_seek_compute_offset);
            bind("zip_stat_index", f.stat_index);
            bind("zip_stat_init", f.stat_init);
            bind("zip_strerror", f.strerror);
        });
    return loaded;
}

const ZipFunctions* zip_functions() {
    const LoadedZip& loaded = zip_library();
    return loaded.ok ? &loaded.functions : nullptr;
}

// Without the library an error holds only its code: nothing of it was
// allocated.
void set_code(zip_error_t* error, int code) {
    if (!error) return;
    error->zip_err = code;
    error->sys_err = 0;
    error->str = nullptr;
}

}  // namespace

extern "C" {

void zip_discard(zip_t* archive) {
    if (auto* f = zip_functions()) f->discard(archive);
}

void zip_error_fini(zip_error_t* error) {
    if (auto* f = zip_functions()) f->error_fini(error);
}

void zip_error_init(zip_error_t* error) {
    if (auto* f = zip_functions()) return f->error_init(error);
    set_code(error, ZIP_ER_OK);
}

void zip_error_init_with_code(zip_error_t* error, int code) {
    if (auto* f = zip_functions()) return f->error_init_with_code(error, code);
    set_code(error, code);
}

void zip_error_set(zip_error_t* error, int code, int system_code) {
    if (auto* f = zip_functions()) return f->error_set(error, code, system_code);
    set_code(error, code);
}

// Without the library an error holds only the code set_code gave it.
int zip_error_code_zip(const zip_error_t* error) {
    if (auto* f = zip_functions()) return f->error_code_zip(error);
    return error ? error->zip_err : ZIP_ER_OK;
}

// Archives and their files exist only once the library is loaded.
zip_error_t* zip_get_error(zip_t* archive) {
    if (auto* f = zip_functions()) return f->get_error(archive);
    return nullptr;
}

zip_error_t* zip_file_get_error(zip_file_t* file) {
    if (auto* f = zip_functions()) return f->file_get_error(file);
    return nullptr;
}

const char* zip_error_strerror(zip_error_t* error) {
    if (auto* f = zip_functions()) return f->error_strerror(error);
    return zip_library().why.c_str();
}

zip_int64_t zip_error_to_data(const zip_error_t* error, void* data, zip_uint64_t length) {
    auto* f = zip_functions();
    return f ? f->error_to_data(error, data, length) : -1;
}

int zip_fclose(zip_file_t* file) {
    auto* f = zip_functions();
    return f ? f->fclose(file) : ZIP_ER_INTERNAL;
}

int zip_file_get_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_uint8_t* system,
                                     zip_uint32_t* attributes) {
    auto* f = zip_functions();
    return f ? f->file_get_external_attributes(archive, index, flags, system, attributes) : -1;
}

const char* zip_file_strerror(zip_file_t* file) {
    if (auto* f = zip_functions()) return f->file_strerror(file);
    return zip_library().why.c_str();
}

zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
    auto* f = zip_functions();
    return f ? f->fopen_index(archive, index, flags) : nullptr;
}

zip_int64_t zip_fread(zip_file_t* file, void* data, zip_uint64_t length) {
    auto* f = zip_functions();
    return f ? f->fread(file, data, length) : -1;
}

zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) {
    auto* f = zip_functions();
    return f ? f->get_num_entries(archive, flags) : -1;
}

zip_int64_t zip_name_locate(zip_t* archive, const char* name, zip_flags_t flags) {
    auto* f = zip_functions();
    return f ? f->name_locate(archive, name, flags) : -1;
}

zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
    if (auto* f = zip_functions()) return f->open_from_source(source, flags, error);
    set_code(error, ZIP_ER_INTERNAL);
    return nullptr;
}

zip_source_t* zip_source_buffer_create(const void* data, zip_uint64_t length, int free_data, zip_error_t* error) {
    if (auto* f = zip_functions()) return f->source_buffer_create(data, length, free_data, error);
    set_code(error, ZIP_ER_INTERNAL);
    return nullptr;
}

void zip_source_free(zip_source_t* source) {
    if (auto* f = zip_functions()) f->source_free(source);
}

zip_source_t* zip_source_function_create(zip_source_callback callback, void* state, zip_error_t* error) {
    if (auto* f = zip_functions()) return f->source_function_create(callback, state, error);
    set_code(error, ZIP_ER_INTERNAL);
    return nullptr;
}

// The bit of each command given, up to the first negative one, as libzip
// makes it: no call into the library is needed.
zip_int64_t zip_source_make_command_bitmap(zip_source_cmd_t command, ...) {
    zip_int64_t bitmap = ZIP_SOURCE_MAKE_COMMAND_BITMASK(command);
    va_list args;
    va_start(args, command);
    for (;;) {
        const int next = va_arg(args, int);
        if (next < 0) break;
        bitmap |= ZIP_SOURCE_MAKE_COMMAND_BITMASK(next);
    }
    va_end(args);
    return bitmap;
}

zip_int64_t zip_source_seek_compute_offset(zip_uint64_t offset, zip_uint64_t length, void* data,
                                           zip_uint64_t data_length, zip_error_t* error) {
    if (auto* f = zip_functions()) return f->source_seek_compute_offset(offset, length, data, data_length, error);
    set_code(error, ZIP_ER_INTERNAL);
    return -1;
}

int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat) {
    auto* f = zip_functions();
    return f ? f->stat_index(archive, index, flags, stat) : -1;
}

void zip_stat_init(zip_stat_t* stat) {
    if (auto* f = zip_functions()) f->stat_init(stat);
}

const char* zip_strerror(zip_t* archive) {
    if (auto* f = zip_functions()) return f->strerror(archive);
    return zip_library().why.c_str();
}

}  // extern "C"
