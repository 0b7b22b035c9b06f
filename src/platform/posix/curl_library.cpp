// The libcurl functions the program calls, loaded on the first call.
//
// libcurl brings about thirty shared objects of its own (HTTP/2, SSH, LDAP,
// Kerberos, IDN, ...); the executable does not name it, so a command that
// never goes online does not pay the dynamic loader for them. Each function
// here forwards to the library's own; when it cannot be loaded, each fails
// as libcurl does when out of resources, and the error texts say why.

// These are functions here, not the type-checking macros of curl.h.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <mutex>
#include <string>

#include "platform/posix/shared_library.hpp"

namespace {

struct CurlFunctions {
    CURLcode (*global_init)(long);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL*);
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_pause)(CURL*, int);
    const char* (*easy_strerror)(CURLcode);
    CURLM* (*multi_init)();
    CURLMcode (*multi_cleanup)(CURLM*);
    CURLMcode (*multi_add_handle)(CURLM*, CURL*);
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
    CURLMcode (*multi_perform)(CURLM*, int*);
    CURLMcode (*multi_poll)(CURLM*, struct curl_waitfd[], unsigned int, int, int*);
    CURLMsg* (*multi_info_read)(CURLM*, int*);
    const char* (*multi_strerror)(CURLMcode);
    CURLSH* (*share_init)();
    CURLSHcode (*share_cleanup)(CURLSH*);
    CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
};

using Loaded = zode::platform::LoadedLibrary<CurlFunctions>;

const Loaded& library() {
    static const Loaded loaded = zode::platform::load_library<CurlFunctions>(
        "libcurl.so.4", [](auto& bind, CurlFunctions& f) {
            bind("curl_global_init", f.global_init);
            bind("curl_easy_init", f.easy_init);
            bind("curl_easy_cleanup", f.easy_cleanup);
            bind("curl_easy_setopt", f.easy_setopt);
            bind("curl_easy_getinfo", f.easy_getinfo);
            bind("curl_easy_perform", f.easy_perform);
            bind("curl_easy_pause", f.easy_pause);
            bind("curl_easy_strerror", f.easy_strerror);
            bind("curl_multi_init", f.multi_init);
            bind("curl_multi_cleanup", f.multi_cleanup);
            bind("curl_multi_add_handle", f.multi_add_handle);
            bind("curl_multi_remove_handle", f.multi_remove_handle);
            bind("curl_multi_perform", f.multi_perform);
            bind("curl_multi_poll", f.multi_poll);
            bind("curl_multi_info_read", f.multi_info_read);
            bind("curl_multi_strerror", f.multi_strerror);
            bind("curl_share_init", f.share_init);
            bind("curl_share_cleanup", f.share_cleanup);
            bind("curl_share_setopt", f.share_setopt);
            bind("curl_slist_append", f.slist_append);
            bind("curl_slist_free_all", f.slist_free_all);
        });
    return loaded;
}

const CurlFunctions* functions() {
    const Loaded& loaded = library();
    return loaded.ok ? &loaded.functions : nullptr;
}

// The variadic argument of an option: its type follows from the option's
// number, as in libcurl itself (a long below 10000, then object pointers,
// function pointers, curl_off_t, blobs).
template <typename Handle, typename Option, typename Code>
Code forward_option(Code (*setopt)(Handle*, Option, ...), Handle* handle, Option option, va_list args) {
    const long kind = static_cast<long>(option) / 10000 * 10000;
    if (kind == CURLOPTTYPE_LONG) return setopt(handle, option, va_arg(args, long));
    if (kind == CURLOPTTYPE_OFF_T) return setopt(handle, option, va_arg(args, curl_off_t));
    return setopt(handle, option, va_arg(args, void*));
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    auto* f = functions();
    return f ? f->global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    auto* f = functions();
    return f ? f->easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
    if (auto* f = functions()) f->easy_cleanup(handle);
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    auto* f = functions();
    if (!f) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode code = forward_option(f->easy_setopt, handle, option, args);
    va_end(args);
    return code;
}

// Every CURLINFO_ value takes a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    auto* f = functions();
    if (!f) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* target = va_arg(args, void*);
    va_end(args);
    return f->easy_getinfo(handle, info, target);
}

CURLcode curl_easy_perform(CURL* handle) {
    auto* f = functions();
    return f ? f->easy_perform(handle) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_pause(CURL* handle, int mask) {
    auto* f = functions();
    return f ? f->easy_pause(handle, mask) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
    if (auto* f = functions()) return f->easy_strerror(code);
    return library().why.c_str();
}

CURLM* curl_multi_init() {
    auto* f = functions();
    return f ? f->multi_init() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    auto* f = functions();
    return f ? f->multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    auto* f = functions();
    return f ? f->multi_add_handle(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    auto* f = functions();
    return f ? f->multi_remove_handle(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    auto* f = functions();
    return f ? f->multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra[], unsigned int count, int timeout_ms, int* ready) {
    auto* f = functions();
    return f ? f->multi_poll(multi, extra, count, timeout_ms, ready) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    auto* f = functions();
    return f ? f->multi_info_read(multi, left) : nullptr;
}

const char* curl_multi_strerror(CURLMcode code) {
    if (auto* f = functions()) return f->multi_strerror(code);
    return library().why.c_str();
}

CURLSH* curl_share_init() {
    auto* f = functions();
    return f ? f->share_init() : nullptr;
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
    auto* f = functions();
    return f ? f->share_cleanup(share) : CURLSHE_INVALID;
}

// CURLSHOPT_SHARE and _UNSHARE take an int (curl_lock_data), the rest a
// pointer; both travel as the variadic argument's own type.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
    auto* f = functions();
    if (!f) return CURLSHE_INVALID;
    va_list args;
    va_start(args, option);
    CURLSHcode code = option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE
                          ? f->share_setopt(share, option, va_arg(args, int))
                          : f->share_setopt(share, option, va_arg(args, void*));
    va_end(args);
    return code;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    auto* f = functions();
    return f ? f->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (auto* f = functions()) f->slist_free_all(list);
}

}  // extern "C"
