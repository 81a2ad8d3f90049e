#include "platform/mail_transport.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// libcurl and the two dozen libraries it pulls in are loaded at the first
// mail, not at the start of the program: they cost a program that never
// sends one about 20 ms of its start and 6 MB of memory. Its global state is
// set up once, before the first handle, and cleaned up once, when the
// program's MailLibrary goes (after every send has ended).
struct Curl {
    CURLcode (*global_init)(long);
    void (*global_cleanup)();
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    void (*easy_cleanup)(CURL*);
    const char* (*easy_strerror)(CURLcode);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
    CURLU* (*url)();
    void (*url_cleanup)(CURLU*);
    CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
    const char* (*url_strerror)(CURLUcode);
    // OpenSSL's, behind libcurl; null when libcurl uses another TLS library.
    void (*thread_stop)();
};

template <typename F> void bind(void* library, F& function, const char* name)
{
    function = reinterpret_cast<F>(::dlsym(library, name));
    if (function == nullptr)
        throw MailError(std::string("The mail library lacks ") + name);
}

Curl load()
{
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw MailError(std::string("The mail library could not be loaded: ") + ::dlerror());
    Curl c {};
    bind(library, c.global_init, "curl_global_init");
    bind(library, c.global_cleanup, "curl_global_cleanup");
    bind(library, c.easy_init, "curl_easy_init");
    bind(library, c.easy_setopt, "curl_easy_setopt");
    bind(library, c.easy_perform, "curl_easy_perform");
    bind(library, c.easy_cleanup, "curl_easy_cleanup");
    bind(library, c.easy_strerror, "curl_easy_strerror");
    bind(library, c.easy_getinfo, "curl_easy_getinfo");
    bind(library, c.slist_append, "curl_slist_append");
    bind(library, c.slist_free_all, "curl_slist_free_all");
    bind(library, c.url, "curl_url");
    bind(library, c.url_cleanup, "curl_url_cleanup");
    bind(library, c.url_set, "curl_url_set");
    bind(library, c.url_strerror, "curl_url_strerror");
    if (c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw MailError("The mail library could not be initialised");
    if (void* crypto = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD))
        c.thread_stop = reinterpret_cast<void (*)()>(::dlsym(crypto, "OPENSSL_thread_stop"));
    return c;
}

// The loaded library and the sends running in it. The lock is held only to
// count a send in or out, never over a network exchange.
struct Loaded {
    std::mutex mutex;
    bool loaded = false;
    bool closed = false;
    int sending = 0;
    Curl curl {};
};

Loaded& loaded()
{
    static Loaded state;
    return state;
}

// Set once the library is loaded; read by the sends counted in.
const Curl* current = nullptr;

const Curl& curl()
{
    return *current;
}

// One send, counted in for as long as it runs; the library is loaded at the
// first.
class Sending {
public:
    Sending()
    {
        Loaded& state = loaded();
        const std::lock_guard lock(state.mutex);
        if (state.closed)
            throw MailError("The mail library was closed: the program is ending");
        if (!state.loaded) {
            state.curl = load();
            state.loaded = true;
            current = &state.curl;
        }
        ++state.sending;
    }
    ~Sending()
    {
        // OpenSSL keeps some state per thread (its error queue, made by the
        // set-up and by every TLS exchange) until the thread ends. A thread
        // that ends while the program exits, after OpenSSL's own clean-up,
        // would leave it behind; it is freed after each send instead, and
        // made again by the next.
        if (current->thread_stop != nullptr)
            current->thread_stop();
        Loaded& state = loaded();
        const std::lock_guard lock(state.mutex);
        --state.sending;
    }
    Sending(const Sending&) = delete;
    Sending& operator=(const Sending&) = delete;
};

} // namespace

MailLibrary::~MailLibrary()
{
    Loaded& state = loaded();
    const std::lock_guard lock(state.mutex);
    state.closed = true;
    // A send still running when the program ends keeps the library as it is:
    // cleaning up under it would break it.
    if (state.loaded && state.sending == 0)
        state.curl.global_cleanup();
}

namespace {

struct Transfer {
    const MailEnvelope& envelope;
    MailTransportEvents& events;
    std::size_t readOffset = 0;
    bool sessionOpen = false;
    bool workBegun = false;
    std::int64_t lastCount = -1;
    // The relay's latest error reply (4xx, 5xx), without its code; a QUIT
    // may follow it.
    std::string errorReply {};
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
    if (line.size() > 4 && (line[0] == '4' || line[0] == '5') && std::isdigit(static_cast<unsigned char>(line[1]))
        && std::isdigit(static_cast<unsigned char>(line[2])))
        transfer.errorReply = line.substr(4);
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
    const char* scheme = envelope.security == MailSecurity::Tls ? "smtps" : "smtp";
    check(curl().url_set(url.get(), CURLUPART_SCHEME, scheme, 0));
    check(curl().url_set(url.get(), CURLUPART_HOST, envelope.server.host.c_str(), 0));
    check(curl().url_set(url.get(), CURLUPART_PORT, std::to_string(envelope.server.port).c_str(), 0));
    // The path of an SMTP address is the name given in EHLO.
    check(curl().url_set(url.get(), CURLUPART_PATH, ("/" + envelope.heloName).c_str(), CURLU_URLENCODE));
    return url;
}

MailError::Kind failureKind(CURLcode result, long replyCode, const std::atomic<bool>* cancel)
{
    if (result == CURLE_ABORTED_BY_CALLBACK && cancel != nullptr && cancel->load())
        return MailError::Kind::Cancelled;
    // Only the relay's own 5xx reply is final; everything else may pass.
    if (replyCode >= 500 && replyCode <= 599)
        return MailError::Kind::Permanent;
    return MailError::Kind::Temporary;
}

template <typename T> void set(CURL* handle, CURLoption option, T value)
{
    if (curl().easy_setopt(handle, option, value) != CURLE_OK)
        throw MailError("The mail library refused an option");
}

} // namespace

std::uint16_t defaultMailPort(MailSecurity security)
{
    return security == MailSecurity::Tls ? 465 : 25;
}

MailServer parseMailHost(const std::string& text, std::uint16_t defaultPort)
{
    MailServer server;
    server.port = defaultPort;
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
    const Sending sending;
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
    MailError::Kind kind = MailError::Kind::Temporary;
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
        set(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        if (envelope.security != MailSecurity::None) {
            if (envelope.security == MailSecurity::StartTls)
                set(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
            set(h, CURLOPT_SSL_VERIFYPEER, 1L);
            set(h, CURLOPT_SSL_VERIFYHOST, 2L);
            if (!envelope.caFile.empty())
                set(h, CURLOPT_CAINFO, envelope.caFile.c_str());
            // The password stays in the user's own file; it only ever
            // travels encrypted.
            set(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
        }
        result = curl().easy_perform(h);
        if (result == CURLE_OK) {
            events.workEnd();
        } else {
            failure = errorText[0] != '\0' ? errorText : curl().easy_strerror(result);
            long code = 0;
            curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
            kind = failureKind(result, code, envelope.cancel);
            if (code >= 400 && !transfer.errorReply.empty())
                failure += ", the relay says: " + transfer.errorReply;
            else if (result == CURLE_PEER_FAILED_VERIFICATION)
                failure = "The relay's certificate is not trusted ("
                    + (envelope.caFile.empty() ? std::string("system store") : "CA file " + envelope.caFile)
                    + "): " + failure;
            else if (result == CURLE_SSL_CACERT_BADFILE)
                failure = "The CA file cannot be read: " + failure;
        }
    }
    if (transfer.sessionOpen)
        events.disconnected();
    if (result != CURLE_OK)
        throw MailError(failure, kind);
}

std::string localHostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}
