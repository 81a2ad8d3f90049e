#include "platform/mail_transport.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

namespace {

// libcurl and the two dozen libraries it pulls in are loaded at the first
// mail, not at the start of the program: they cost a program that never
// sends one about 20 ms of its start and 6 MB of memory. Its global state is
// set up once, before the first handle.
struct Curl {
    CURLcode (*global_init)(long);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    void (*easy_cleanup)(CURL*);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
    CURLU* (*url)();
    void (*url_cleanup)(CURLU*);
    CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
    const char* (*url_strerror)(CURLUcode);
};

template <typename F> void bind(void* library, F& function, const char* name)
{
    function = reinterpret_cast<F>(::dlsym(library, name));
    if (function == nullptr)
        throw MailError(std::string("The mail library lacks ") + name);
}

const Curl& curl()
{
    static const Curl loaded = [] {
        void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            throw MailError(std::string("The mail library could not be loaded: ") + ::dlerror());
        Curl c {};
        bind(library, c.global_init, "curl_global_init");
        bind(library, c.easy_init, "curl_easy_init");
        bind(library, c.easy_setopt, "curl_easy_setopt");
        bind(library, c.easy_perform, "curl_easy_perform");
        bind(library, c.easy_cleanup, "curl_easy_cleanup");
        bind(library, c.easy_strerror, "curl_easy_strerror");
        bind(library, c.slist_append, "curl_slist_append");
        bind(library, c.slist_free_all, "curl_slist_free_all");
        bind(library, c.url, "curl_url");
        bind(library, c.url_cleanup, "curl_url_cleanup");
        bind(library, c.url_set, "curl_url_set");
        bind(library, c.url_strerror, "curl_url_strerror");
        if (c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw MailError("The mail library could not be initialised");
        return c;
    }();
    return loaded;
}

struct Transfer {
    const MailEnvelope& envelope;
    MailTransportEvents& events;
    std::size_t readOffset = 0;
    bool sessionOpen = false;
    bool workBegun = false;
    std::int64_t lastCount = -1;
};

size_t readMessage(char* buffer, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string& message = transfer.envelope.message;
    const std::size_t n = std::min(size * count, message.size() - transfer.readOffset);
    std::memcpy(buffer, message.data() + transfer.readOffset, n);
    transfer.readOffset += n;
    return n;
}

int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    if (type != CURLINFO_HEADER_IN)
        return 0;
    auto& transfer = *static_cast<Transfer*>(user);
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // A reply line is three digits, "-" or " ", then the text.
    if (line.size() >= 3 && std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }))
        line.erase(0, line.size() > 3 ? 4 : 3);
    // The greeting is the first thing the server says: the session is open.
    if (!transfer.sessionOpen) {
        transfer.sessionOpen = true;
        transfer.events.connected();
    }
    transfer.events.serverReply(line);
    return 0;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.envelope.cancel != nullptr && transfer.envelope.cancel->load())
        return 1;
    if (uploaded <= 0)
        return 0;
    const auto total = static_cast<std::int64_t>(transfer.envelope.message.size());
    if (!transfer.workBegun) {
        transfer.workBegun = true;
        transfer.events.workBegin(total);
    }
    // The count includes the dots libcurl adds to lines that begin with one.
    const std::int64_t count = std::min<std::int64_t>(uploaded, total);
    if (count != transfer.lastCount) {
        transfer.lastCount = count;
        transfer.events.work(count);
    }
    return 0;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl().easy_cleanup(handle); }
    void operator()(CURLU* url) const { curl().url_cleanup(url); }
    void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};
template <typename T> using CurlPtr = std::unique_ptr<T, CurlDeleter>;

void check(CURLUcode code)
{
    if (code != CURLUE_OK)
        throw MailError(std::string("Invalid mail host: ") + curl().url_strerror(code));
}

CurlPtr<CURLU> smtpUrl(const MailEnvelope& envelope)
{
    CurlPtr<CURLU> url(curl().url());
    if (!url)
        throw std::bad_alloc();
    check(curl().url_set(url.get(), CURLUPART_SCHEME, "smtp", 0));
    check(curl().url_set(url.get(), CURLUPART_HOST, envelope.server.host.c_str(), 0));
    check(curl().url_set(url.get(), CURLUPART_PORT, std::to_string(envelope.server.port).c_str(), 0));
    // The path of an SMTP address is the name given in EHLO.
    check(curl().url_set(url.get(), CURLUPART_PATH, ("/" + envelope.heloName).c_str(), CURLU_URLENCODE));
    return url;
}

template <typename T> void set(CURL* handle, CURLoption option, T value)
{
    if (curl().easy_setopt(handle, option, value) != CURLE_OK)
        throw MailError("The mail library refused an option");
}

} // namespace

MailServer parseMailHost(const std::string& text)
{
    MailServer server;
    std::string portText;
    bool hasPort = false;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        server.host = text.substr(0, close == std::string::npos ? std::string::npos : close + 1);
        if (close != std::string::npos && close + 1 < text.size()) {
            if (text[close + 1] != ':')
                throw MailError("Invalid mail host: " + text);
            hasPort = true;
            portText = text.substr(close + 2);
        }
    } else if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
        server.host = text.substr(0, colon);
        hasPort = true;
        portText = text.substr(colon + 1);
    } else {
        server.host = text;
    }
    if (hasPort) {
        unsigned port = 0;
        const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (error != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535)
            throw MailError("Invalid mail host port: " + text);
        server.port = static_cast<std::uint16_t>(port);
    }
    return server;
}

void sendMail(const MailEnvelope& envelope, MailTransportEvents& events)
{
    curl();
    Transfer transfer { envelope, events };
    CurlPtr<CURLU> url = smtpUrl(envelope);
    CurlPtr<curl_slist> recipients;
    for (const std::string& address : envelope.recipients) {
        curl_slist* extended = curl().slist_append(recipients.get(), ("<" + address + ">").c_str());
        if (extended == nullptr)
            throw std::bad_alloc();
        recipients.release();
        recipients.reset(extended);
    }
    const std::string from = "<" + envelope.sender + ">";
    const long seconds = std::max(1L, static_cast<long>((envelope.timeoutMs + 999) / 1000));
    char errorText[CURL_ERROR_SIZE] = {};

    CURLcode result = CURLE_OK;
    std::string failure;
    {
        // The handle goes before the transfer it reports to: closing it may
        // still send QUIT and hear the reply.
        CurlPtr<CURL> handle(curl().easy_init());
        if (!handle)
            throw std::bad_alloc();
        CURL* h = handle.get();
        set(h, CURLOPT_CURLU, url.get());
        set(h, CURLOPT_MAIL_FROM, from.c_str());
        set(h, CURLOPT_MAIL_RCPT, recipients.get());
        set(h, CURLOPT_UPLOAD, 1L);
        set(h, CURLOPT_READFUNCTION, readMessage);
        set(h, CURLOPT_READDATA, &transfer);
        set(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(envelope.message.size()));
        set(h, CURLOPT_VERBOSE, 1L);
        set(h, CURLOPT_DEBUGFUNCTION, onDebug);
        set(h, CURLOPT_DEBUGDATA, &transfer);
        set(h, CURLOPT_NOPROGRESS, 0L);
        set(h, CURLOPT_XFERINFOFUNCTION, onProgress);
        set(h, CURLOPT_XFERINFODATA, &transfer);
        set(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(envelope.timeoutMs));
        set(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
        if (envelope.totalTimeoutMs > 0)
            set(h, CURLOPT_TIMEOUT_MS, static_cast<long>(envelope.totalTimeoutMs));
        set(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(h, CURLOPT_LOW_SPEED_TIME, seconds);
        set(h, CURLOPT_NOSIGNAL, 1L);
        set(h, CURLOPT_ERRORBUFFER, errorText);
        set(h, CURLOPT_PROTOCOLS_STR, "smtp");
        result = curl().easy_perform(h);
        if (result == CURLE_OK)
            events.workEnd();
        else
            failure = errorText[0] != '\0' ? errorText : curl().easy_strerror(result);
    }
    if (transfer.sessionOpen)
        events.disconnected();
    if (result != CURLE_OK)
        throw MailError(failure);
}

std::string localHostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}
