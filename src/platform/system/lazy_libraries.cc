#include "platform/system/lazy_libraries.h"

#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <string>

// The forwarders below are the functions themselves: the macros that check argument types at
// each call would rename them.
#define CURL_DISABLE_TYPECHECK
#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <idn2.h>
#include <libpsl.h>

#include "platform/system/log.h"

namespace platform {
namespace {

class LazyLibrary {
 public:
  explicit LazyLibrary(const char* soname) : soname_(soname) {}

  // The address of `name`; the library is opened on the first call. A library or function that
  // cannot be found ends the process: the installed package depends on both libraries.
  void* Symbol(const char* name) {
    std::call_once(once_, [this] {
      handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
      if (!handle_) error_ = dlerror();
    });
    if (!handle_) Fatal(std::string("cannot load ") + soname_ + ": " + error_);
    void* symbol = dlsym(handle_, name);
    if (!symbol) Fatal(std::string("cannot find ") + name + " in " + soname_);
    return symbol;
  }

 private:
  const char* soname_;
  std::once_flag once_;
  void* handle_ = nullptr;  // never closed: the library stays until the process ends
  std::string error_;
};

LazyLibrary& Curl() {
  static LazyLibrary library(kCurlLibrary);
  return library;
}

LazyLibrary& Archive() {
  static LazyLibrary library(kArchiveLibrary);
  return library;
}

LazyLibrary& Psl() {
  static LazyLibrary library(kPslLibrary);
  return library;
}

LazyLibrary& Idn2() {
  static LazyLibrary library(kIdn2Library);
  return library;
}

}  // namespace
}  // namespace platform

// The real function of the same name, looked up once.
#define REAL(library, name) \
  static const auto real = reinterpret_cast<decltype(&name)>(platform::library().Symbol(#name))

// libcurl declares its variadic functions with an enum just before the "...", and clang warns
// that va_start on a parameter whose type is promoted is undefined. These forwarders must keep
// libcurl's own declarations, which libcurl's definitions share; the enums are int-sized, passed
// and read as an int on every ABI the program is built for.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) {
  REAL(Curl, curl_global_init);
  return real(flags);
}

CURL* curl_easy_init(void) {
  REAL(Curl, curl_easy_init);
  return real();
}

void curl_easy_cleanup(CURL* curl) {
  REAL(Curl, curl_easy_cleanup);
  real(curl);
}

// The option's number tells the type of its one argument (CURLOPTTYPE_* ranges); it is read as
// that type and passed on.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  REAL(Curl, curl_easy_setopt);
  va_list args;
  va_start(args, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = real(curl, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = real(curl, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    result = real(curl, option, va_arg(args, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = real(curl, option, va_arg(args, curl_off_t));
  } else {
    result = real(curl, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  REAL(Curl, curl_easy_getinfo);
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return real(curl, info, out);
}

const char* curl_easy_strerror(CURLcode code) {
  REAL(Curl, curl_easy_strerror);
  return real(code);
}

CURLM* curl_multi_init(void) {
  REAL(Curl, curl_multi_init);
  return real();
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  REAL(Curl, curl_multi_cleanup);
  return real(multi);
}

// Multi options are numbered in the same type ranges as easy options.
CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
  REAL(Curl, curl_multi_setopt);
  va_list args;
  va_start(args, option);
  CURLMcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = real(multi, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = real(multi, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    result = real(multi, option, va_arg(args, void (*)()));
  } else {
    result = real(multi, option, va_arg(args, curl_off_t));
  }
  va_end(args);
  return result;
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
  REAL(Curl, curl_multi_add_handle);
  return real(multi, curl);
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
  REAL(Curl, curl_multi_remove_handle);
  return real(multi, curl);
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  REAL(Curl, curl_multi_perform);
  return real(multi, running);
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra[], unsigned int extra_count, int timeout_ms,
                          int* ready) {
  REAL(Curl, curl_multi_poll);
  return real(multi, extra, extra_count, timeout_ms, ready);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
  REAL(Curl, curl_multi_info_read);
  return real(multi, queued);
}

const char* curl_multi_strerror(CURLMcode code) {
  REAL(Curl, curl_multi_strerror);
  return real(code);
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
  REAL(Curl, curl_slist_append);
  return real(list, text);
}

void curl_slist_free_all(struct curl_slist* list) {
  REAL(Curl, curl_slist_free_all);
  real(list);
}

struct archive* archive_read_new(void) {
  REAL(Archive, archive_read_new);
  return real();
}

int archive_read_free(struct archive* a) {
  REAL(Archive, archive_read_free);
  return real(a);
}

int archive_read_support_format_tar(struct archive* a) {
  REAL(Archive, archive_read_support_format_tar);
  return real(a);
}

int archive_read_open_memory(struct archive* a, const void* buffer, size_t size) {
  REAL(Archive, archive_read_open_memory);
  return real(a, buffer, size);
}

int archive_read_next_header(struct archive* a, struct archive_entry** entry) {
  REAL(Archive, archive_read_next_header);
  return real(a, entry);
}

la_ssize_t archive_read_data(struct archive* a, void* buffer, size_t size) {
  REAL(Archive, archive_read_data);
  return real(a, buffer, size);
}

const char* archive_error_string(struct archive* a) {
  REAL(Archive, archive_error_string);
  return real(a);
}

const char* archive_entry_pathname(struct archive_entry* entry) {
  REAL(Archive, archive_entry_pathname);
  return real(entry);
}

psl_ctx_t* psl_latest(const char* fname) {
  REAL(Psl, psl_latest);
  return real(fname);
}

const psl_ctx_t* psl_builtin(void) {
  REAL(Psl, psl_builtin);
  return real();
}

void psl_free(psl_ctx_t* psl) {
  REAL(Psl, psl_free);
  real(psl);
}

const char* psl_registrable_domain(const psl_ctx_t* psl, const char* domain) {
  REAL(Psl, psl_registrable_domain);
  return real(psl, domain);
}

int idn2_lookup_u8(const uint8_t* src, uint8_t** lookupname, int flags) {
  REAL(Idn2, idn2_lookup_u8);
  return real(src, lookupname, flags);
}

const char* idn2_strerror(int rc) {
  REAL(Idn2, idn2_strerror);
  return real(rc);
}

void idn2_free(void* ptr) {
  REAL(Idn2, idn2_free);
  real(ptr);
}

}  // extern "C"
