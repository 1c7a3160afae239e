#pragma once

// libcurl, loaded on the first download instead of at the program's start: downloads are
// rare (the recognition data, once), and libcurl brings some twenty libraries of its own
// (TLS, Kerberos, LDAP, SSH, HTTP/2) that every other run would map for nothing.

#include <curl/curl.h>

#include <string>

namespace http {

struct CurlLibrary {
    CURLcode (*global_init)(long flags) = nullptr;
    CURL* (*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL* easy, CURLoption option, ...) = nullptr;
    CURLcode (*easy_getinfo)(CURL* easy, CURLINFO info, ...) = nullptr;
    void (*easy_cleanup)(CURL* easy) = nullptr;
    const char* (*easy_strerror)(CURLcode code) = nullptr;
    CURLM* (*multi_init)() = nullptr;
    CURLMcode (*multi_add_handle)(CURLM* multi, CURL* easy) = nullptr;
    CURLMcode (*multi_remove_handle)(CURLM* multi, CURL* easy) = nullptr;
    CURLMcode (*multi_perform)(CURLM* multi, int* running) = nullptr;
    CURLMsg* (*multi_info_read)(CURLM* multi, int* queued) = nullptr;
    CURLMcode (*multi_poll)(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeoutMs,
                            int* numfds) = nullptr;
    CURLMcode (*multi_cleanup)(CURLM* multi) = nullptr;
    curl_slist* (*slist_append)(curl_slist* list, const char* text) = nullptr;
    void (*slist_free_all)(curl_slist* list) = nullptr;
    CURLU* (*url)() = nullptr;
    CURLUcode (*url_set)(CURLU* url, CURLUPart part, const char* content, unsigned int flags) = nullptr;
    CURLUcode (*url_get)(CURLU* url, CURLUPart part, char** content, unsigned int flags) = nullptr;
    void (*url_cleanup)(CURLU* url) = nullptr;
    void (*free)(void* p) = nullptr;
};

// The loaded and initialised library (curl_global_init once), kept until the process
// ends; null when it cannot be loaded, with the reason in *problem when asked.
const CurlLibrary* Curl(std::string* problem = nullptr);

} // namespace http
